#include "host/output_target.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/code_of.h"
#include "host/host_folder.h"
#include "host/host_folder_test_fixture.h"

namespace vornake {
namespace {

using testing::CodeOf;

TEST_F(HostFolderTest, AnOutputNameResolvesToWhatStandsThereLinksFollowed) {
  Put("FILE", "x");
  std::filesystem::create_directory(Path("DIR"));
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
  ASSERT_EQ(symlink("DIR/../FILE", Path("LINK").c_str()), 0);
  ASSERT_EQ(symlink("DIR/NEW", Path("DANGLING").c_str()), 0);
  ASSERT_EQ(symlink("DANGLING", Path("CHAIN").c_str()), 0);
  ASSERT_EQ(symlink("FIFO", Path("TO-FIFO").c_str()), 0);
  using File = decltype(OutputTarget::file);
  const size_t kNew = File(NewFile{}).index(), kRegular = File(RegularFile{}).index(),
               kStream = File(StreamFile{}).index(), kFolder = File(FolderFile{}).index();
  struct Case {
    std::string name;
    size_t kind;
    std::string path;  ///< what is made or replaced
    bool dangling;
  };
  const std::vector<Case> cases = {
      {"NONE", kNew, Path("NONE"), false},     {"FILE", kRegular, Path("FILE"), false},
      {"LINK", kRegular, Path("FILE"), false}, {"DANGLING", kNew, Path("DIR/NEW"), true},
      {"CHAIN", kNew, Path("DIR/NEW"), true},  {"DIR", kFolder, Path("DIR"), false},
      {"FIFO", kStream, Path("FIFO"), false},  {"TO-FIFO", kStream, Path("TO-FIFO"), false},
  };
  // By its path, and by its name in the folder held open: the same.
  const HostFolder folder(dir_);
  for (const Case& c : cases) {
    for (const bool in_folder : {false, true}) {
      SCOPED_TRACE(c.name + (in_folder ? " in the folder" : ""));
      const OutputTarget target =
          in_folder ? folder.Resolve(c.name, Path(c.name)) : ResolveOutput(Path(c.name));
      EXPECT_EQ(target.file.index(), c.kind);
      EXPECT_EQ(std::filesystem::weakly_canonical(target.path),
                std::filesystem::weakly_canonical(c.path));
      EXPECT_EQ(target.dangling_link, c.dangling);
      EXPECT_EQ(target.identity().has_value(), c.kind != kNew);
    }
  }
  EXPECT_EQ(CodeOf([&] { ResolveOutput(Path("FILE/X")); }), error_code::kFileNotFound);
  EXPECT_EQ(CodeOf([&] { HostFolder(Path("FILE")).Resolve("X", Path("FILE/X")); }),
            error_code::kFileNotFound);
}

TEST_F(HostFolderTest, ANameOfAnOpenDescriptorResolvesToThatDescriptor) {
  // A regular file open here: by /proc/self/fd/N it must not be taken for a
  // file to replace, whatever names lead there.
  Put("OPEN", "x");
  const int fd = ::open(Path("OPEN").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string number = std::to_string(fd);
  ASSERT_EQ(symlink(("/proc/self/fd/" + number).c_str(), Path("TO-FD").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd", Path("FDS").c_str()), 0);
  ASSERT_EQ(symlink("TO-FD", Path("CHAIN").c_str()), 0);
  const HostFolder folder(dir_);
  for (const std::string& name :
       {"/proc/self/fd/" + number, Path("TO-FD"), Path("FDS/" + number), Path("CHAIN")}) {
    SCOPED_TRACE(name);
    const OutputTarget target = ResolveOutput(name);
    ASSERT_TRUE(std::holds_alternative<OwnDescriptor>(target.file)) << target.file.index();
    EXPECT_EQ(std::get<OwnDescriptor>(target.file).fd, fd);
    EXPECT_EQ(target.path, name);
  }
  EXPECT_TRUE(std::holds_alternative<OwnDescriptor>(folder.Resolve("TO-FD", Path("TO-FD")).file));
  // A descriptor that is not open is a name like any other: not there.
  ::close(fd);
  EXPECT_TRUE(std::holds_alternative<NewFile>(ResolveOutput(Path("FDS/" + number)).file));
}

TEST_F(HostFolderTest, TheStreamOpenWritesOnlyIntoTheFileThatWasSeen) {
  // What was a FIFO when looked at may be gone, or another file, by the open:
  // the open makes no name, empties no file and writes into none but the FIFO seen.
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
  const StreamFile seen = std::get<StreamFile>(ResolveOutput(Path("FIFO")).file);
  // Moved aside, not removed: its inode stays taken, so no file made below can
  // be given its number and pass for it.
  ASSERT_EQ(rename(Path("FIFO").c_str(), Path("FIFO.seen").c_str()), 0);
  EXPECT_EQ(CodeOf([&] { OpenStreamOutput(Path("FIFO"), seen); }), error_code::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(Path("FIFO")));
  Put("regular", "kept bytes");
  ASSERT_EQ(symlink("regular", Path("FIFO").c_str()), 0);
  EXPECT_THROW(OpenStreamOutput(Path("FIFO"), seen), OutputRefused);
  EXPECT_EQ(Get("regular"), "kept bytes");
  // Another FIFO at the name is another file.
  ASSERT_EQ(unlink(Path("FIFO").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
  const int reader = ::open(Path("FIFO").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_THROW(OpenStreamOutput(Path("FIFO"), seen), OutputRefused);
  const StreamFile now = std::get<StreamFile>(ResolveOutput(Path("FIFO")).file);
  OpenStreamOutput(Path("FIFO"), now)->Close();
  ::close(reader);
}

}  // namespace
}  // namespace vornake
