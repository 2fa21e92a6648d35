// The refusal of an output that is the input itself goes by device and inode:
// two files on two file systems that share an inode number are two files.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_process.h"
#include "job_fixture.h"

namespace vornake::e2e {
namespace {

namespace fs = std::filesystem;

class SameFileTest : public E2eTest {
 protected:
  void TearDown() override {
    E2eTest::TearDown();
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }

  std::string Path(const std::string& name) const { return session.WorkDir() + "/" + name; }

  /// A fresh tmpfs at `folder` of the working directory; skips where that is refused.
  void Mount(const std::string& folder) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    // The mounts stay in this process's own namespace, whatever happens to it.
    [[maybe_unused]] static const bool own_mounts =
        unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const std::string path = Path(folder);
    fs::create_directory(path);
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "mount(2) of a tmpfs is not allowed here: " << std::strerror(errno);
    }
    mounts_.push_back(path);
  }

  static ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  std::vector<std::string> mounts_;
};

TEST_F(SameFileTest, FilesOfTwoFileSystemsSharingAnInodeNumberAreTwoFiles) {
  const std::string bytes = SampleBytes(300);
  struct Case {
    const char* command;
    std::string input;        ///< the contents of ma/<input name>
    const char* input_name;   ///< the first file made on ma
    const char* output_name;  ///< the first file made on mb, replaced
    std::string expected;     ///< what mb/<output name> holds after the run
  };
  const std::vector<Case> cases = {
      {"tohex", bytes, "x.com", "x.HEX", ExpectedListing(bytes)},
      {"tobin", ExpectedListing(bytes), "x.hex", "x.com", Filled(bytes)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Mount("ma");
    Mount("mb");
    if (IsSkipped()) return;
    const std::string input = std::string("ma/") + c.input_name;
    const std::string output = std::string("mb/") + c.output_name;
    session.WriteFile(input, c.input);
    session.WriteFile(output, "old");
    // A fresh tmpfs numbers its files from the same start: the first file of each shares one.
    if (InodeOf(Path(input)) != InodeOf(Path(output))) {
      GTEST_SKIP() << "the two tmpfs mounts gave their first files different inode numbers";
    }
    const CliRun run = RunCli(session.WorkDir(), {c.command, "-f", "-o", output, input});
    EXPECT_EQ(run.exit.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(session.ReadFile(output) == c.expected);
    // The next case starts on fresh file systems again.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    mounts_.clear();
  }
}

}  // namespace
}  // namespace vornake::e2e
