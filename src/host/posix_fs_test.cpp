#include "host/posix_fs.h"
#include "base/code_of.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/program_error.h"

namespace vornake {
namespace {

/// A fresh folder, removed with everything in it at the end of the test.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornake-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadAll(HostFile& file) {
  std::string got;
  uint8_t buffer[1000];
  while (size_t n = file.Read(buffer, sizeof buffer)) got.append(buffer, buffer + n);
  return got;
}

using testing::CodeOf;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  PosixFileSystem fs;
};

TEST_F(PosixFileSystemTest, WritesReadsAndReplaces) {
  {
    auto out = fs.Create(dir / "OUT.COM");
    const uint8_t first[] = {'a', 'b', 'c', 'd'};
    out->WriteAt(0, first, 4);
    const uint8_t again[] = {'X'};
    out->WriteAt(2, again, 1);  // a block written again
    out->Close();
  }
  EXPECT_EQ(ReadAll(*fs.OpenForReading(dir / "OUT.COM")), "abXd");
  ASSERT_EQ(::chmod((dir / "OUT.COM").c_str(), 0640), 0);
  {
    // Until the close the name keeps its file; one dropped unclosed leaves nothing.
    auto dropped = fs.Create(dir / "OUT.COM");
    const uint8_t bytes[] = {'z'};
    dropped->WriteAt(0, bytes, 1);
  }
  EXPECT_EQ(ReadAll(*fs.OpenForReading(dir / "OUT.COM")), "abXd");
  auto replacing = fs.Create(dir / "OUT.COM");
  EXPECT_EQ(ReadAll(*fs.OpenForReading(dir / "OUT.COM")), "abXd");
  replacing->Close();
  EXPECT_EQ(ReadAll(*fs.OpenForReading(dir / "OUT.COM")), "") << "replaced when closed";
  struct stat st {};
  ASSERT_EQ(::stat((dir / "OUT.COM").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the modes of the file it replaced";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"OUT.COM"}) << "no temporary file left";
}

TEST_F(PosixFileSystemTest, AReplacedFileKeepsItsOwnerAndItsOwnGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user (chown) needs root";
  // An owner and a group of different numbers, so that one taken for the other shows.
  {
    auto old = fs.Create(dir / "OUT.COM");
    old->Close();
  }
  ASSERT_EQ(::chown((dir / "OUT.COM").c_str(), 65534, 65533), 0);
  ASSERT_EQ(::chmod((dir / "OUT.COM").c_str(), 0604), 0);
  auto replacing = fs.Create(dir / "OUT.COM");
  const uint8_t bytes[] = {'n', 'e', 'w'};
  replacing->WriteAt(0, bytes, 3);
  replacing->Close();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "OUT.COM").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65533u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(ReadAll(*fs.OpenForReading(dir / "OUT.COM")), "new");
}

TEST_F(PosixFileSystemTest, MissingThingsAreNotFound) {
  EXPECT_EQ(CodeOf([&] { fs.OpenForReading(dir / "NONE"); }), 53);
  EXPECT_EQ(CodeOf([&] { fs.Create(dir / "NOFOLDER/X"); }), 53);
  EXPECT_EQ(CodeOf([&] { fs.List(dir / "NOFOLDER"); }), 53);
  EXPECT_EQ(fs.Identify(dir / "NONE"), std::nullopt);
  EXPECT_FALSE(fs.IsDirectory(dir / "NONE"));
  EXPECT_TRUE(fs.IsDirectory(dir.path()));
}

TEST_F(PosixFileSystemTest, OnlyRegularFilesOpenAndNothingBlocks) {
  ASSERT_EQ(::mkdir((dir / "SUB").c_str(), 0777), 0);
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0666), 0);
  EXPECT_EQ(CodeOf([&] { fs.OpenForReading(dir / "SUB"); }), 53);
  EXPECT_EQ(CodeOf([&] { fs.OpenForReading(dir / "PIPE"); }), 53);
  EXPECT_EQ(CodeOf([&] { fs.Create(dir / "SUB"); }), 52);
  EXPECT_EQ(CodeOf([&] { fs.Create(dir / "PIPE"); }), 52);
}

TEST_F(PosixFileSystemTest, LinksShareTheIdentityOfTheirFile) {
  WriteHostFile(dir / "PROG.COM", "x");
  WriteHostFile(dir / "OTHER.COM", "x");
  ASSERT_EQ(::link((dir / "PROG.COM").c_str(), (dir / "HARD.COM").c_str()), 0);
  ASSERT_EQ(::symlink("PROG.COM", (dir / "SOFT.COM").c_str()), 0);
  std::optional<FileIdentity> prog = fs.Identify(dir / "PROG.COM");
  ASSERT_TRUE(prog);
  EXPECT_EQ(fs.Identify(dir / "HARD.COM"), prog);
  EXPECT_EQ(fs.Identify(dir / "SOFT.COM"), prog);
  EXPECT_NE(fs.Identify(dir / "OTHER.COM"), prog);
  EXPECT_EQ(fs.OpenForReading(dir / "SOFT.COM")->Identity(), *prog);
}

TEST_F(PosixFileSystemTest, ListsInDirectoryOrderWithKindsFollowingLinks) {
  WriteHostFile(dir / "FILE.COM", "x");
  ASSERT_EQ(::mkdir((dir / "SUB").c_str(), 0777), 0);
  ASSERT_EQ(::symlink("FILE.COM", (dir / "TOFILE").c_str()), 0);
  ASSERT_EQ(::symlink("SUB", (dir / "TODIR").c_str()), 0);
  ASSERT_EQ(::symlink("NOWHERE", (dir / "DANGLING").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0666), 0);
  std::vector<std::string> readdir_order;
  DIR* d = ::opendir(dir.path().c_str());
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") readdir_order.push_back(name);
  }
  ::closedir(d);
  const std::map<std::string, EntryKind> kinds = {
      {"FILE.COM", EntryKind::RegularFile}, {"SUB", EntryKind::Directory},
      {"TOFILE", EntryKind::RegularFile},   {"TODIR", EntryKind::Directory},
      {"DANGLING", EntryKind::Other},       {"PIPE", EntryKind::Other}};
  std::vector<DirectoryEntry> entries = fs.List(dir.path());
  ASSERT_EQ(entries.size(), readdir_order.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(entries[i].name, readdir_order[i]);
    EXPECT_EQ(entries[i].kind, kinds.at(entries[i].name));
  }
}

TEST_F(PosixFileSystemTest, CreateRefusesASymbolicLinkAndLeavesWhatItPointsTo) {
  ScopedTempDir outside;
  WriteHostFile(outside / "TARGET.HEX", "keep");
  WriteHostFile(dir / "HERE.HEX", "keep");
  ASSERT_EQ(::symlink((outside / "TARGET.HEX").c_str(), (dir / "OUT.HEX").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "NEW.HEX").c_str(), (dir / "DANGLING.HEX").c_str()), 0);
  ASSERT_EQ(::symlink("HERE.HEX", (dir / "NEAR.HEX").c_str()), 0);
  for (const char* name : {"OUT.HEX", "DANGLING.HEX", "NEAR.HEX"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CodeOf([&] { fs.Create(dir / name); }), 52);
  }
  EXPECT_EQ(ReadAll(*fs.OpenForReading(outside / "TARGET.HEX")), "keep");
  EXPECT_FALSE(std::filesystem::exists(outside / "NEW.HEX"));
  EXPECT_EQ(ReadAll(*fs.OpenForReading(dir / "HERE.HEX")), "keep");
  // Reading through a link is as before.
  EXPECT_EQ(ReadAll(*fs.OpenForReading(dir / "OUT.HEX")), "keep");
}

/// Runs `check` in a child process as a user without root's rights, so that
/// permissions are enforced even when the tests run as root.
void ExpectAsUnprivilegedUser(const std::string& folder, const std::function<bool()>& check) {
  ::chmod(folder.c_str(), 0777);
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
        std::_Exit(check() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PosixFileSystemTest, PermissionRefusedIsWriteProtectOrNotFound) {
  WriteHostFile(dir / "RO.COM", "keep");
  WriteHostFile(dir / "SECRET.COM", "x");
  ::chmod((dir / "RO.COM").c_str(), 0444);
  ::chmod((dir / "SECRET.COM").c_str(), 0000);
  ASSERT_EQ(::mkdir((dir / "ROFOLDER").c_str(), 0555), 0);
  ExpectAsUnprivilegedUser(dir.path(), [&] {
    return CodeOf([&] { fs.Create(dir / "RO.COM"); }) == 70 &&
           CodeOf([&] { fs.Create(dir / "ROFOLDER/NEW.COM"); }) == 70 &&
           CodeOf([&] { fs.OpenForReading(dir / "SECRET.COM"); }) == 53;
  });
  EXPECT_EQ(ReadAll(*fs.OpenForReading(dir / "RO.COM")), "keep");
}

TEST_F(PosixFileSystemTest, AFileGrownPastTheSizeLimitIsADiskFullAndKeepsWhatFitted) {
  const std::string path = dir / "BIG.COM";
  auto grow_past_limit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);  // as the program does: EFBIG instead of a signal
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto out = fs.Create(path);
    std::vector<uint8_t> bytes(3000, 'x');
    int16_t code = CodeOf([&] { out->WriteAt(0, bytes.data(), bytes.size()); });
    out->Close();
    return code == 61 && std::filesystem::file_size(path) == 1000;
  };
  EXPECT_EXIT(std::_Exit(grow_past_limit() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vornake
