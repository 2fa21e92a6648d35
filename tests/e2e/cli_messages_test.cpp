// The command line's messages and what stands behind them: the order of
// verdicts and messages in one file, a standard output that fails on the
// way, a write that takes nothing, a folder that refuses, and listings that
// cannot be read through a mapping.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_process.h"
#include "job_fixture.h"
#include "work_folder.h"

namespace vornake::e2e {
namespace {

namespace fs = std::filesystem;

class CliMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TemporaryFolder("vornake-messages");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ignored);
    if (!copy_dir_.empty()) fs::remove_all(copy_dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    WriteBytes(Path(name), bytes);
  }
  std::string ReadFile(const std::string& name) const { return ReadBytes(Path(name)); }
  CliRun Vornake(const std::vector<std::string>& args, const std::function<void()>& setup = {},
                 int out_fd = -1, int err_fd = -1) {
    CliProcess process(dir_, CliCommand{program_, args, setup, out_fd, err_fd});
    return process.Finish({}, 30);
  }
  /// The program run as a user without rights to the test's files: as
  /// nobody when the tests run as root (who is refused nothing), from a copy
  /// that nobody can reach.
  std::function<void()> Unprivileged() {
    if (geteuid() != 0) return {};
    copy_dir_ = TemporaryFolder("vornake-program");
    EXPECT_FALSE(copy_dir_.empty());
    chmod(copy_dir_.c_str(), 0711);
    program_ = copy_dir_ + "/vornake";
    fs::copy_file(kProgram, program_);
    chmod(program_.c_str(), 0755);
    chmod(dir_.c_str(), 0711);
    return [] {
      if (setgid(65534) == 0) [[maybe_unused]]
        const int ignored = setuid(65534);
    };
  }
  std::string dir_, copy_dir_;
  std::string program_ = kProgram;
};

TEST_F(CliMessagesTest, VerdictsAndMessagesInOneFileKeepTheirOrder) {
  const std::string good = ExpectedListing(SampleBytes(200));
  WriteFile("A.HEX", good);
  WriteFile("B.HEX", "0102\r\n;checksum 4\r\n");
  const int log = open(Path("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(log, 0);
  const CliRun run = Vornake({"check", "A.HEX", "B.HEX", "MISSING.HEX", "A.HEX"}, {}, log, log);
  close(log);
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(ReadFile("log"),
            "A.HEX: CHECKSUM CORRECT\n"
            "B.HEX: CHECKSUM INCORRECT (listing 4, bytes 3)\n"
            "vornake: MISSING.HEX: No such file or directory\n"
            "A.HEX: CHECKSUM CORRECT\n");
}

TEST_F(CliMessagesTest, AStandardOutputThatFailedOnTheWayIsSaidAtTheEnd) {
  WriteFile("A.HEX", ExpectedListing(SampleBytes(200)));
  const int out = open(Path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  struct stat st;
  ASSERT_EQ(fstat(out, &st), 0);
  // Just enough verdict lines that the last one overflows the stdio buffer (a
  // block of the file): the write it makes fails, and nothing is left for
  // the flush at the end to fail on.
  const std::string line = "A.HEX: CHECKSUM CORRECT\n";
  const std::vector<std::string> args = [&] {
    std::vector<std::string> a = {"check"};
    a.insert(a.end(), static_cast<size_t>(st.st_blksize) / line.size() + 1, "A.HEX");
    return a;
  }();
  // The file may not grow past 1 KiB; SIGXFSZ ignored, the write fails with EFBIG.
  const auto small_file = [] {
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
  };
  const CliRun run = Vornake(args, small_file, out);
  close(out);
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err, "vornake: standard output: File too large\n");
  EXPECT_EQ(ReadFile("out").size(), 1024u);
}

TEST_F(CliMessagesTest, AWriteThatTakesNothingFailsInsteadOfLoopingForEver) {
  WriteFile("F", SampleBytes(300));
  const CliRun run = Vornake({"tohex", "-o", "-", "F"}, HostFault("zero-write"));
  EXPECT_TRUE(run.exit.exited) << "killed at the deadline";
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err, "vornake: standard output: Input/output error\n");
}

TEST_F(CliMessagesTest, AListingThatCannotBeMappedOrSaysSize0IsReadAsAStream) {
  const std::string good = ExpectedListing(SampleBytes(3000));
  WriteFile("A.HEX", good);
  const CliRun unmapped = Vornake({"check", "A.HEX"}, HostFault("no-map"));
  EXPECT_EQ(unmapped.exit.status, 0) << unmapped.err;
  EXPECT_EQ(unmapped.out, "A.HEX: CHECKSUM CORRECT\n");
  EXPECT_EQ(unmapped.err, "");
  // A file of /proc says its size is 0: the program's own environment, here
  // one listing and nothing else (its NUL at the end is dropped as a reader's).
  static std::string listing;
  listing = "0102\r\n\r\n;checksum 3\r\n";
  const auto environment = [] {
    static char* entries[] = {listing.data(), nullptr};
    environ = entries;
  };
  const CliRun proc = Vornake({"check", "/proc/self/environ"}, environment);
  EXPECT_EQ(proc.exit.status, 0) << proc.err;
  EXPECT_EQ(proc.out, "/proc/self/environ: CHECKSUM CORRECT\n");
}

TEST_F(CliMessagesTest, AFolderThatRefusesIsNamedNotTheFile) {
  WriteFile("F", SampleBytes(300));
  ASSERT_TRUE(fs::create_directory(Path("LOCKED")));
  WriteFile("LOCKED/IN.COM", SampleBytes(300));
  WriteFile("LOCKED/OLD.HEX", "old");
  chmod(Path("LOCKED/IN.COM").c_str(), 0644);
  chmod(Path("LOCKED/OLD.HEX").c_str(), 0644);
  chmod(Path("F").c_str(), 0644);
  ASSERT_EQ(chmod(Path("LOCKED").c_str(), 0555), 0);
  const std::function<void()> user = Unprivileged();
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"tohex", "LOCKED/IN.COM"}},
      {{"tohex", "-o", "LOCKED/NEW.HEX", "F"}},
      {{"tohex", "-f", "-o", "LOCKED/OLD.HEX", "F"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun run = Vornake(c.args, user);
    EXPECT_EQ(run.exit.status, 2);
    EXPECT_EQ(run.err, "vornake: LOCKED: Permission denied\n");
  }
  EXPECT_EQ(ReadFile("LOCKED/OLD.HEX"), "old");
  // A file that refuses is the file's own failure.
  ASSERT_EQ(chmod(Path("LOCKED").c_str(), 0755), 0);
  WriteFile("SECRET", "x");
  chmod(Path("SECRET").c_str(), 0);
  const CliRun secret = Vornake({"tohex", "-o", "-", "SECRET"}, user);
  EXPECT_EQ(secret.err, "vornake: SECRET: Permission denied\n");
}

}  // namespace
}  // namespace vornake::e2e
