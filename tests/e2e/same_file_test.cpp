// The refusal of an output that is the input itself goes by device and inode:
// two files on two file systems that share an inode number are two files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_process.h"
#include "job_fixture.h"
#include "work_folder.h"

namespace vornake::e2e {
namespace {

class SameFileTest : public E2eTest {
 protected:
  void TearDown() override {
    E2eTest::TearDown();
    mounts_.UnmountAll();
  }

  /// A fresh tmpfs at `folder` of the working directory; skips where that is refused.
  void Mount(const std::string& folder) { mounts_.Mount(Path(folder), "size=1m"); }

  static ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  TmpfsMounts mounts_;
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
    mounts_.UnmountAll();
  }
}

}  // namespace
}  // namespace vornake::e2e
