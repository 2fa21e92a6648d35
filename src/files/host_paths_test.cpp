/*
 * Checks the output side of host files against real files, links, FIFOs and pipes: renames with
 * and without leave to replace, new files made with and without a name, what an output name
 * resolves to, and bytes written into a stream. Each test works in a new folder under /tmp,
 * removed afterwards, so it can lay out the names it needs. Identities tell whether a name leads
 * to the very file that was made, and failures are compared by the code thrown.
 */
#include "files/host_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/code_of.h"
#include "files/file_slots.h"

namespace vornake {
namespace {

using testing::CodeOf;

/// What a host path names now, links followed; none when nothing is there.
std::optional<FileIdentity> IdentityAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

class HostPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it picks over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/vornake-host-paths.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& text) const {
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the test goes on.
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Get(const std::string& name) const {
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, just as an empty file does, so absence
    // has to be checked with exists.
    text << std::ifstream(Path(name), std::ios::binary).rdbuf();
    return text.str();
  }

  std::string dir_;
};

TEST_F(HostPathsTest, AFolderRenamesOntoANameOnlyWhenAskedToReplace) {
  Put("new", "new");
  Put("old", "old");
  HostFolder folder(dir_);
  try {
    folder.Rename("new", "old", false);
    // Reached only when the rename did not throw; the checks in the catch block would then be
    // skipped unnoticed.
    ADD_FAILURE() << "replaced";
  } catch (const HostFailure& e) {
    EXPECT_EQ(e.code(), error_code::kFileAlreadyOpen);
    EXPECT_EQ(e.host_error(), EEXIST);
  }
  EXPECT_EQ(Get("old"), "old");
  EXPECT_EQ(Get("new"), "new");
  folder.Rename("new", "free", false);
  EXPECT_EQ(Get("free"), "new");
  folder.Rename("free", "old", true);
  EXPECT_EQ(Get("old"), "new");
  EXPECT_FALSE(std::filesystem::exists(Path("free")));
  EXPECT_EQ(CodeOf([&] { folder.Rename("gone", "old", true); }), error_code::kFileNotFound);
  EXPECT_EQ(CodeOf([&] { HostFolder none(Path("none")); }), error_code::kFileNotFound);
}

TEST_F(HostPathsTest, FilesMadeInAFolderHaveTheModesOfANewFile) {
  HostFolder folder(dir_);
  // The umask belongs to the whole process, so it is put back as soon as both files are made,
  // before an ASSERT or the skip can leave the test. A mode of 0666 less 022 gives the 0644
  // expected below.
  const mode_t mask = umask(022);
  std::string name;
  auto named = folder.CreateTemporary(".out.", name);
  auto unnamed = folder.CreateUnnamed();
  umask(mask);
  EXPECT_TRUE(name.starts_with(".out.")) << name;
  struct stat st;
  ASSERT_EQ(stat(Path(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(named->Identity(), IdentityAt(Path(name)));
  if (!unnamed) GTEST_SKIP() << "no unnamed files on the file system of /tmp";
  ASSERT_EQ(fstat(unnamed->fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  folder.LinkIn(unnamed->fd(), "linked");
  // Equal identities show that the name was given to the file itself and not to a copy.
  EXPECT_EQ(unnamed->Identity(), IdentityAt(Path("linked")));
  // `name` still belongs to the temporary file made above, so this link has to fail instead of
  // taking it over.
  EXPECT_EQ(CodeOf([&] { folder.LinkIn(unnamed->fd(), name); }), error_code::kFileAlreadyOpen);
}

TEST_F(HostPathsTest, PathQuestionsAndNames) {
  Put("file", "x");
  ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
  EXPECT_FALSE(IdentityAt(Path("dangling")));
  EXPECT_EQ(CodeOf([&] { OpenHostInput(dir_); }), error_code::kFileNotFound);
  EXPECT_EQ(OpenHostInput(Path("file"))->size(), 1u);
  EXPECT_EQ(FolderOf("a.com"), ".");
  // The root keeps its slash: an empty folder part would no longer name the root.
  EXPECT_EQ(FolderOf("/a.com"), "/");
  EXPECT_EQ(FolderOf("d/e/a.com"), "d/e");
  EXPECT_EQ(BaseNameOf("d/e/a.com"), "a.com");
}

TEST_F(HostPathsTest, AnOutputNameResolvesToWhatStandsThereLinksFollowed) {
  Put("FILE", "x");
  std::filesystem::create_directory(Path("DIR"));
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
  // Link targets are relative to the folder the link lies in, not to the working directory; this
  // one leads into DIR and out again.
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
      // Both sides are made canonical because the same file can be spelled in two ways, such as
      // DIR/../FILE and FILE. Existing links are followed too, so TO-FIFO and FIFO compare equal.
      EXPECT_EQ(std::filesystem::weakly_canonical(target.path),
                std::filesystem::weakly_canonical(c.path));
      EXPECT_EQ(target.dangling_link, c.dangling);
      EXPECT_EQ(target.identity.has_value(), c.kind != Kind::Absent);
    }
  }
  EXPECT_EQ(CodeOf([&] { ResolveOutput(Path("FILE/X")); }), error_code::kFileNotFound);
  // Either the constructor or Resolve may be the one to throw here; the code has to be the same as
  // by the full path.
  EXPECT_EQ(CodeOf([&] { HostFolder(Path("FILE")).Resolve("X", Path("FILE/X")); }),
            error_code::kFileNotFound);
}

TEST_F(HostPathsTest, AStreamIsWrittenInOrderAndGetsTheSlotFormsBytes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    auto stream = std::make_unique<DescriptorFile>(fds[1], true);
    EXPECT_FALSE(stream->size());
    DetachedFile listing(DetachedFile::Form::TextOutput, std::move(stream));
    const std::string text = "0102\r\n";
    listing.text_output()->Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    listing.Close();
  }
  // The buffer has twice the room expected, so fill beyond 128 bytes would show.
  std::string got(256, '\0');
  got.resize(static_cast<size_t>(read(fds[0], got.data(), got.size())));
  // The text is 6 bytes, and 122 bytes of 0x1A fill it up to 128.
  EXPECT_EQ(got, "0102\r\n" + std::string(122, '\x1a'));
  close(fds[0]);

  ASSERT_EQ(pipe(fds), 0);
  DescriptorFile in_order(fds[1], true);
  const uint8_t byte = 7;
  in_order.WriteAt(0, &byte, 1);
  // After one byte the stream stands at offset 1, so a write at offset 0 would have to go back.
  EXPECT_NE(CodeOf([&] { in_order.WriteAt(0, &byte, 1); }), 0) << "a write back in a stream";
  DescriptorFile reader(fds[0], true);
  uint8_t back = 0;
  EXPECT_EQ(reader.Read(&back, 1), 1u);
  EXPECT_EQ(reader.bytes_read(), 1u);
}

}  // namespace
}  // namespace vornake
