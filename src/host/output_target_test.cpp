#include "host/output_target.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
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
  using Kind = OutputTarget::Kind;
  struct Case {
    std::string name;
    Kind kind;
    std::string path;  ///< what is made or replaced
    bool dangling;
  };
  const std::vector<Case> cases = {
      {"NONE", Kind::Absent, Path("NONE"), false},
      {"FILE", Kind::Regular, Path("FILE"), false},
      {"LINK", Kind::Regular, Path("FILE"), false},
      {"DANGLING", Kind::Absent, Path("DIR/NEW"), true},
      {"CHAIN", Kind::Absent, Path("DIR/NEW"), true},
      {"DIR", Kind::Folder, Path("DIR"), false},
      {"FIFO", Kind::Stream, Path("FIFO"), false},
      {"TO-FIFO", Kind::Stream, Path("TO-FIFO"), false},
  };
  // By its path, and by its name in the folder held open: the same.
  const HostFolder folder(dir_);
  for (const Case& c : cases) {
    for (const bool in_folder : {false, true}) {
      SCOPED_TRACE(c.name + (in_folder ? " in the folder" : ""));
      const OutputTarget target =
          in_folder ? folder.Resolve(c.name, Path(c.name)) : ResolveOutput(Path(c.name));
      EXPECT_EQ(target.kind, c.kind);
      EXPECT_EQ(std::filesystem::weakly_canonical(target.path),
                std::filesystem::weakly_canonical(c.path));
      EXPECT_EQ(target.dangling_link, c.dangling);
      EXPECT_EQ(target.identity.has_value(), c.kind != Kind::Absent);
    }
  }
  EXPECT_EQ(CodeOf([&] { ResolveOutput(Path("FILE/X")); }), error_code::kFileNotFound);
  EXPECT_EQ(CodeOf([&] { HostFolder(Path("FILE")).Resolve("X", Path("FILE/X")); }),
            error_code::kFileNotFound);
}

TEST_F(HostFolderTest, TheStreamOpenNeitherCreatesNorTruncates) {
  // What was a FIFO when looked at may be gone, or a regular file, by the
  // open: the open makes no name and empties no file.
  EXPECT_EQ(CodeOf([&] { OpenStreamOutput(Path("vanished")); }), error_code::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(Path("vanished")));
  Put("regular", "kept bytes");
  OpenStreamOutput(Path("regular"))->Close();
  EXPECT_EQ(Get("regular"), "kept bytes");
}

}  // namespace
}  // namespace vornake
