// The command line (vornake tohex | tobin | check) run as plain processes on
// real files: the bytes of the screen jobs, the messages and exit statuses,
// file safety under refusals, a full disk and signals, pipes, and the
// progress line on a terminal's standard error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "job_fixture.h"
#include "support/finding_samples.h"
#include "support/sample_listings.h"
#include "work_folder.h"

namespace vornake::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class CliTest : public JobTest {
 protected:
  void TearDown() override {
    JobTest::TearDown();
    mounts_.UnmountAll();
  }

  CliRun Vornake(const std::vector<std::string>& args, std::string_view input = {},
                 const std::function<void()>& setup = {}) {
    return RunCli(session.WorkDir(), args, input, setup);
  }
  /// The names in a folder of the working directory, sorted.
  std::vector<std::string> Names(const std::string& folder = ".") const {
    return NamesIn(Path(folder));
  }
  /// Mounts a small tmpfs at `folder`; skips the test where that is not allowed.
  void MountSmallDisk(const std::string& folder, size_t bytes) {
    mounts_.Mount(Path(folder), "size=" + std::to_string(bytes));
  }

  /// Menu option 2 in the screen program on `input`, into `output`.
  void ScreenToHex(const std::string& input, const std::string& output) {
    StartBinaryToHex(input, input.substr(0, input.size() - 3) + "HEX", output);
    ASSERT_TRUE(AtNotice(output, 60));
    Type("x");
    ASSERT_TRUE(AtTitle());
  }
  /// Menu option 1 in the screen program on `input`, into `output`.
  void ScreenToBin(const std::string& input, const std::string& default_name,
                   const std::string& output) {
    Type("1\r");
    ASSERT_TRUE(AtInputQuestion());
    Type(input + "\r");
    ASSERT_TRUE(AtOutputQuestion(default_name));
    Type(output + "\r");
    ASSERT_TRUE(AtNotice(output, 60));
    Type("x");
    ASSERT_TRUE(AtTitle());
  }

  TmpfsMounts mounts_;
};

TEST_F(CliTest, ToHexAndToBinWriteTheScreenJobsBytes) {
  StartAtMenu();
  for (size_t size : {size_t{0}, size_t{1}, size_t{24000}, size_t{24001}, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    const std::string bytes = SampleBytes(size);
    session.WriteFile("IN.COM", bytes);
    ScreenToHex("IN.COM", "SCREEN.HEX");
    const CliRun hex = Vornake({"tohex", "-f", "-o", "CLI.HEX", "IN.COM"});
    EXPECT_EQ(hex.exit.status, 0) << hex.err;
    EXPECT_EQ(hex.err, "");
    EXPECT_TRUE(session.ReadFile("CLI.HEX") == session.ReadFile("SCREEN.HEX"));
    EXPECT_TRUE(session.ReadFile("CLI.HEX") == ExpectedListing(bytes));

    // Listings of several MiB cross the windows that check reads them in.
    const CliRun check = Vornake({"check", "SCREEN.HEX"});
    EXPECT_EQ(check.out, "SCREEN.HEX: CHECKSUM CORRECT\n");

    ScreenToBin("SCREEN.HEX", "SCREEN.COM", "SCREEN.BIN");
    const CliRun bin = Vornake({"tobin", "-f", "-o", "CLI.BIN", "SCREEN.HEX"});
    EXPECT_EQ(bin.exit.status, 0) << bin.err;
    EXPECT_EQ(bin.err, "");
    EXPECT_TRUE(session.ReadFile("CLI.BIN") == session.ReadFile("SCREEN.BIN"));
  }
}

TEST_F(CliTest, ToBinReadsHandMadeListingsAsTheScreenJobDoes) {
  const std::string bytes = SampleBytes(30000);
  struct Case {
    const char* name;
    std::string listing;
    const char* default_name;
  };
  const std::vector<Case> cases = {
      {"COMMENTS.HEX", "; made by hand\r\n4d5a 90 00\r\nde ad be ef\r\n;checksum 123\r\n00ff\r\n",
       "COMMENTS.COM"},
      {"SIGN.HEX", "4D5A9000\r\n;CHECKSUM 311\r\n", "SIGN.EXE"},
      {"LF.HEX", "0102\n0304\n;checksum 10\n0506\n", "LF.COM"},
      {"LONG.HEX", std::string(300, '7') + "\r\n" + "G1 1G\t7\r\n", "LONG.COM"},
      {"ENDMARK.HEX", "0A0B\0\0\r\n\x1a"s + "4D5A\r\n", "ENDMARK.COM"},
      {"SEAM.HEX", DigitLines(bytes, 36) + ";checksum 5\r\n" + DigitLines(bytes, 32), "SEAM.COM"},
  };
  StartAtMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.WriteFile(c.name, c.listing);
    ScreenToBin(c.name, c.default_name, "SCREEN.BIN");
    const CliRun run = Vornake({"tobin", c.name});
    EXPECT_NE(run.exit.status, 2) << run.err;
    ASSERT_TRUE(session.FileExists(c.default_name)) << "the default output name";
    EXPECT_TRUE(session.ReadFile(c.default_name) == session.ReadFile("SCREEN.BIN"));
  }
}

/// The text as a Windows editor saves it in UTF-16, `big` with the high byte first.
std::string Utf16(const std::string& text, bool big) {
  std::string out;
  for (char c : text) out += big ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

TEST_F(CliTest, ListingsSavedWithAnyLineEndOrMarkGiveTheSameBytes) {
  // An executable's header first, so that the first line decides on EXE.
  const std::string bytes = "\x4d\x5a" + SampleBytes(2998);
  std::string text = ExpectedListing(bytes);
  text.resize(text.find('\x1a'));
  auto with_ends = [&](const std::string& end) {
    std::string out;
    for (size_t at = 0, next; at < text.size(); at = next + 2) {
      next = text.find("\r\n", at);
      out += text.substr(at, next - at) + end;
    }
    return out;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CRLF", text},
      {"LF", with_ends("\n")},
      {"CR", with_ends("\r")},
      {"UTF8", "\xef\xbb\xbf" + with_ends("\n")},
      {"UTF16LE", "\xff\xfe" + Utf16(text, false)},
      {"UTF16BE", "\xfe\xff" + Utf16(text, true)},
  };
  StartAtMenu();
  for (const auto& [name, listing] : cases) {
    SCOPED_TRACE(name);
    session.WriteFile(name + ".HEX", listing);
    const CliRun check = Vornake({"check", "-v", name + ".HEX"});
    EXPECT_EQ(check.exit.status, 0);
    EXPECT_EQ(check.out, name + ".HEX: CHECKSUM CORRECT\n");
    const CliRun bin = Vornake({"tobin", name + ".HEX"});
    EXPECT_EQ(bin.exit.status, 0) << bin.err;
    EXPECT_TRUE(session.ReadFile(name + ".EXE") == Filled(bytes));
    ScreenToBin(name + ".HEX", name + ".EXE", "SCREEN.BIN");
    EXPECT_TRUE(session.ReadFile("SCREEN.BIN") == Filled(bytes));
  }
}

TEST_F(CliTest, LargeListingsReadAlikeWithEveryLineEndAcrossWindowEdges) {
  // 40,000 lines: check reads them in mapped windows of 1 MiB, tobin in read
  // pieces of 1 MiB, so each meets two edges. The mixed listing's ends are
  // chosen so that a CR LF is cut by the first edge between its CR and its
  // LF, and a CR alone is last before the second.
  constexpr size_t kLines = 40000, kEdge = size_t{1} << 20;
  std::string text = ExpectedListing(SampleBytes(kLines * 32));
  text.resize(text.find('\x1a'));
  std::vector<std::string> lines;
  for (size_t at = 0, next; at < text.size(); at = next + 2) {
    next = text.find("\r\n", at);
    lines.push_back(text.substr(at, next - at));
  }
  // Two letters O typed for digits, just after the edges, and a digit dropped after them.
  lines[16131][63] = 'O';
  lines[32262][0] = 'O';
  lines[32999].erase(10, 1);
  auto joined = [&](auto&& end_of) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + end_of(i);
    return out;
  };
  // Lines 1 to 16130 hold 61 CR LF ends, so line 16131 starts 65 bytes before
  // the edge; lines 16132 to 32261 hold 60, so line 32262 starts 65 before the next.
  auto mixed_end = [](size_t i) -> std::string {
    if (i == 16130) return "\r\n";
    if (i == 32261) return "\r";
    const size_t from = i < 16130 ? 0 : 16131;
    const size_t crlf = i < 16130 ? 61 : 60;
    if (i < 32261 && (i - from) % 200 == 0 && (i - from) / 200 < crlf) return "\r\n";
    return i % 2 ? "\n" : "\r";
  };
  const std::string listings[] = {
      joined([](size_t) { return "\r\n"; }),
      joined([](size_t) { return "\n"; }),
      joined([](size_t) { return "\r"; }),
      joined(mixed_end),
  };
  const std::string& mixed = listings[3];
  ASSERT_EQ(mixed.find(lines[16130]), kEdge - 65);
  ASSERT_EQ(mixed.substr(kEdge - 1, 2), "\r\n");
  ASSERT_EQ(mixed.find(lines[32261]), 2 * kEdge - 65);
  ASSERT_EQ(mixed.substr(2 * kEdge - 1, 2), "\r" + lines[32262].substr(0, 1));

  // The first listing's report, as another listing's name gives it.
  std::string expected_report, expected_bytes;
  auto named = [&](const std::string& name) {
    std::string report = expected_report;
    for (size_t at = 0; (at = report.find("L0.HEX", at)) != std::string::npos; at += name.size()) {
      report.replace(at, 6, name);
    }
    return report;
  };
  for (size_t k = 0; k < std::size(listings); ++k) {
    const std::string name = "L" + std::to_string(k) + ".HEX";
    SCOPED_TRACE(name);
    session.WriteFile(name, listings[k]);
    const CliRun check = Vornake({"check", "-v", name});
    const CliRun bin = Vornake({"tobin", "-v", "-o", "OUT.BIN", "-f", name});
    EXPECT_EQ(check.exit.status, 1);
    EXPECT_EQ(bin.exit.status, 1);
    EXPECT_EQ(bin.err, check.out);
    if (k == 0) {
      expected_report = check.out;
      expected_bytes = session.ReadFile("OUT.BIN");
      for (const char* finding : {":16132:64: 'O' is not a hex digit", ":32263:1: 'O' is not",
                                  ":33000: 63 digits, an odd number"}) {
        EXPECT_NE(check.out.find(name + finding), std::string::npos) << finding << check.out;
      }
      continue;
    }
    EXPECT_EQ(check.out, named(name));
    EXPECT_TRUE(session.ReadFile("OUT.BIN") == expected_bytes);
  }
  // Through a pipe, in the pieces it brings.
  const CliRun piped = Vornake({"check", "-v", "-"}, mixed);
  EXPECT_EQ(piped.out, named("-"));
}

TEST_F(CliTest, VerboseCheckPointsAtTheTypoAndChangesNoStatus) {
  std::string good = ExpectedListing(SampleBytes(128));
  good.resize(good.find('\x1a'));
  // An O typed at line 2, column 5, and line 3 one digit short.
  session.WriteFile("GOOD.HEX", good);
  std::string typed = good;
  typed[66 + 4] = 'O';
  typed.erase(2 * 66 + 10, 1);
  session.WriteFile("TYPED.HEX", typed);
  session.WriteFile("NONE.HEX", "0102\r\n0O\r\n");

  const CliRun plain = Vornake({"check", "GOOD.HEX", "TYPED.HEX", "NONE.HEX"});
  const CliRun verbose = Vornake({"check", "-v", "GOOD.HEX", "TYPED.HEX", "NONE.HEX"});
  EXPECT_EQ(verbose.exit.status, plain.exit.status);
  EXPECT_EQ(verbose.exit.status, 1);
  const std::string verdict = plain.out.substr(plain.out.find("TYPED.HEX"));
  const std::string typed_verdict = verdict.substr(0, verdict.find('\n') + 1);
  const std::string findings =
      "TYPED.HEX:2:5: 'O' is not a hex digit; did you mean '0'?\n"
      "TYPED.HEX:3: 63 digits, an odd number: a digit is missing or one too many\n"
      "TYPED.HEX: note: the bytes sum to 644 less than the checksum line says\n";
  EXPECT_EQ(verbose.out, "GOOD.HEX: CHECKSUM CORRECT\n" + typed_verdict + findings +
                             "NONE.HEX: NO CHECKSUM LINE\n"
                             "NONE.HEX:2:2: 'O' is not a hex digit; did you mean '0'?\n");
  EXPECT_EQ(verbose.err, "");

  const CliRun quiet = Vornake({"check", "-q", "-v", "GOOD.HEX", "NONE.HEX"});
  EXPECT_EQ(quiet.exit.status, 1);
  EXPECT_EQ(quiet.out,
            "NONE.HEX: NO CHECKSUM LINE\n"
            "NONE.HEX:2:2: 'O' is not a hex digit; did you mean '0'?\n");

  // Standard input is named -; tobin gives the same on standard error and the same bytes.
  const CliRun in = Vornake({"check", "-v", "-"}, typed);
  EXPECT_EQ(in.out.substr(in.out.find('\n') + 1),
            "-:2:5: 'O' is not a hex digit; did you mean '0'?\n"
            "-:3: 63 digits, an odd number: a digit is missing or one too many\n"
            "-: note: the bytes sum to 644 less than the checksum line says\n");
  const CliRun bin = Vornake({"tobin", "-o", "PLAIN.COM", "TYPED.HEX"});
  const CliRun bin_verbose = Vornake({"tobin", "-v", "-o", "VERBOSE.COM", "TYPED.HEX"});
  EXPECT_EQ(bin_verbose.exit.status, bin.exit.status);
  EXPECT_EQ(bin_verbose.out, "");
  EXPECT_EQ(bin_verbose.err, typed_verdict + findings);
  EXPECT_TRUE(session.ReadFile("VERBOSE.COM") == session.ReadFile("PLAIN.COM"));
}

TEST_F(CliTest, TheReadmesTypoIsFoundAsItSays) {
  std::ifstream file(VORNAKE_SOURCE_DIR "/README.md");
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = text.str();
  const size_t section = readme.find("## Finding a typo");
  ASSERT_NE(section, std::string::npos);
  // The blocks of the section: the listing, then what each of three runs prints.
  std::vector<std::string> blocks;
  for (size_t at = readme.find("\n```", section); blocks.size() < 4;
       at = readme.find("\n```", at)) {
    const size_t start = readme.find('\n', at + 1) + 1;
    at = readme.find("\n```", start);
    blocks.push_back(readme.substr(start, at - start + 1));
    at += 4;
  }
  const std::string command = "$ vornake check -v PROG.HEX\n";
  session.WriteFile("PROG.HEX", blocks[0]);
  ASSERT_TRUE(blocks[1].starts_with(command));
  EXPECT_EQ(Vornake({"check", "-v", "PROG.HEX"}).out, blocks[1].substr(command.size()));
  std::string mended = blocks[0];
  mended[mended.find('O')] = '0';
  session.WriteFile("PROG.HEX", mended);
  ASSERT_TRUE(blocks[2].starts_with(command));
  EXPECT_EQ(Vornake({"check", "-v", "PROG.HEX"}).out, blocks[2].substr(command.size()));
  // Both typos mended, and two digits of the third line swapped.
  std::string swapped = mended;
  swapped.replace(mended.find("EE43784D"), 63,
                  "EE43784D0DFABEA6DAE4868EDC296D4EFF5E617020FB8FB1580590C509DC53CD");
  session.WriteFile("PROG.HEX", swapped);
  ASSERT_TRUE(blocks[3].starts_with(command));
  EXPECT_EQ(Vornake({"check", "-v", "PROG.HEX"}).out, blocks[3].substr(command.size()));
}

TEST_F(CliTest, CheckGivesTheVerdictOfTheLastCommentLine) {
  session.WriteFile("GOOD.HEX", ExpectedListing(SampleBytes(5000)));
  session.WriteFile("BAD.HEX", "0102\r\n;checksum 4\r\n");
  session.WriteFile("NONE.HEX", "0102\r\n; a comment is no checksum line\r\n");
  session.WriteFile("EMPTY.HEX", "");
  // Only the last comparison counts: a right line, then more data, then a comment.
  session.WriteFile("LATER.HEX", "0102\r\n;checksum 3\r\n0405\r\n; end\r\n");
  session.WriteFile("FIXED.HEX", "0102\r\n;checksum 9\r\n0405\r\n;checksum 12\r\n");
  const std::vector<std::string> names = {"GOOD.HEX",  "BAD.HEX",   "NONE.HEX",
                                          "EMPTY.HEX", "LATER.HEX", "FIXED.HEX"};
  const std::string lines =
      "GOOD.HEX: CHECKSUM CORRECT\n"
      "BAD.HEX: CHECKSUM INCORRECT (listing 4, bytes 3)\n"
      "NONE.HEX: NO CHECKSUM LINE\n"
      "EMPTY.HEX: NO CHECKSUM LINE\n"
      "LATER.HEX: CHECKSUM INCORRECT (listing 3, bytes 12)\n"
      "FIXED.HEX: CHECKSUM CORRECT\n";
  std::vector<std::string> args = {"check"};
  args.insert(args.end(), names.begin(), names.end());
  const CliRun all = Vornake(args);
  EXPECT_EQ(all.exit.status, 1);
  EXPECT_EQ(all.out, lines);
  // A checksum line that disagrees before the last; the data after LATER.HEX's
  // checksum line is covered by the verdict of the comment line after it.
  EXPECT_EQ(all.err, "vornake: FIXED.HEX: WARNING: may be mistyped (1 finding); see check -v\n");

  args.insert(args.begin() + 1, "-q");
  const CliRun quiet = Vornake(args);
  EXPECT_EQ(quiet.exit.status, 1);
  EXPECT_EQ(quiet.out,
            "BAD.HEX: CHECKSUM INCORRECT (listing 4, bytes 3)\n"
            "NONE.HEX: NO CHECKSUM LINE\n"
            "EMPTY.HEX: NO CHECKSUM LINE\n"
            "LATER.HEX: CHECKSUM INCORRECT (listing 3, bytes 12)\n");

  const CliRun good = Vornake({"check", "-q", "GOOD.HEX", "FIXED.HEX"});
  EXPECT_EQ(good.exit.status, 0);
  EXPECT_EQ(good.out, "");
  EXPECT_EQ(Names().size(), names.size()) << "check writes nothing";
}

TEST_F(CliTest, ExitStatusesAndMessages) {
  session.WriteFile("PROG.COM", SampleBytes(1000));
  session.WriteFile("BAD.HEX", "0102\r\n;checksum 4\r\n");
  session.WriteFile("HUGE.HEX", "0102\r\n;checksum 40000\r\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  ///< exactly, or for a usage error its start
  };
  const std::vector<Case> cases = {
      {{"tohex", "PROG.COM"}, 0, ""},
      {{"tobin", "BAD.HEX"}, 1, "BAD.HEX: CHECKSUM INCORRECT (listing 4, bytes 3)\n"},
      {{"tobin", "-o", "HUGE.COM", "HUGE.HEX"}, 2, "vornake: HUGE.HEX:2: Overflow\n"},
      {{"check", "HUGE.HEX"}, 2, "vornake: HUGE.HEX:2: Overflow\n"},
      {{"check", "-v", "HUGE.HEX"}, 2, "vornake: HUGE.HEX:2: Overflow\n"},
      {{"tohex", "NOPE.COM"}, 2, "vornake: NOPE.COM: No such file or directory\n"},
      {{"tohex", "-o", "X.HEX", "PROG.COM", "BAD.HEX"}, 2, "vornake: tohex: -o takes one input"},
      {{"tohex"}, 2, "vornake: tohex: no FILE given"},
      {{"check", "-f", "BAD.HEX"}, 2, "vornake: check: unknown option '-f'"},
      {{"frobnicate"}, 2, "vornake: unknown command 'frobnicate'"},
      {{"--help", "extra"}, 2, "vornake: unexpected argument 'extra'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const CliRun run = Vornake(c.args);
    EXPECT_EQ(run.exit.status, c.status);
    if (c.err.starts_with("vornake: ") && c.err.back() != '\n') {
      EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err);
    }
  }
  // A usage error does nothing; an overflow leaves no output behind.
  EXPECT_FALSE(session.FileExists("X.HEX"));
  EXPECT_FALSE(session.FileExists("HUGE.COM"));
}

TEST_F(CliTest, ExistingOutputsNeedForceAndTheInputIsNeverReplaced) {
  const std::string bytes = SampleBytes(3000);
  session.WriteFile("PROG.COM", bytes);
  session.WriteFile("PROG.HEX", "old listing");
  const CliRun refused = Vornake({"tohex", "PROG.COM"});
  EXPECT_EQ(refused.exit.status, 2);
  EXPECT_EQ(refused.err, "vornake: PROG.HEX: exists; use -f to replace it\n");
  EXPECT_EQ(session.ReadFile("PROG.HEX"), "old listing");

  // Replaced, it keeps its permissions.
  ASSERT_EQ(chmod(Path("PROG.HEX").c_str(), 0600), 0);
  const CliRun forced = Vornake({"tohex", "-f", "PROG.COM"});
  EXPECT_EQ(forced.exit.status, 0) << forced.err;
  EXPECT_TRUE(session.ReadFile("PROG.HEX") == ExpectedListing(bytes));
  struct stat replaced {};
  ASSERT_EQ(stat(Path("PROG.HEX").c_str(), &replaced), 0);
  EXPECT_EQ(replaced.st_mode & 0777, 0600u);

  // The input by its own name, a hard link and a symbolic link, with -f too.
  ASSERT_EQ(link(Path("PROG.COM").c_str(), Path("HARD.COM").c_str()), 0);
  ASSERT_EQ(symlink("PROG.COM", Path("SOFT.COM").c_str()), 0);
  for (const char* output : {"PROG.COM", "HARD.COM", "SOFT.COM"}) {
    for (const char* command : {"tohex", "tobin"}) {
      SCOPED_TRACE(std::string(command) + " -o " + output);
      const CliRun run = Vornake({command, "-f", "-o", output, "PROG.COM"});
      EXPECT_EQ(run.exit.status, 2);
      EXPECT_EQ(run.err, "vornake: "s + output + ": is the input itself\n");
    }
  }
  // A listing whose default output name is its own.
  session.WriteFile("SELF.HEX", bytes);
  const CliRun self = Vornake({"tohex", "-f", "SELF.HEX"});
  EXPECT_EQ(self.exit.status, 2);
  EXPECT_EQ(session.ReadFile("PROG.COM"), bytes);
  EXPECT_EQ(session.ReadFile("SELF.HEX"), bytes);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"HARD.COM", "PROG.COM", "PROG.HEX", "SELF.HEX", "SOFT.COM"}));
}

TEST_F(CliTest, AFullDiskLeavesNothingBehindAndTheTargetAsItWas) {
  const std::string bytes = SampleBytes(1 << 20);
  session.WriteFile("BIG.COM", bytes);
  session.WriteFile("BIG.HEX", DigitLines(bytes, 32));
  struct Case {
    const char* how;
    std::vector<std::string> args;
    std::function<void()> setup;
  };
  // A file-size limit makes the same failure without a mount.
  const auto limit = [] {
    const rlimit fsize{256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &fsize);
  };
  const std::vector<Case> cases = {
      {"size limit", {"tohex", "-f", "-o", "OLD.HEX", "BIG.COM"}, limit},
      {"size limit", {"tobin", "-f", "-o", "OLD.HEX", "BIG.HEX"}, limit},
      {"tmpfs", {"tohex", "-f", "-o", "SMALL/OLD.HEX", "BIG.COM"}, {}},
      {"tmpfs", {"tobin", "-f", "-o", "SMALL/OLD.HEX", "BIG.HEX"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how + " "s + c.args[0]);
    const std::string& target = c.args[3];
    if (c.how == "tmpfs"s && mounts_.empty()) MountSmallDisk("SMALL", 256 * 1024);
    if (IsSkipped()) return;
    session.WriteFile(target, "old contents");
    const CliRun run = Vornake(c.args, {}, c.setup);
    EXPECT_EQ(run.exit.status, 2);
    EXPECT_EQ(run.err, "vornake: " + target + ": " +
                           (c.how == "tmpfs"s ? "No space left on device\n" : "File too large\n"));
    EXPECT_EQ(session.ReadFile(target), "old contents");
    const std::string folder = target.find('/') == std::string::npos ? "." : "SMALL";
    const std::vector<std::string> left = Names(folder);
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](const std::string& n) { return n.starts_with(".vornake-"); }),
              0);
  }
}

TEST_F(CliTest, AnEndingSignalLeavesNoFileBehind) {
  session.WriteFile("OUT.HEX", "old contents");
  const std::string folder = fs::canonical(session.WorkDir()).string() + "/";
  // Every signal that asks a process to stop, as the screen program has them.
  for (int signal_number :
       {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGRTMIN}) {
    SCOPED_TRACE(signal_number);
    // No core file from QUIT.
    CliProcess process(session.WorkDir(), {"tohex", "-f", "-o", "OUT.HEX", "-"}, [] {
      const rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
    });
    // More than a write buffer, so that the file being made holds data.
    ASSERT_TRUE(process.Write(SampleBytes(3 << 20)));
    // The output in the making, unnamed or under a temporary name: a file of
    // the folder that the process holds open.
    const auto in_the_making = [&] { return FilesHeldOpen(process.pid(), folder).size(); };
    const double deadline = Seconds() + 10;
    while (in_the_making() == 0 && Seconds() < deadline) usleep(1000);
    ASSERT_GT(in_the_making(), 0u);
    kill(process.pid(), signal_number);
    const ExitInfo exit = process.Wait(Seconds() + 10);
    EXPECT_EQ(exit.signal, signal_number);
    EXPECT_EQ(Names(), std::vector<std::string>{"OUT.HEX"});
    EXPECT_EQ(session.ReadFile("OUT.HEX"), "old contents");
  }
}

TEST_F(CliTest, EveryEndingSignalErasesTheProgressLineAndLeavesNoFile) {
  // Each signal that asks a process to stop, the real-time ones too, sent
  // to a run of its own; the runs go side by side, each with standard error
  // on a terminal of its own, so that its progress line stands when the
  // signal comes.
  std::vector<int> signals = {SIGTERM,   SIGINT,  SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGPOLL, SIGPWR,  SIGSTKFLT};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  struct Run {
    int signal = 0;
    int master = -1;
    std::string shown;
    std::unique_ptr<CliProcess> process;
  };
  std::vector<Run> runs;
  for (const int signal_number : signals) {
    Run& run = runs.emplace_back();
    run.signal = signal_number;
    int slave = -1;
    ASSERT_EQ(openpty(&run.master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(run.master, F_SETFL, O_NONBLOCK);
    fcntl(run.master, F_SETFD, FD_CLOEXEC);  // not held by the other runs
    const std::string output = "OUT-" + std::to_string(signal_number) + ".HEX";
    run.process = std::make_unique<CliProcess>(session.WorkDir(),
                                               std::vector<std::string>{"tohex", "-o", output, "-"},
                                               std::function<void()>{}, slave);
    close(slave);
  }
  const auto pump = [](Run& run) {
    char buffer[4096];
    for (ssize_t n; (n = read(run.master, buffer, sizeof buffer)) > 0;) run.shown.append(buffer, n);
  };
  const auto showing = [](const Run& run) { return run.shown.find("/s") != std::string::npos; };
  const std::string piece = SampleBytes(64 * 1024);
  const double deadline = Seconds() + 30;
  for (bool all = false; !all && Seconds() < deadline; usleep(20000)) {
    all = true;
    for (Run& run : runs) {
      pump(run);
      if (showing(run)) continue;
      all = false;
      run.process->Write(piece);
    }
  }
  for (Run& run : runs) kill(run.process->pid(), run.signal);
  for (Run& run : runs) {
    SCOPED_TRACE(run.signal);
    const ExitInfo exit = run.process->Wait(Seconds() + 10, [&] { pump(run); });
    pump(run);
    close(run.master);
    EXPECT_TRUE(showing(run)) << "no progress line came";
    EXPECT_EQ(exit.signal, run.signal);
    EXPECT_TRUE(run.shown.ends_with("\r\x1b[K")) << "the progress line stands";
  }
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

TEST_F(CliTest, StandardInputAndOutput) {
  // Several write buffers: a stream cannot go back over what it has sent.
  const std::string bytes = SampleBytes(3 << 20);
  const std::string listing = ExpectedListing(bytes);
  session.WriteFile("IN.COM", bytes);
  const CliRun to_hex = Vornake({"tohex", "-"}, bytes);
  EXPECT_EQ(to_hex.exit.status, 0) << to_hex.err;
  EXPECT_TRUE(to_hex.out == listing);
  const CliRun named = Vornake({"tohex", "-o", "-", "IN.COM"});
  EXPECT_TRUE(named.out == listing);
  const CliRun to_bin = Vornake({"tobin", "-"}, listing);
  EXPECT_EQ(to_bin.exit.status, 0) << to_bin.err;
  EXPECT_TRUE(to_bin.out == Filled(bytes));
  const CliRun to_file = Vornake({"tobin", "-o", "OUT.BIN", "-"}, listing);
  EXPECT_EQ(to_file.out, "");
  EXPECT_TRUE(session.ReadFile("OUT.BIN") == Filled(bytes));
  const CliRun check = Vornake({"check", "-"}, listing);
  EXPECT_EQ(check.out, "-: CHECKSUM CORRECT\n");
  // Standard input on a file is read from where it stands, not from the file's start.
  session.WriteFile("TWO.HEX", "0102\r\n;checksum 3\r\n");
  CliProcess process(session.WorkDir(), {"check", "-"}, [&] {
    const int fd = open("TWO.HEX", O_RDONLY);
    lseek(fd, 6, SEEK_SET);
    dup2(fd, 0);
  });
  EXPECT_EQ(process.Finish().out, "-: CHECKSUM INCORRECT (listing 3, bytes 0)\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"IN.COM", "OUT.BIN", "TWO.HEX"}));
}

TEST_F(CliTest, BinaryDataGoesToATerminalOnlyWithForce) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  const auto shown = [&] {
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    return n > 0 ? n : 0;
  };
  const std::string listing = ExpectedListing(SampleBytes(200));
  CliProcess refused_process(session.WorkDir(), {"tobin", "-"}, {}, -1, slave);
  const CliRun refused = refused_process.Finish(listing);
  EXPECT_EQ(refused.exit.status, 2);
  EXPECT_EQ(refused.err,
            "vornake: standard output: is a terminal; binary data not written without -f\n");
  EXPECT_EQ(shown(), 0);

  CliProcess forced_process(session.WorkDir(), {"tobin", "-f", "-"}, {}, -1, slave);
  const CliRun forced = forced_process.Finish(listing);
  EXPECT_EQ(forced.exit.status, 0) << forced.err;
  EXPECT_GE(shown(), 256);
  close(slave);
  close(master);
}

TEST_F(CliTest, AReaderThatClosesEarlyEndsTheProgramQuietly) {
  session.WriteFile("BIG.COM", SampleBytes(20 << 20));
  CliProcess process(session.WorkDir(), {"tohex", "-o", "-", "BIG.COM"});
  process.CloseOutputReader();
  const CliRun run = process.Finish({}, 10);
  EXPECT_EQ(run.exit.signal, SIGPIPE);
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, SeveralFilesWithOneFailingInTheMiddle) {
  const std::string a = SampleBytes(500), c = SampleBytes(70000);
  session.WriteFile("A.COM", a);
  session.WriteFile("C.DAT", c);
  const CliRun run = Vornake({"tohex", "A.COM", "MISSING.COM", "C.DAT"});
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err, "vornake: MISSING.COM: No such file or directory\n");
  EXPECT_TRUE(session.ReadFile("A.HEX") == ExpectedListing(a));
  EXPECT_TRUE(session.ReadFile("C.HEX") == ExpectedListing(c));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.COM", "A.HEX", "C.DAT", "C.HEX"}));
}

/// Feeds standard input slowly until `done` says so or the deadline passes.
void FeedSlowly(CliProcess& process, const std::function<bool()>& done, double seconds) {
  process.Feed(SampleBytes(64 * 1024), done, seconds);
}

TEST_F(CliTest, ProgressOnATerminalsStandardErrorOnly) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string shown;
  {
    CliProcess process(session.WorkDir(), {"tohex", "-o", "OUT.HEX", "-"}, {}, slave);
    close(slave);
    const auto pump = [&] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, n);
    };
    FeedSlowly(
        process,
        [&] {
          pump();
          return shown.find("/s") != std::string::npos;
        },
        20);
    const CliRun run = process.Finish();
    pump();
    EXPECT_EQ(run.exit.status, 0) << run.err;
  }
  close(master);
  // "-  1.2 MiB  3.4 MiB/s", redrawn in place and erased at the end with a
  // carriage return and clear to the end of the line, the one escape sequence.
  EXPECT_TRUE(shown.starts_with("\r-  ")) << shown;
  EXPECT_NE(shown.find(" MiB/s"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << "the line is erased at the end";
  EXPECT_EQ(shown.find('\n'), std::string::npos);
  EXPECT_EQ(shown.find('\x1b'), shown.size() - 3);

  // The same slow work with standard error redirected shows nothing.
  CliProcess redirected(session.WorkDir(), {"tohex", "-f", "-o", "OUT.HEX", "-"});
  const double until = Seconds() + 1.0;
  FeedSlowly(
      redirected, [&] { return Seconds() > until; }, 5);
  const CliRun run = redirected.Finish();
  EXPECT_EQ(run.exit.status, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace vornake::e2e

namespace vornake::e2e {
namespace {

/// What a name shows on the program's terminal, as messages, the progress
/// line and check's verdict lines give it.
struct ShownNameCase {
  std::string name, shown;
};

std::vector<ShownNameCase> NameCases() {
  return {
      {"x\x1b]0;pwned\x07.HEX", "x\\x1b]0;pwned\\x07.HEX"},
      {"\x1b[2J.HEX", "\\x1b[2J.HEX"},
      {"bel\x07.HEX", "bel\\x07.HEX"},
      {"cr\r.HEX", "cr\\r.HEX"},
      {"tab\t.HEX", "tab\\t.HEX"},
      {"del\x7f.HEX", "del\\x7f.HEX"},
      {"csi\xc2\x9b"
       "2J.HEX",
       "csi\\xc2\\x9b2J.HEX"},
      {"back\\slash.HEX", "back\\\\slash.HEX"},
      {"new\nline.HEX", "new\\nline.HEX"},
      {"caf\xc3\xa9.HEX", "caf\xc3\xa9.HEX"},
      // A lone C1 byte (CSI to an 8-bit terminal) and a right-to-left override.
      {"lone\x9b"
       "2J.HEX",
       "lone\\x9b2J.HEX"},
      {"rlo\xe2\x80\xae"
       "XEH.txt",
       "rlo\\xe2\\x80\\xaeXEH.txt"},
  };
}

TEST_F(CliTest, NamesAreEscapedInMessagesAndVerdictLines) {
  const std::string listing = ExpectedListing(SampleBytes(128));
  for (const auto& [name, shown] : NameCases()) {
    const bool escaped = name != shown;
    const CliRun missing = Vornake({"check", name});
    EXPECT_EQ(missing.err, "vornake: " + shown + ": No such file or directory\n") << shown;
    session.WriteFile(name, listing);
    const CliRun check = Vornake({"check", name});
    EXPECT_EQ(check.out, (escaped ? "\\" : "") + shown + ": CHECKSUM CORRECT\n") << shown;
    fs::remove(Path(name));
  }
}

TEST_F(CliTest, NamesAreEscapedOnTheProgressLine) {
  for (const auto& [name, shown] : NameCases()) {
    ASSERT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string drawn;
    {
      CliProcess process(session.WorkDir(), {"tohex", "-f", "-o", "OUT.HEX", name}, {}, slave);
      close(slave);
      // Held open for writing, the FIFO paces the input until the line is drawn.
      const int fifo = open(Path(name).c_str(), O_WRONLY);
      ASSERT_GE(fifo, 0);
      const std::string piece = SampleBytes(64 * 1024);
      const double deadline = Seconds() + 20;
      char buffer[4096];
      while (drawn.find("/s") == std::string::npos && Seconds() < deadline) {
        ASSERT_EQ(write(fifo, piece.data(), piece.size()), ssize_t(piece.size()));
        usleep(20000);
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0) drawn.append(buffer, n);
      }
      close(fifo);
      const CliRun run = process.Finish();
      EXPECT_EQ(run.exit.status, 0) << run.err;
    }
    close(master);
    EXPECT_TRUE(drawn.starts_with("\r" + shown + "  ")) << shown;
    // The line's one escape sequence is its erasing.
    EXPECT_EQ(drawn.find('\x1b'), drawn.rfind("\r\x1b[K")) << shown;
    fs::remove(Path(name));
  }
}

}  // namespace
}  // namespace vornake::e2e

namespace vornake::e2e {
namespace {

std::string Warning(const std::string& name, int findings) {
  return "vornake: " + name + ": WARNING: may be mistyped (" + std::to_string(findings) +
         (findings == 1 ? " finding" : " findings") + "); see check -v\n";
}

/// A listing with every CR LF of its lines (before the end mark) replaced.
std::string Replaced(std::string listing, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = listing.find(from, at)) != std::string::npos; at += to.size()) {
    listing.replace(at, from.size(), to);
  }
  return listing;
}

/// `listing` with its checksum line set to what its bytes sum to: a typo that
/// the checksum does not catch.
std::string Sealed(std::string listing, int sum) {
  const size_t value = listing.find(";checksum ") + 10;
  const size_t end = listing.find_first_of(" \r", value);
  return listing.replace(value, end - value, std::to_string(sum));
}

TEST_F(CliTest, ListingsWithFindingsWarnWithoutVerboseAndFailUnderStrict) {
  const std::string good = ExpectedListing(SampleBytes(384));
  std::string tab = good;
  tab.insert(10, "\t");  // inside the fifth pair of line 1
  std::string letter = good;
  letter[good.find('0')] = 'O';
  struct Case {
    std::string name, listing;
    int findings;
  };
  std::vector<Case> cases = {
      // Three blanks before each CR: a pair of blanks is a 0 byte, which adds nothing to the sum.
      {"BLANKS.HEX", Replaced(good, "\r\n", "   \r\n"), 12},
      {"TAB.HEX", tab, 1},
      {"LETTER.HEX", letter, 1},
  };
  for (Case& c : cases) {
    // The checksum line made to agree with what the typo gives.
    session.WriteFile(c.name, c.listing);
    const std::string verdict = Vornake({"check", c.name}).out;
    fs::remove(Path(c.name));
    const size_t bytes = verdict.find("bytes ");
    if (bytes != std::string::npos)
      c.listing = Sealed(c.listing, std::stoi(verdict.substr(bytes + 6)));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.WriteFile(c.name, c.listing);
    const CliRun check = Vornake({"check", c.name});
    EXPECT_EQ(check.out, c.name + ": CHECKSUM CORRECT\n");
    EXPECT_EQ(check.err, Warning(c.name, c.findings));
    EXPECT_EQ(check.exit.status, 0);
    // -q keeps the warning; -v gives the findings instead.
    EXPECT_EQ(Vornake({"check", "-q", c.name}).err, Warning(c.name, c.findings));
    const CliRun verbose = Vornake({"check", "-v", c.name});
    EXPECT_EQ(verbose.err, "");
    EXPECT_NE(verbose.out.find(c.name + ":1:"), std::string::npos) << verbose.out;
    const CliRun strict = Vornake({"check", "--strict", c.name});
    EXPECT_EQ(strict.exit.status, 1);
    EXPECT_EQ(strict.err, Warning(c.name, c.findings));

    const CliRun bin = Vornake({"tobin", "-f", "-o", "OUT.COM", c.name});
    EXPECT_EQ(bin.exit.status, 0);
    EXPECT_EQ(bin.err, Warning(c.name, c.findings));
    // --strict publishes nothing: the file standing at the name stays as it was.
    session.WriteFile("OUT.COM", "old");
    const CliRun strict_bin = Vornake({"tobin", "-f", "--strict", "-o", "OUT.COM", c.name});
    EXPECT_EQ(strict_bin.exit.status, 1);
    EXPECT_EQ(strict_bin.err,
              Warning(c.name, c.findings) + "vornake: OUT.COM: not written (--strict)\n");
    EXPECT_EQ(session.ReadFile("OUT.COM"), "old");
    std::vector<std::string> left = {c.name, "OUT.COM"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Names(), left) << "no temporary file left";
    fs::remove(Path(c.name));
  }
  // A checksum that disagrees fails tobin --strict with no finding at all.
  const size_t value = good.find(";checksum ") + 10;
  const std::string wrong = Sealed(good, (std::stoi(good.substr(value)) + 1) % 2048);
  session.WriteFile("WRONG.HEX", wrong);
  const CliRun wrong_bin = Vornake({"tobin", "-f", "--strict", "-o", "OUT.COM", "WRONG.HEX"});
  EXPECT_EQ(wrong_bin.exit.status, 1);
  EXPECT_EQ(wrong_bin.err,
            Vornake({"check", "WRONG.HEX"}).out + "vornake: OUT.COM: not written (--strict)\n");
  EXPECT_EQ(session.ReadFile("OUT.COM"), "old");
  // To standard output the bytes have gone; the status says it.
  const CliRun piped = Vornake({"tobin", "--strict", "-"}, wrong);
  EXPECT_EQ(piped.exit.status, 1);
  EXPECT_EQ(piped.out.size(), 384u);
  EXPECT_EQ(piped.err.find("not written"), std::string::npos) << piped.err;
}

/// The findings that check -v's lines give: those that are no verdict and no
/// note, and those counted past the shown ones.
int FindingLines(const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    if (line.find(": CHECKSUM ") != std::string::npos ||
        line.find(" note: ") != std::string::npos || line.ends_with(" more notes")) {
      continue;
    }
    const size_t more = line.find(" more findings");
    count += more == std::string::npos ? 1 : std::stoi(line.substr(line.rfind(' ', more - 1) + 1));
  }
  return count;
}

TEST_F(CliTest, TheWarningCountsTheFindingLinesOfVerboseCheckForEveryKind) {
  for (const test_support::FindingSample& sample : test_support::FindingSamples()) {
    SCOPED_TRACE(sample.kind);
    session.WriteFile("T.HEX", sample.listing);
    // A file, read where the page cache holds it, and the same from a pipe.
    for (const bool piped : {false, true}) {
      const std::string name = piped ? "-" : "T.HEX";
      const CliRun plain = Vornake({"check", name}, piped ? sample.listing : "");
      const CliRun verbose = Vornake({"check", "-v", name}, piped ? sample.listing : "");
      const int findings = FindingLines(verbose.out);
      EXPECT_GT(findings, 0) << verbose.out;
      EXPECT_EQ(plain.err, Warning(name, findings)) << verbose.out;
      EXPECT_EQ(verbose.err, "");
    }
    fs::remove(Path("T.HEX"));
  }
}

TEST_F(CliTest, NoWarningForWhatTohexWritesOrTheReaderAccepts) {
  std::vector<std::string> names;
  for (const size_t size : {0u, 1u, 127u, 128u, 129u, 24000u, 100000u}) {
    const std::string name = "S" + std::to_string(size);
    session.WriteFile(name + ".BIN", SampleBytes(size));
    ASSERT_EQ(Vornake({"tohex", name + ".BIN"}).exit.status, 0);
    names.push_back(name + ".HEX");
  }
  // By hand: a byte-order mark, lower case, comments, empty lines, LF ends, no end mark.
  std::string listing = ExpectedListing(SampleBytes(256));
  listing.resize(listing.find('\x1a'));
  listing = Replaced(listing, "\r\n", "\n");
  for (char& c : listing) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  listing = "\xef\xbb\xbf; typed from the magazine\n\n" + listing;
  listing.insert(listing.find('\n', 40) + 1, "; page 2\n\n");
  session.WriteFile("HAND.HEX", listing);
  names.push_back("HAND.HEX");
  // Lines that end in a CR alone.
  session.WriteFile("CR.HEX", Replaced(ExpectedListing(SampleBytes(200)), "\r\n", "\r"));
  names.push_back("CR.HEX");

  std::vector<std::string> args = {"check", "--strict"};
  args.insert(args.end(), names.begin(), names.end());
  const CliRun check = Vornake(args);
  EXPECT_EQ(check.exit.status, 0) << check.out;
  EXPECT_EQ(check.err, "");
  const CliRun bin = Vornake({"tobin", "--strict", "-o", "HAND.COM", "HAND.HEX"});
  EXPECT_EQ(bin.exit.status, 0);
  EXPECT_EQ(bin.err, "");
  EXPECT_TRUE(session.ReadFile("HAND.COM") == SampleBytes(256));
}

TEST_F(CliTest, AnEmptyListingIsRefusedBeforeAnyOutputExists) {
  session.WriteFile("EMPTY.HEX", "");
  session.WriteFile("MARK.HEX",
                    "\x1a"
                    "0102\r\n;checksum 3\r\n");
  for (const std::string name : {"EMPTY.HEX", "MARK.HEX"}) {
    const CliRun bin = Vornake({"tobin", name});
    EXPECT_EQ(bin.exit.status, 2);
    EXPECT_EQ(bin.err, "vornake: " + name + ": empty; not a listing\n");
    const CliRun piped = Vornake({"tobin", "-o", "PIPED.COM", "-"}, session.ReadFile(name));
    EXPECT_EQ(piped.err, "vornake: -: empty; not a listing\n");
    const CliRun check = Vornake({"check", name});
    EXPECT_EQ(check.exit.status, 1);
    EXPECT_EQ(check.out, name + ": NO CHECKSUM LINE\n");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"EMPTY.HEX", "MARK.HEX"}));
}

}  // namespace
}  // namespace vornake::e2e

namespace vornake::e2e {
namespace {

constexpr char kChanged[] = ": changed while being read\n";

/// Reads `bytes` from `fd` (or to its end); false when it ended first.
bool ReadSome(int fd, size_t bytes) {
  char buffer[65536];
  while (bytes > 0) {
    const ssize_t n = read(fd, buffer, std::min(bytes, sizeof buffer));
    if (n <= 0) return false;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

TEST_F(CliTest, AnInputThatChangesWhileTohexReadsItFails) {
  const size_t size = size_t{32} << 20;
  const std::string bytes = SampleBytes(size);
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes = {
      {"cut short", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 1 << 20), 0); }},
      {"grown",
       [](const std::string& path) {
         std::ofstream(path, std::ios::app) << std::string(1 << 20, 'x');
       }},
      {"rewritten in place",
       [](const std::string& path) {
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(size_t{30} << 20);
         file << "changed";
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    session.WriteFile("BIG.BIN", bytes);
    // The listing goes to a pipe that this test reads: holding it still holds
    // the reader, a few MiB into the input, while the input changes.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    CliProcess process(session.WorkDir(), {"tohex", "-o", "-", "BIG.BIN"}, {}, -1, out[1]);
    close(out[1]);
    ASSERT_TRUE(ReadSome(out[0], 1 << 20));
    change(Path("BIG.BIN"));
    ReadSome(out[0], SIZE_MAX);
    close(out[0]);
    const CliRun run = process.Finish();
    EXPECT_EQ(run.exit.status, 2);
    EXPECT_EQ(run.err, std::string("vornake: BIG.BIN") + kChanged);
  }
}

/// Where process `pid` stands in a file it reads (the descriptor's offset,
/// or the offset of the window it has mapped), none when it holds none. A
/// file read at offsets keeps its descriptor's at 0: the bytes the process
/// has read stand for it.
std::optional<uint64_t> ReadPosition(pid_t pid, const std::string& name, bool mapped) {
  const std::string path = fs::canonical(name).string();
  const std::string proc = "/proc/" + std::to_string(pid);
  if (mapped) {
    std::ifstream maps(proc + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
      if (!line.ends_with(" " + path)) continue;
      std::istringstream fields(line);
      std::string range, modes, offset;
      fields >> range >> modes >> offset;
      // A listing mapped whole is read in pieces at once: it is within the
      // reading for as long as it is mapped.
      const uint64_t start = std::stoull(range, nullptr, 16);
      const uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
      if (std::stoull(offset, nullptr, 16) == 0 && end - start >= fs::file_size(path)) return 1;
      return std::stoull(offset, nullptr, 16);
    }
    return std::nullopt;
  }
  std::error_code error;
  for (const auto& fd : fs::directory_iterator(proc + "/fd", error)) {
    if (fs::read_symlink(fd.path(), error) != path) continue;
    std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
    std::string key;
    uint64_t position = 0;
    info >> key >> position;
    if (position == 0) {
      std::ifstream io(proc + "/io");
      while (io >> key && key != "rchar:") {
      }
      io >> position;
    }
    return position;
  }
  return std::nullopt;
}

bool Stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  return end != std::string::npos && text.size() > end + 2 && text[end + 2] == 'T';
}

/// Runs `args`, stops the program once it reads `input` at a place that is
/// not its last megabyte, runs `change` and lets it go on. Tries a few
/// times, since a fast machine may finish between two looks.
CliRun ChangedMidway(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input, bool mapped, const std::function<void()>& prepare,
                     const std::function<void()>& change) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    prepare();
    const uint64_t size = fs::file_size(input);
    CliProcess process(dir, args);
    bool changed = false;
    const double deadline = Seconds() + 30;
    while (!changed && Seconds() < deadline) {
      const std::optional<uint64_t> at = ReadPosition(process.pid(), input, mapped);
      if (!at || *at == 0) {
        siginfo_t info{};
        if (waitid(P_PID, process.pid(), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != 0) {
          break;  // it ended before it was caught
        }
        continue;
      }
      kill(process.pid(), SIGSTOP);
      while (!Stopped(process.pid()) && Seconds() < deadline) usleep(100);
      const std::optional<uint64_t> stopped = ReadPosition(process.pid(), input, mapped);
      if (stopped && *stopped + (1 << 20) < size) {
        change();
        changed = true;
      }
      kill(process.pid(), SIGCONT);
      if (!changed) break;
    }
    const CliRun run = process.Finish();
    if (changed) return run;
  }
  ADD_FAILURE() << "never caught the program in the middle of " << input;
  return {};
}

TEST_F(CliTest, AChangedInputPublishesNothingAndTheOtherInputsGoOn) {
  const std::string bytes = SampleBytes(size_t{96} << 20);
  session.WriteFile("OTHER.BIN", "other");
  const CliRun run = ChangedMidway(
      session.WorkDir(), {"tohex", "-f", "BIG.BIN", "OTHER.BIN"}, Path("BIG.BIN"), false,
      [&] {
        session.WriteFile("BIG.BIN", bytes);
        session.WriteFile("BIG.HEX", "old listing");
        fs::remove(Path("OTHER.HEX"));
      },
      [&] { ASSERT_EQ(truncate(Path("BIG.BIN").c_str(), 1 << 20), 0); });
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err, std::string("vornake: BIG.BIN") + kChanged);
  EXPECT_TRUE(session.ReadFile("BIG.HEX") == "old listing");
  EXPECT_TRUE(session.ReadFile("OTHER.HEX") == ExpectedListing("other"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"BIG.BIN", "BIG.HEX", "OTHER.BIN", "OTHER.HEX"}));
}

TEST_F(CliTest, AListingCutShortWhileCheckReadsItMappedFails) {
  const std::string listing = ExpectedListing(SampleBytes(size_t{48} << 20));
  session.WriteFile("OTHER.HEX", ExpectedListing("other"));
  const CliRun run = ChangedMidway(
      session.WorkDir(), {"check", "BIG.HEX", "OTHER.HEX"}, Path("BIG.HEX"), true,
      [&] { session.WriteFile("BIG.HEX", listing); },
      [&] { ASSERT_EQ(truncate(Path("BIG.HEX").c_str(), 1 << 20), 0); });
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err, std::string("vornake: BIG.HEX") + kChanged);
  EXPECT_EQ(run.out, "OTHER.HEX: CHECKSUM CORRECT\n") << "no verdict line for the changed one";
}

TEST_F(CliTest, LineSumsWrittenByTohexGiveTheSameBinaryAsTheListingWithout) {
  // More than a mapped window of check and a piece of tobin's reading.
  const std::string bytes = SampleBytes(1500000);
  session.WriteFile("IN.COM", bytes);
  EXPECT_EQ(Vornake({"tohex", "-q", "--line-sums", "-o", "S.HEX", "IN.COM"}).exit.status, 0);
  EXPECT_EQ(Vornake({"tohex", "-q", "--line", "-o", "L.HEX", "IN.COM"}).exit.status, 0);
  EXPECT_EQ(Vornake({"tohex", "-q", "-o", "P.HEX", "IN.COM"}).exit.status, 0);
  EXPECT_EQ(session.ReadFile("S.HEX"), test_support::ExpectedListingWithSums(bytes));
  EXPECT_EQ(session.ReadFile("L.HEX"), session.ReadFile("S.HEX")) << "a prefix names the option";
  for (const char* args : {"", "-v"}) {
    std::vector<std::string> check = {"check", "S.HEX"};
    if (*args) check.insert(check.begin() + 1, args);
    const CliRun run = Vornake(check);
    EXPECT_EQ(run.out, "S.HEX: CHECKSUM CORRECT\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit.status, 0);
  }
  EXPECT_EQ(Vornake({"check", "-"}, session.ReadFile("S.HEX")).out, "-: CHECKSUM CORRECT\n");
  EXPECT_EQ(Vornake({"tobin", "-q", "-o", "S.COM", "S.HEX"}).exit.status, 0);
  EXPECT_EQ(Vornake({"tobin", "-q", "-o", "P.COM", "P.HEX"}).exit.status, 0);
  EXPECT_EQ(session.ReadFile("S.COM"), Filled(bytes));
  EXPECT_EQ(session.ReadFile("P.COM"), Filled(bytes));
  EXPECT_EQ(Vornake({"tobin", "-"}, session.ReadFile("S.HEX")).out, Filled(bytes));
  // Only tohex takes it.
  EXPECT_EQ(Vornake({"check", "--line-sums", "S.HEX"}).exit.status, 2);
}

TEST_F(CliTest, ALargeListingWithSumsIsCheckedInPiecesAsInOneReading) {
  // Large enough to be read in pieces over the cores: a slip in a line far
  // inside is found at its line, with or without -v, and its checksum sealed.
  const std::string bytes = SampleBytes(6 << 20);
  std::string listing = test_support::ExpectedListingWithSums(bytes);
  const size_t group = 8 * 66 + 47, at = 20000 * group + 3 * 66 + 9;  // line 180004, column 10
  listing[at] = listing[at] == '0' ? '1' : '0';
  session.WriteFile("BIG.HEX", listing);
  const std::string verdict = Vornake({"check", "BIG.HEX"}).out;
  session.WriteFile("BIG.HEX",
                    Sealed(listing, std::stoi(verdict.substr(verdict.find("bytes ") + 6))));
  const CliRun check = Vornake({"check", "BIG.HEX"});
  EXPECT_EQ(check.out, "BIG.HEX: CHECKSUM CORRECT\n");
  EXPECT_EQ(check.err, Warning("BIG.HEX", 1));
  EXPECT_EQ(check.exit.status, 1);
  const CliRun verbose = Vornake({"check", "-v", "BIG.HEX"});
  EXPECT_NE(verbose.out.find("\nBIG.HEX:180004: the line's sum is "), std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("\nBIG.HEX:180004:10: note: with '"), std::string::npos)
      << verbose.out;
  EXPECT_EQ(verbose.exit.status, 1);
}

TEST_F(CliTest, ALineSumThatDisagreesFailsTheListingAlsoWhereTheChecksumAgrees) {
  // 128 bytes: four lines and their sums line (line 5), the checksum line 7.
  const std::string good = test_support::ExpectedListingWithSums(SampleBytes(128));
  const size_t sums = good.find(";sums ");
  const std::string second_sum = good.substr(sums + 11, 4);
  const auto digit_at = [&](size_t at) { return std::stoi(good.substr(at, 1), nullptr, 16); };
  // Two slips that cancel in the checksum: a second digit one up in line 1,
  // one down in line 3.
  size_t up = 1, down = 2 * 66 + 1;
  while (digit_at(up) == 15) up += 2;
  while (digit_at(down) == 0) down += 2;
  std::string cancel = good;
  cancel[up] = "0123456789ABCDEF"[digit_at(up) + 1];
  cancel[down] = "0123456789ABCDEF"[digit_at(down) - 1];
  std::string mistyped = good;
  mistyped[sums + 12] = mistyped[sums + 12] == '0' ? '1' : '0';
  const std::string typed_sum = mistyped.substr(sums + 11, 4);
  std::string twice = good;
  twice.insert(66, good.substr(66, 66));
  std::string missing = good;
  missing.erase(66, 66);
  struct Case {
    std::string name, listing;
    std::vector<std::string> lines;  // among those of check -v
  };
  const Case cases[] = {
      {"MISTYPED.HEX",
       mistyped,
       {"MISTYPED.HEX:2: the line's sum is " + typed_sum + "; its digits give " + second_sum,
        "MISTYPED.HEX:5: note: the sums line may be mistyped"}},
      {"CANCEL.HEX",
       cancel,
       {"CANCEL.HEX:1:" + std::to_string(up + 1) + ": note: with '" + good[up] + "' for '" +
            cancel[up] + "' the line's sum agrees",
        "CANCEL.HEX:3:" + std::to_string(down - 2 * 66 + 1) + ": note: with '" + good[down] +
            "' for '" + cancel[down] + "' the line's sum agrees"}},
      {"TWICE.HEX",
       twice,
       {"TWICE.HEX:6: 4 sums for 5 lines: a line is missing or one too many",
        "TWICE.HEX:3: note: without this line every sum of its group agrees"}},
      {"MISSING.HEX",
       missing,
       {"MISSING.HEX:4: 4 sums for 3 lines: a line is missing or one too many",
        "MISSING.HEX:2: note: with a line put back before this one (its sum " + second_sum +
            ") every sum of its group agrees"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checksum line made to agree: the sums alone find the slip.
    session.WriteFile(c.name, c.listing);
    const std::string verdict = Vornake({"check", c.name}).out;
    if (verdict.find("bytes ") != std::string::npos) {
      session.WriteFile(c.name,
                        Sealed(c.listing, std::stoi(verdict.substr(verdict.find("bytes ") + 6))));
    }
    const CliRun check = Vornake({"check", c.name});
    EXPECT_EQ(check.out, c.name + ": CHECKSUM CORRECT\n");
    EXPECT_EQ(check.exit.status, 1);
    const CliRun verbose = Vornake({"check", "-v", c.name});
    EXPECT_EQ(verbose.exit.status, 1);
    EXPECT_TRUE(verbose.out.starts_with(c.name + ": CHECKSUM CORRECT\n")) << verbose.out;
    for (const std::string& line : c.lines) {
      EXPECT_NE(verbose.out.find(line + "\n"), std::string::npos) << line << "\n" << verbose.out;
    }
    EXPECT_EQ(check.err, Warning(c.name, FindingLines(verbose.out)));
    // tobin writes the file and fails, the warning its only line; with
    // --strict it writes nothing.
    const CliRun bin = Vornake({"tobin", "-f", "-o", "OUT.COM", c.name});
    EXPECT_EQ(bin.exit.status, 1);
    EXPECT_EQ(bin.err, check.err);
    session.WriteFile("OUT.COM", "old");
    EXPECT_EQ(Vornake({"tobin", "-f", "--strict", "-o", "OUT.COM", c.name}).exit.status, 1);
    EXPECT_EQ(session.ReadFile("OUT.COM"), "old");
    EXPECT_EQ(Vornake({"tobin", "--strict", "-o", "NEW.COM", c.name}).exit.status, 1);
    EXPECT_FALSE(fs::exists(Path("NEW.COM")));
    fs::remove(Path(c.name));
  }
}

}  // namespace
}  // namespace vornake::e2e
