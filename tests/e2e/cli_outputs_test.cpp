// The command line at its edges: outputs that are devices, FIFOs, sockets,
// links and descriptors of the program's own; links of other users in shared
// folders; races at an output's open and inputs changed while read; inputs
// that are not regular files; names that fill their folder's limit or hold a
// newline; two inputs of one output; owners kept; messages in the system's
// words; completion; the progress line beside the output on one terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "e2e_fixture.h"
#include "job_fixture.h"
#include "work_folder.h"

namespace vornake::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

/// A new folder under TMPDIR (or /tmp).
/// Whether every folder on the way to `path` lets others through.
bool ReachableByOthers(const fs::path& path) {
  for (fs::path at = fs::absolute(path); !at.empty(); at = at.parent_path()) {
    struct stat st {};
    if (stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (at == at.parent_path()) break;
  }
  return true;
}

/// The child's environment for the preloaded races (tests/e2e/preload/races.cpp).
std::function<void()> Racing(const std::string& variable, const std::string& value) {
  return [variable, value] {
    setenv("LD_PRELOAD", VORNAKE_RACES, 1);
    // Not built with AddressSanitizer, it comes before that build's runtime.
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string options = (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    setenv(variable.c_str(), value.c_str(), 1);
  };
}

class CliOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TemporaryFolder("vornake-cli");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
    if (!copy_dir_.empty()) fs::remove_all(copy_dir_, ignored);
  }

  CliRun Vornake(const std::vector<std::string>& args, const std::function<void()>& setup = {}) {
    return RunCli(dir_, args, {}, setup);
  }
  /// A bash command line in the folder; $V is the program.
  CliRun Bash(const std::string& script) {
    CliCommand bash;
    bash.program = "bash";
    bash.args = {"-c", "V=" + kProgram + "\n" + script};
    CliProcess process(dir_, bash);
    return process.Finish();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    WriteBytes(Path(name), bytes);
  }
  std::string ReadFile(const std::string& name) const { return ReadBytes(Path(name)); }
  bool Exists(const std::string& name) const {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0;
  }
  mode_t TypeOf(const std::string& name) const {
    struct stat st {};
    lstat(Path(name).c_str(), &st);
    return st.st_mode & S_IFMT;
  }
  std::vector<std::string> Names(const std::string& folder = ".") const {
    return NamesIn(Path(folder));
  }
  size_t Temporaries(const std::string& folder = ".") const {
    const std::vector<std::string> names = Names(folder);
    return std::count_if(names.begin(), names.end(),
                         [](const std::string& n) { return n.starts_with(".vornake-"); });
  }

  std::string dir_;
  std::string copy_dir_;  ///< a copy of the program that another user can run
};

TEST_F(CliOutputsTest, FifosSocketsAndLinksToThemGetTheBytesAndStayWhatTheyWere) {
  const std::string bytes = SampleBytes(1000);
  const std::string listing = ExpectedListing(bytes);
  WriteFile("IN.COM", bytes);
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
  // /proc/self is resolved by the process that opens it, so this link leads to the standard output
  // of the program under test.
  ASSERT_EQ(symlink("/proc/self/fd/1", Path("TO-OUT").c_str()), 0);
  // The form of /dev/stdout, by a full path, in a folder of the test's own:
  // a fault that replaced links by files must not reach the machine's.
  fs::create_directory(Path("dev"));
  ASSERT_EQ(symlink("/proc/self/fd/1", Path("dev/stdout").c_str()), 0);
  const std::string stdout_path = Path("dev/stdout");
  // -f must make no difference here: it allows a regular file to be replaced, but these outputs
  // are written into either way.
  for (const char* force : {"-q", "-f"}) {
    SCOPED_TRACE(force);
    // A FIFO with a reader, which gets the listing once the program is done.
    const int reader = open(Path("FIFO").c_str(), O_RDONLY | O_NONBLOCK);
    // The reader is opened first and without blocking, so it does not wait for a writer and the
    // program finds a reader in place. Nobody reads during the run: the listing, some two digits
    // for each of 1000 bytes, has to fit the pipe's buffer.
    ASSERT_GE(reader, 0);
    const CliRun fifo = Vornake({"tohex", force, "-o", "FIFO", "IN.COM"});
    EXPECT_EQ(fifo.exit.status, 0) << fifo.err;
    // One byte more than the listing, so that surplus output would show in the count that read
    // returns.
    std::string got(listing.size() + 1, '\0');
    EXPECT_EQ(read(reader, got.data(), got.size()), static_cast<ssize_t>(listing.size()));
    close(reader);
    EXPECT_TRUE(got.substr(0, listing.size()) == listing);
    EXPECT_EQ(TypeOf("FIFO"), S_IFIFO);

    // Links to standard output, a pipe here.
    for (const std::string& name : {"TO-OUT"s, stdout_path}) {
      SCOPED_TRACE(name);
      const CliRun link = Vornake({"tohex", force, "-o", name, "IN.COM"});
      EXPECT_EQ(link.exit.status, 0) << link.err;
      EXPECT_TRUE(link.out == listing);
    }
    EXPECT_EQ(TypeOf("TO-OUT"), S_IFLNK);
    EXPECT_EQ(TypeOf("dev/stdout"), S_IFLNK);

    // Standard output a socket, which no open reaches: by that link all the same.
    int pair[2];
    // Close-on-exec keeps the program from inheriting the two ends. Only its copy on descriptor 1
    // stays, as dup2 does not pass the flag on.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const CliRun socket =
        Vornake({"tohex", force, "-o", stdout_path, "IN.COM"}, [&] { dup2(pair[1], 1); });
    // The loop below reads to the end of the stream, which arrives only when no copy of this end
    // is open, ours included.
    close(pair[1]);
    EXPECT_EQ(socket.exit.status, 0) << socket.err;
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = read(pair[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    close(pair[0]);
    EXPECT_TRUE(received == listing);

    // A shell's process substitution: a pipe named /dev/fd/N.
    const CliRun substituted =
        Bash("\"$V\" tohex "s + force + " -o >(cat > SUB.HEX) IN.COM; s=$?; wait $!; exit $s");
    // The script saves the program's status in s and waits for cat, so SUB.HEX is complete and the
    // status is not cat's.
    EXPECT_EQ(substituted.exit.status, 0) << substituted.err;
    EXPECT_TRUE(ReadFile("SUB.HEX") == listing);
  }
  EXPECT_EQ(Temporaries(), 0u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"FIFO", "IN.COM", "SUB.HEX", "TO-OUT", "dev"}));
  EXPECT_EQ(Names("dev"), std::vector<std::string>{"stdout"});
}

TEST_F(CliOutputsTest, CharacterDevicesAreWrittenIntoAndBlockDevicesRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "making device nodes (mknod) needs root";
  WriteFile("IN.COM", SampleBytes(1000));
  WriteFile("IN.HEX", ExpectedListing(SampleBytes(1000)));
  // Private nodes with the numbers of /dev/null, /dev/full and a loop device.
  ASSERT_EQ(mknod(Path("NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod(Path("FULL").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  ASSERT_EQ(mknod(Path("BLOCK").c_str(), S_IFBLK | 0600, makedev(7, 200)), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // NULL needs no -f, although the name exists. FULL accepts the open and fails at writing, which
  // has to reach the exit status. BLOCK is refused even with -f.
  const std::vector<Case> cases = {
      {{"tohex", "-o", "NULL", "IN.COM"}, 0, ""},
      {{"tohex", "-f", "-o", "NULL", "IN.COM"}, 0, ""},
      {{"tobin", "-f", "-o", "NULL", "IN.HEX"}, 0, ""},
      {{"tohex", "-f", "-o", "FULL", "IN.COM"}, 2, "vornake: FULL: No space left on device\n"},
      {{"tohex", "-f", "-o", "BLOCK", "IN.COM"},
       2,
       "vornake: BLOCK: is a block device; not written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2] + " " + c.args[3]);
    const CliRun run = Vornake(c.args);
    EXPECT_EQ(run.exit.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(TypeOf("NULL"), S_IFCHR);
  EXPECT_EQ(TypeOf("FULL"), S_IFCHR);
  EXPECT_EQ(TypeOf("BLOCK"), S_IFBLK);
  EXPECT_EQ(Temporaries(), 0u);
}

TEST_F(CliOutputsTest, ALinkToAListingStaysALinkAndItsFileGetsTheBytes) {
  const std::string bytes = SampleBytes(3000);
  WriteFile("IN.COM", bytes);
  fs::create_directory(Path("REAL"));
  WriteFile("REAL/OLD.HEX", "old listing");
  ASSERT_EQ(symlink("REAL/OLD.HEX", Path("LINK.HEX").c_str()), 0);
  // The target does not exist yet, but its folder does, so -f can create the file through the
  // link.
  ASSERT_EQ(symlink("REAL/NEW.HEX", Path("DANGLING.HEX").c_str()), 0);

  for (const char* name : {"LINK.HEX", "DANGLING.HEX"}) {
    // Without -f a dangling link counts as an existing output too.
    const CliRun refused = Vornake({"tohex", "-o", name, "IN.COM"});
    EXPECT_EQ(refused.exit.status, 2);
    EXPECT_EQ(refused.err, "vornake: "s + name + ": exists; use -f to replace it\n");
    const CliRun forced = Vornake({"tohex", "-f", "-o", name, "IN.COM"});
    EXPECT_EQ(forced.exit.status, 0) << forced.err;
    EXPECT_EQ(TypeOf(name), S_IFLNK) << name;
  }
  EXPECT_TRUE(ReadFile("REAL/OLD.HEX") == ExpectedListing(bytes));
  EXPECT_TRUE(ReadFile("REAL/NEW.HEX") == ExpectedListing(bytes));
  EXPECT_EQ(Temporaries(), 0u);
  // A temporary could be left beside the link or beside the file it leads to, so both folders are
  // searched.
  EXPECT_EQ(Temporaries("REAL"), 0u);
}

TEST_F(CliOutputsTest, InputsThatAreNotRegularFilesNeedAnOutputName) {
  const std::string listing = ExpectedListing(SampleBytes(500));
  WriteFile("GOOD.HEX", listing);
  // A FIFO without a writer: refused without waiting for one.
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
  // A device by a link of our own, so that an output wrongly made beside it lands here.
  ASSERT_EQ(symlink("/dev/null", Path("NULL").c_str()), 0);
  for (const char* command : {"tohex", "tobin"}) {
    for (const char* input : {"FIFO", "NULL"}) {
      SCOPED_TRACE(command + " "s + input);
      // Without -o the output name would come from the input's, as NULL.HEX from NULL.
      const CliRun run = Vornake({command, input});
      EXPECT_EQ(run.exit.status, 2);
      EXPECT_EQ(run.err, "vornake: "s + input + ": not a regular file; name its output with -o\n");
    }
  }
  EXPECT_FALSE(Exists("NULL.HEX"));
  EXPECT_FALSE(Exists("NULL.COM"));
  // With -o a pipe converts; check reads any input.
  const CliRun named =
      Bash("\"$V\" tobin -o OUT.COM <(cat GOOD.HEX) && \"$V\" check <(cat GOOD.HEX)");
  EXPECT_EQ(named.exit.status, 0) << named.err;
  // The name in front is a /dev/fd path whose number varies, so only the rest is looked for.
  EXPECT_NE(named.out.find(": CHECKSUM CORRECT\n"), std::string::npos) << named.out;
  EXPECT_TRUE(ReadFile("OUT.COM") == Filled(SampleBytes(500)));
  EXPECT_EQ(Names(), (std::vector<std::string>{"FIFO", "GOOD.HEX", "NULL", "OUT.COM"}));
}

TEST_F(CliOutputsTest, NamesOfTheFullLengthFit) {
  // 251 characters and .COM make 255, the usual limit for one name on Linux. A temporary named by
  // lengthening the output's name would not fit.
  const std::string stem(251, 'n');
  WriteFile(stem + ".COM", SampleBytes(100));
  const CliRun beside = Vornake({"tohex", stem + ".COM"});
  EXPECT_EQ(beside.exit.status, 0) << beside.err;
  EXPECT_TRUE(ReadFile(stem + ".HEX") == ExpectedListing(SampleBytes(100)));
  const std::string other(255, 'o');
  const CliRun named = Vornake({"tohex", "-o", other, stem + ".COM"});
  EXPECT_EQ(named.exit.status, 0) << named.err;
  EXPECT_TRUE(Exists(other));
  const CliRun replaced = Vornake({"tohex", "-f", "-o", other, stem + ".COM"});
  EXPECT_EQ(replaced.exit.status, 0) << replaced.err;
  EXPECT_EQ(Temporaries(), 0u);
}

TEST_F(CliOutputsTest, TwoInputsNeverWriteOneOutput) {
  WriteFile("X.COM", SampleBytes(100));
  WriteFile("X.BIN", SampleBytes(200));
  WriteFile("A.COM", SampleBytes(300));
  WriteFile("B.COM", SampleBytes(400));
  WriteFile("A.HEX", "old A");
  // A.HEX and B.HEX are two names of one file, so the clash of A.COM and B.COM cannot be seen from
  // the names.
  ASSERT_EQ(link(Path("A.HEX").c_str(), Path("B.HEX").c_str()), 0);
  const std::vector<std::string> before = Names();
  // tohex knows the names at once: a usage error, nothing written.
  for (const char* force : {"-q", "-f"}) {
    const CliRun same = Vornake({"tohex", force, "X.COM", "X.BIN"});
    EXPECT_EQ(same.exit.status, 2);
    EXPECT_EQ(same.err, "vornake: X.HEX: X.COM and X.BIN give one output\n");
    const CliRun linked = Vornake({"tohex", force, "A.COM", "B.COM"});
    EXPECT_EQ(linked.exit.status, 2);
    EXPECT_EQ(linked.err, "vornake: B.HEX: A.COM and B.COM give one output\n");
  }
  EXPECT_EQ(Names(), before);
  // Not even -f may write the first output before the clash is found.
  EXPECT_EQ(ReadFile("A.HEX"), "old A");

  // tobin learns each name from its listing: the second fails, the first stays.
  WriteFile("P.HEX", ExpectedListing(SampleBytes(128)));
  // Differs from P.HEX only in letter case, yet is a file of its own; both lead to P.COM.
  WriteFile("P.hex", ExpectedListing(SampleBytes(256)));
  for (const char* force : {"-q", "-f"}) {
    SCOPED_TRACE(force);
    const CliRun run = Vornake({"tobin", force, "P.HEX", "P.hex"});
    EXPECT_EQ(run.exit.status, 2);
    EXPECT_EQ(run.err, "vornake: P.COM: P.HEX and P.hex give one output\n");
    // 128 bytes and not 256: the second input did not overwrite the first one's result.
    EXPECT_TRUE(ReadFile("P.COM") == SampleBytes(128));
    // Removed so that the next pass starts without P.COM and has to make it itself.
    ASSERT_EQ(unlink(Path("P.COM").c_str()), 0);
  }
}

TEST_F(CliOutputsTest, AReplacedFileKeepsItsOwnerGroupAndPermissions) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user (chown) needs root";
  WriteFile("IN.COM", SampleBytes(700));
  WriteFile("OLD.HEX", "old");
  // Different numbers for user and group, so that mixing them up would show.
  ASSERT_EQ(chown(Path("OLD.HEX").c_str(), 65534, 65533), 0);
  ASSERT_EQ(chmod(Path("OLD.HEX").c_str(), 0640), 0);
  const CliRun run = Vornake({"tohex", "-f", "-o", "OLD.HEX", "IN.COM"});
  EXPECT_EQ(run.exit.status, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(stat(Path("OLD.HEX").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65533u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(ReadFile("OLD.HEX") == ExpectedListing(SampleBytes(700)));
}

TEST_F(CliOutputsTest, MessagesInTheSystemsWords) {
  WriteFile("F", SampleBytes(100));
  WriteFile("SECRET", SampleBytes(100));
  ASSERT_EQ(chmod(Path("SECRET").c_str(), 0), 0);
  fs::create_directory(Path("SOMEDIR"));
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  // Root reads any file: the unreadable case runs as nobody, from a copy of
  // the program in a folder that nobody reaches (the build's own may sit in a
  // private folder, a CI runner's temporary one, say).
  std::string program = kProgram;
  if (geteuid() == 0) {
    if (!ReachableByOthers(fs::temp_directory_path())) {
      GTEST_SKIP() << "nobody cannot reach the temporary folder " << fs::temp_directory_path();
    }
    copy_dir_ = TemporaryFolder("vornake-program");
    ASSERT_FALSE(copy_dir_.empty());
    ASSERT_EQ(chmod(copy_dir_.c_str(), 0711), 0);
    program = copy_dir_ + "/vornake";
    fs::copy_file(kProgram, program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  }
  const auto nobody = [] {
    if (geteuid() == 0 && setgid(65534) == 0) [[maybe_unused]]
      const int r = setuid(65534);
  };
  const auto no_stdout = [] { close(1); };
  struct Case {
    std::vector<std::string> args;
    std::function<void()> setup;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"tohex", "SOMEDIR"}, {}, "vornake: SOMEDIR: Is a directory\n"},
      {{"tohex", "-o", "SOMEDIR", "F"}, {}, "vornake: SOMEDIR: Is a directory\n"},
      {{"tohex", "SECRET"}, nobody, "vornake: SECRET: Permission denied\n"},
      {{"tohex", "-o", "-", "F"}, no_stdout, "vornake: standard output: Bad file descriptor\n"},
      {{"tohex", "-"}, no_stdout, "vornake: standard output: Bad file descriptor\n"},
      // Refused before the input is looked at: a missing one is not what is said.
      {{"tohex", "-o", "", "MISSING"},
       {},
       "vornake: tohex: -o needs an output name, not '' (see vornake --help)\n"},
      {{"tohex", "-o", "F", "F"}, {}, "vornake: F: is the input itself\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    CliProcess process(dir_, CliCommand{program, c.args, c.setup});
    const CliRun run = process.Finish();
    EXPECT_EQ(run.exit.status, 2);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"F", "SECRET", "SOMEDIR"}));
}

TEST_F(CliOutputsTest, AFullStandardOutputIsSaid) {
  if (geteuid() != 0) GTEST_SKIP() << "making a device node (mknod) needs root";
  WriteFile("F", SampleBytes(100));
  // A private node with the numbers of /dev/full.
  ASSERT_EQ(mknod(Path("FULL").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const std::string full = Path("FULL");
  const auto full_stdout = [full] {
    const int fd = open(full.c_str(), O_WRONLY);
    dup2(fd, 1);
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tohex", "-o", "-", "F"}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(args.front());
    const CliRun run = Vornake(args, full_stdout);
    EXPECT_EQ(run.exit.status, 2);
    EXPECT_EQ(run.err, "vornake: standard output: No space left on device\n");
  }
}

TEST_F(CliOutputsTest, AStreamOutputWhoseNameAnotherFileTakesIsNotWritten) {
  WriteFile("IN.COM", SampleBytes(1000));
  const std::string victim = "the head and the tail of another file\n";
  for (const char* force : {"-q", "-f"}) {
    SCOPED_TRACE(force);
    WriteFile("VICTIM", victim);
    fs::remove(Path("FIFO"));
    ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
    // Between the look at FIFO and its open, a link to VICTIM takes its place.
    const CliRun run = Vornake({"tohex", force, "-o", "FIFO", "IN.COM"},
                               Racing("VORNAKE_LINK_AT_OPEN", "FIFO:VICTIM"));
    EXPECT_EQ(TypeOf("FIFO"), S_IFLNK) << "the race did not happen";
    EXPECT_EQ(run.exit.status, 2);
    EXPECT_EQ(run.err, "vornake: FIFO: changed while being opened; not written\n");
    EXPECT_EQ(ReadFile("VICTIM"), victim);
  }
}

TEST_F(CliOutputsTest, ANameOfAnOpenDescriptorIsWrittenThroughItAtItsOffset) {
  const std::string bytes = SampleBytes(2000);
  const std::string listing = ExpectedListing(bytes);
  WriteFile("P.COM", bytes);
  WriteFile("P.HEX", listing);
  // The forms of /dev/stdout and /dev/fd in a folder of the test's own.
  fs::create_directory(Path("dev"));
  ASSERT_EQ(symlink("/proc/self/fd/1", Path("dev/stdout").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd", Path("fd").c_str()), 0);
  for (const char* name : {"/proc/self/fd/1", "dev/stdout", "fd/1"}) {
    for (const char* force : {"-q", "-f"}) {
      for (const std::string redirect : {">", ">>"}) {
        SCOPED_TRACE(name + " "s + force + " " + redirect);
        WriteFile("log", "kept\n");
        const CliRun run = Bash("{ echo before; \"$V\" tohex "s + force + " -o " + name +
                                " P.COM; echo after; } " + redirect + " log");
        EXPECT_EQ(run.exit.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string kept = redirect == ">>" ? "kept\n" : "";
        EXPECT_TRUE(ReadFile("log") == kept + "before\n" + listing + "after\n");
      }
    }
  }
  const CliRun binary = Bash("{ echo before; \"$V\" tobin -o fd/1 P.HEX; } > log");
  EXPECT_EQ(binary.exit.status, 0) << binary.err;
  EXPECT_TRUE(ReadFile("log") == "before\n" + Filled(bytes));
  EXPECT_EQ(TypeOf("dev/stdout"), S_IFLNK);
  EXPECT_EQ(TypeOf("fd"), S_IFLNK);
  EXPECT_EQ(Temporaries(), 0u);
}

/// Makes a symbolic link as the user `uid`, in a child that becomes that user.
::testing::AssertionResult LinkAs(uid_t uid, const std::string& to, const std::string& at) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(symlink(to.c_str(), at.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no link " << at << " as " << uid;
}

TEST_F(CliOutputsTest, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "making links as another user (setuid) needs root";
  constexpr uid_t kNobody = 65534;
  const std::string bytes = SampleBytes(900);
  WriteFile("IN.COM", bytes);
  WriteFile("IN.HEX", ExpectedListing(bytes));
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  // A private folder of root's; pub and open that anyone may write, pub
  // sticky; theirs sticky and nobody's own.
  for (const auto& [folder, mode] :
       {std::pair{"private", 0700}, {"pub", 01777}, {"open", 0777}, {"theirs", 01777}}) {
    fs::create_directory(Path(folder));
    ASSERT_EQ(chmod(Path(folder).c_str(), mode), 0);
  }
  ASSERT_EQ(chown(Path("theirs").c_str(), kNobody, kNobody), 0);
  WriteFile("private/SECRET.HEX", "secret");
  WriteFile("pub/P.COM", bytes);
  // Planted by nobody: links to root's file, and to a name in root's folder.
  ASSERT_TRUE(LinkAs(kNobody, Path("private/SECRET.HEX"), Path("pub/OUT.HEX")));
  ASSERT_TRUE(LinkAs(kNobody, Path("private/NEW.HEX"), Path("pub/NEW.HEX")));
  ASSERT_TRUE(LinkAs(kNobody, Path("private/SECRET.HEX"), Path("pub/P.HEX")));
  ASSERT_EQ(symlink("OUT.HEX", Path("pub/CHAIN.HEX").c_str()), 0);  // root's, to nobody's
  // Followed: the caller's own, the folder owner's, one in a folder that is not sticky.
  ASSERT_EQ(symlink(Path("private/MINE.HEX").c_str(), Path("pub/MINE.HEX").c_str()), 0);
  ASSERT_TRUE(LinkAs(kNobody, Path("private/THEIRS.HEX"), Path("theirs/OUT.HEX")));
  ASSERT_TRUE(LinkAs(kNobody, Path("private/OPEN.HEX"), Path("open/OUT.HEX")));
  struct Case {
    std::vector<std::string> args;
    std::string refused;  ///< the name refused, or none
  };
  const std::vector<Case> cases = {
      {{"tohex", "-f", "-o", "pub/OUT.HEX", "IN.COM"}, "pub/OUT.HEX"},
      {{"tohex", "-o", "pub/NEW.HEX", "IN.COM"}, "pub/NEW.HEX"},
      {{"tohex", "-f", "pub/P.COM"}, "pub/P.HEX"},
      {{"tohex", "-f", "-o", "pub/CHAIN.HEX", "IN.COM"}, "pub/CHAIN.HEX"},
      {{"tobin", "-f", "-o", "pub/OUT.HEX", "IN.HEX"}, "pub/OUT.HEX"},
      {{"tohex", "-f", "-o", "pub/MINE.HEX", "IN.COM"}, ""},
      {{"tohex", "-f", "-o", "theirs/OUT.HEX", "IN.COM"}, ""},
      {{"tohex", "-f", "-o", "open/OUT.HEX", "IN.COM"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 2]);
    const CliRun run = Vornake(c.args);
    if (c.refused.empty()) {
      EXPECT_EQ(run.exit.status, 0) << run.err;
    } else {
      EXPECT_EQ(run.exit.status, 2);
      EXPECT_EQ(run.err, "vornake: " + c.refused + ": a link of another user; not followed\n");
    }
  }
  EXPECT_EQ(ReadFile("private/SECRET.HEX"), "secret");
  EXPECT_EQ(Names("private"),
            (std::vector<std::string>{"MINE.HEX", "OPEN.HEX", "SECRET.HEX", "THEIRS.HEX"}));
  EXPECT_TRUE(ReadFile("private/THEIRS.HEX") == ExpectedListing(bytes));
  for (const char* link : {"pub/OUT.HEX", "pub/NEW.HEX", "pub/P.HEX", "pub/MINE.HEX"}) {
    EXPECT_EQ(TypeOf(link), S_IFLNK) << link;
  }
  for (const char* folder : {"private", "pub", "open", "theirs"}) {
    EXPECT_EQ(Temporaries(folder), 0u) << folder;
  }
}

TEST_F(CliOutputsTest, AnInputChangedWhileReadGivesNothingThatCouldPassForItsResult) {
  const std::string bytes = SampleBytes(5000);
  const std::string listing = ExpectedListing(bytes);
  // Large enough to be encoded in pieces on several cores.
  const std::string large = SampleBytes((size_t{9} << 20) + 77);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string how;  ///< "rewrite": the same size and modification time
    std::string at = "VORNAKE_CHANGE_AT_READ";
  };
  const std::vector<Case> cases = {
      {{"tohex", "-o", "OUT.HEX", "IN.COM"}, "IN.COM", "rewrite"},
      {{"tohex", "-o", "-", "IN.COM"}, "IN.COM", "rewrite"},
      {{"tohex", "-o", "OUT.HEX", "LARGE.COM"}, "LARGE.COM", "rewrite", "VORNAKE_CHANGE_AT_PREAD"},
      {{"tohex", "-o", "OUT.HEX", "LARGE.COM"}, "LARGE.COM", "truncate", "VORNAKE_CHANGE_AT_PREAD"},
      {{"tobin", "-f", "-o", "OUT.COM", "IN.HEX"}, "IN.HEX", "rewrite"},
      {{"tobin", "-f", "-o", "OUT.COM", "IN.HEX"}, "IN.HEX", "truncate"},
      {{"tobin", "-o", "-", "IN.HEX"}, "IN.HEX", "truncate"},
      {{"check", "IN.HEX"}, "IN.HEX", "rewrite"},
      {{"check", "IN.HEX"}, "IN.HEX", "truncate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 2] + " " + c.how);
    WriteFile("IN.COM", bytes);
    WriteFile("IN.HEX", listing);
    WriteFile("LARGE.COM", large);
    WriteFile("OUT.COM", "old");
    fs::remove(Path("OUT.HEX"));
    const std::string before = ReadFile(c.input);
    const CliRun run = Vornake(c.args, Racing(c.at, c.input + ":" + c.how));
    ASSERT_NE(ReadFile(c.input), before) << "the race did not happen";
    EXPECT_EQ(run.exit.status, 2);
    EXPECT_EQ(run.err, "vornake: " + c.input + ": changed while being read\n");
    EXPECT_EQ(ReadFile("OUT.COM"), "old");
    EXPECT_FALSE(Exists("OUT.HEX"));
    if (c.args[0] == "tohex") {
      // What a stream got can never be taken for a whole listing.
      EXPECT_EQ(run.out.find(";checksum"), std::string::npos);
      EXPECT_EQ(run.out.find('\x1a'), std::string::npos);
      EXPECT_EQ(RunCli(dir_, {"check", "-"}, run.out).out, "-: NO CHECKSUM LINE\n");
    }
  }
}

/// The child on one core alone, where a large file's listing is made in order.
void OneCore() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &cores)) continue;
    CPU_ZERO(&cores);
    CPU_SET(cpu, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
    return;
  }
}

TEST_F(CliOutputsTest, ALargeFileEncodedOnSeveralCoresGetsTheListingMadeInOrder) {
  // Cut within a chunk and at a chunk's end, with and without sums lines:
  // a file made here, one made on one core, and standard output, which
  // always takes the listing in order.
  for (const size_t size : {(size_t{9} << 20) + 77, size_t{448} << 15}) {
    WriteFile("LARGE.COM", SampleBytes(size));
    for (const bool sums : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (sums ? " --line-sums" : ""));
      std::vector<std::string> args = {"tohex", "-q", "-f"};
      if (sums) args.push_back("--line-sums");
      const auto with = [&](const std::string& output) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"-o", output, "LARGE.COM"});
        return a;
      };
      const CliRun cores = Vornake(with("CORES.HEX"));
      const CliRun one = Vornake(with("ONE.HEX"), OneCore);
      const CliRun out = Vornake(with("-"));
      for (const CliRun* run : {&cores, &one, &out}) {
        EXPECT_EQ(run->exit.status, 0);
        EXPECT_EQ(run->err, "");
      }
      EXPECT_TRUE(ReadFile("CORES.HEX") == out.out);
      EXPECT_TRUE(ReadFile("ONE.HEX") == out.out);
    }
  }
}

TEST_F(CliOutputsTest, AWriteThatFailsMidwayLeavesNothingBehind) {
  // The output may not grow past 4 MiB; SIGXFSZ ignored, the write there
  // fails with EFBIG, as it does on a full disk with ENOSPC.
  const auto small_files = [] {
    const rlimit limit{4 << 20, 4 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
  };
  WriteFile("LARGE.COM", SampleBytes(size_t{9} << 20));
  for (const bool one_core : {false, true}) {
    SCOPED_TRACE(one_core ? "on one core" : "on every core");
    WriteFile("OLD.HEX", "old");
    const auto setup = [&] {
      small_files();
      if (one_core) OneCore();
    };
    const CliRun made = Vornake({"tohex", "-q", "LARGE.COM", "-o", "NEW.HEX"}, setup);
    const CliRun replaced = Vornake({"tohex", "-q", "-f", "LARGE.COM", "-o", "OLD.HEX"}, setup);
    EXPECT_EQ(made.exit.status, 2);
    EXPECT_EQ(made.err, "vornake: NEW.HEX: File too large\n");
    EXPECT_EQ(replaced.exit.status, 2);
    EXPECT_EQ(replaced.err, "vornake: OLD.HEX: File too large\n");
    EXPECT_FALSE(Exists("NEW.HEX"));
    EXPECT_EQ(ReadFile("OLD.HEX"), "old");
    EXPECT_EQ(Temporaries(), 0u);
  }
}

TEST_F(CliOutputsTest, NamesWithNewlinesAndBackslashesAreEscaped) {
  const std::string good = ExpectedListing(SampleBytes(300));
  WriteFile("TWO\nLINES.HEX", good);
  // The bytes add up to 1 + 2 = 3 against the listing's 4.
  WriteFile("BACK\\SLASH.HEX", "0102\r\n;checksum 4\r\n");
  WriteFile("PLAIN.HEX", good);
  const CliRun check = Vornake({"check", "TWO\nLINES.HEX", "BACK\\SLASH.HEX", "PLAIN.HEX"});
  EXPECT_EQ(check.exit.status, 1);
  EXPECT_EQ(check.out,
            "\\TWO\\nLINES.HEX: CHECKSUM CORRECT\n"
            "\\BACK\\\\SLASH.HEX: CHECKSUM INCORRECT (listing 4, bytes 3)\n"
            "PLAIN.HEX: CHECKSUM CORRECT\n");
  const CliRun missing = Vornake({"check", "NEW\nMISSING.HEX"});
  EXPECT_EQ(missing.err, "vornake: NEW\\nMISSING.HEX: No such file or directory\n");
}

TEST_F(CliOutputsTest, CompletionKeepsANameWithBlanksOneWord) {
  for (const char* name : {"my prog.com", "my other (1).com", "mine.com"}) WriteFile(name, "x");
  WriteFile("a listing.HEX", "x");
  // Plays bash's part: fills COMP_WORDS, points COMP_CWORD at the last word, calls _vornake and
  // prints COMPREPLY one entry per line. A name split at its blanks would come out as several
  // lines. Sorting in the C locale keeps the order independent of the tester's settings.
  const auto complete = [&](const std::string& words) {
    const CliRun run = Bash("source " VORNAKE_SOURCE_DIR
                            "/doc/vornake.bash-completion\n"
                            "COMP_WORDS=(" +
                            words +
                            ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                            "_vornake\nprintf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort");
    EXPECT_EQ(run.err, "");
    return run.out;
  };
  EXPECT_EQ(complete("vornake tohex 'my '"), "my other (1).com\nmy prog.com\n");
  EXPECT_EQ(complete("vornake tohex -o 'my p'"), "my prog.com\n");
  EXPECT_EQ(complete("vornake check 'a l'"), "a listing.HEX\n");
  EXPECT_EQ(complete("vornake tohex --fo"), "--force\n");
  EXPECT_EQ(complete("vornake check --"), "--\n--help\n--quiet\n--strict\n--verbose\n");
  // Bash splits --output=NAME at the equals sign, so the completion meets that sign as a word of
  // its own.
  EXPECT_EQ(complete("vornake tobin --output = 'my p'"), "my prog.com\n");
}

// An unreadable file gives an empty string, in which the searches below find nothing, so the test
// fails.
std::string SourceText(const std::string& name) {
  std::ifstream file(VORNAKE_SOURCE_DIR "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(CliOutputsTest, TheDocumentedMessagesAreThoseThatTheProgramPrints) {
  WriteFile("x.com", SampleBytes(100));
  WriteFile("x.bin", SampleBytes(100));
  WriteFile("x.HEX", "old");
  // The number 40000 makes check stop with status 2 instead of giving a verdict.
  WriteFile("HUGE.HEX", "0102\r\n;checksum 40000\r\n");
  fs::create_directory(Path("somedir"));
  ASSERT_EQ(symlink("/dev/null", Path("NULL").c_str()), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::vector<std::pair<std::vector<std::string>, std::function<void()>>> cases = {
      {{"tohex", "somedir"}, {}},
      {{"check", "HUGE.HEX"}, {}},
      {{"tohex", "-o", "x.HEX", "x.com"}, {}},
      {{"tohex", "-f", "-o", "x.com", "x.com"}, {}},
      {{"tohex", "NULL"}, {}},
      {{"tohex", "x.com", "x.bin"}, {}},
      {{"tobin", "-"}, [slave] { dup2(slave, 1); }},
  };
  std::string manual = SourceText("doc/vornake.1");
  // The manual's source writes a hyphen as \-; without the backslashes its text can be compared
  // with the program's.
  for (size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.erase(at, 1);
  const std::string readme = SourceText("README.md");
  for (const auto& [args, setup] : cases) {
    const CliRun run = Vornake(args, setup);
    EXPECT_EQ(run.exit.status, 2);
    ASSERT_TRUE(run.err.starts_with("vornake: ") && run.err.ends_with("\n")) << run.err;
    // The search for the end of the name starts at 9, past "vornake: ", so "vornake: somedir: Is a
    // directory" leaves "Is a directory".
    const std::string line = run.err.substr(0, run.err.size() - 1);
    // The text after the name; "a and b give one output" names its inputs.
    std::string text = line.substr(line.find(": ", 9) + 2);
    if (text.ends_with(" give one output")) text = " give one output";
    EXPECT_NE(manual.find(text), std::string::npos) << text;
    if (args[1] == "somedir") {
      EXPECT_NE(readme.find("`" + line + "`"), std::string::npos);
    }
  }
  close(slave);
  close(master);
}

/// Reads what the terminal got so far.
void Pump(int master, std::string& shown) {
  char buffer[4096];
  // Relies on a non-blocking master: with nothing to read, read returns -1 and the loop ends
  // instead of waiting.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
}

/// Feeds standard input in pieces until `done` says so or time runs out.
void FeedUntil(CliProcess& process, const std::function<bool()>& done, double seconds) {
  process.Feed(DigitLines(SampleBytes(8 * 1024), 32), done, seconds);
}

TEST_F(CliOutputsTest, TheProgressLineStandsApartFromTheOutputOnOneTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  const auto on_terminal = [&](bool out_too) {
    // Standard error is on the terminal in each case; standard output only where the listing or
    // the verdict should share it.
    return [slave, out_too] {
      dup2(slave, 2);
      if (out_too) dup2(slave, 1);
    };
  };
  // The listing's own bytes on the terminal: no progress line among them.
  {
    std::string shown;
    CliProcess process(dir_, {"tohex", "-"}, on_terminal(true));
    // Input goes on for 1.2 seconds, so that a progress line would have had time to appear; a
    // shorter run would prove little.
    const double until = Seconds() + 1.2;
    FeedUntil(
        process,
        [&] {
          // The terminal has to be emptied during the run, or its buffer would fill and block the
          // program.
          Pump(master, shown);
          return Seconds() > until;
        },
        5);
    const CliRun run = process.Finish({}, 30, [&] { Pump(master, shown); });
    Pump(master, shown);
    EXPECT_EQ(run.exit.status, 0) << run.err;
    // Proves that the listing did reach the terminal, without which the next check would pass for
    // nothing.
    EXPECT_GT(shown.size(), 100000u);
    // B/s belongs to the progress line; a listing's hex digits cannot contain it.
    EXPECT_EQ(shown.find("B/s"), std::string::npos);
  }
  // check's verdict comes after the line is erased, on a line of its own.
  {
    std::string shown;
    CliProcess process(dir_, {"check", "-"}, on_terminal(true));
    // Feeds on until the progress line has been seen, so that there is something to erase.
    FeedUntil(
        process,
        [&] {
          Pump(master, shown);
          return shown.find("B/s") != std::string::npos;
        },
        20);
    const CliRun run = process.Finish({}, 30, [&] { Pump(master, shown); });
    usleep(100000);
    Pump(master, shown);
    EXPECT_EQ(run.exit.status, 1);
    EXPECT_NE(shown.find("B/s"), std::string::npos);
    // \r and ESC [K return to the first column and clear the row; the dash names standard input;
    // the terminal turns the final \n into \r\n.
    EXPECT_TRUE(shown.ends_with("\r\x1b[K-: NO CHECKSUM LINE\r\n"))
        << shown.substr(shown.size() - 40);
  }
  // A signal erases the line as it ends the program.
  {
    std::string shown;
    CliProcess process(dir_, {"tohex", "-o", "OUT.HEX", "-"}, on_terminal(false));
    FeedUntil(
        process,
        [&] {
          Pump(master, shown);
          return shown.find("B/s") != std::string::npos;
        },
        20);
    // Sent only after progress was seen, so the program is in the middle of its work with OUT.HEX
    // unfinished.
    kill(process.pid(), SIGINT);
    const CliRun run = process.Finish();
    usleep(100000);
    Pump(master, shown);
    // Ended by the signal itself rather than with an exit status of its own.
    EXPECT_EQ(run.exit.signal, SIGINT);
    EXPECT_NE(shown.find("B/s"), std::string::npos);
    EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
    EXPECT_EQ(Temporaries(), 0u);
  }
  // Held open through all three runs: with no slave open, reading the master fails with EIO on
  // Linux.
  close(slave);
  close(master);
}

}  // namespace
}  // namespace vornake::e2e
