// The two conversions and their file dialog, run in the real program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "job_fixture.h"

namespace vornake::e2e {
namespace {

using namespace std::string_literals;

// Drives both conversions by typing at the program's menu, then checks the files they write along
// with the text and bells of the screen. The answers have a fixed order: menu option, input name,
// output name, then a key that leaves the closing notice for the title. Between answers the code
// waits for the next question, because the checks read the screen as it stands at that moment.
// BinaryToHex, HexToBinary and BackToTitle bundle this path for runs meant to succeed; tests of
// refusals, quitting and default names type the answers themselves.
class ConversionsTest : public JobTest {
 protected:
  void SetUp() override { StartAtMenu(); }

  /// Menu option 2 on `input`, the default output name accepted.
  void BinaryToHex(const std::string& input, const std::string& output, double seconds = 10) {
    // The helper returns void because gtest's ASSERT_ macros leave a function with a plain return;
    // a failure is recorded by gtest, not handed back.
    Type("2\r");
    ASSERT_TRUE(AtInputQuestion());
    Type(input + "\r");
    ASSERT_TRUE(AtOutputQuestion(output));
    Type("\r");
    // The caller's limit applies to the conversion itself; SizesBothWays raises it to 60 because
    // its largest input has 5000000 bytes.
    ASSERT_TRUE(AtNotice(output, seconds));
  }
  /// Menu option 1 from `input` to the typed name `output`.
  void HexToBinary(const std::string& input, const std::string& default_name,
                   const std::string& output, double seconds = 10) {
    Type("1\r");
    ASSERT_TRUE(AtInputQuestion());
    Type(input + "\r");
    ASSERT_TRUE(AtOutputQuestion(default_name));
    // The default is only checked, then replaced by the typed name, so converting back need not
    // overwrite the file the listing came from.
    Type(output + "\r");
    ASSERT_TRUE(AtNotice(output, seconds));
  }
  void BackToTitle() {
    Type("x");
    ASSERT_TRUE(AtTitle());
  }
};

TEST_F(ConversionsTest, ThousandBytesToHexAndBack) {
  const std::string bytes = SampleBytes(1000);
  session.WriteFile("PROG.COM", bytes);
  BinaryToHex("PROG.COM", "PROG.HEX");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files in full when they differ.
  EXPECT_TRUE(session.ReadFile("PROG.HEX") == ExpectedListing(bytes));
  // 1000 bytes take 2000 hex digits; the other 176 characters are everything else in the listing.
  EXPECT_EQ(session.ReadFile("PROG.HEX").size(), 2176u);
  ExpectCells(13, 29, " CONVERT BINARY TO HEX ", 0, 7);
  // The sum is computed from the test's own bytes, not read out of the listing, so a wrong sum in
  // the file cannot confirm itself.
  const std::string report = "CHECKSUM" + Formatted(ChecksumOf(bytes)) + "ADDED TO OUTPUT FILE.";
  ExpectCells(20, 22, report, 7, 0);
  EXPECT_TRUE(Blank(session.RowText(19)));
  ExpectCells(22, 31, " PROG.HEX CREATED ", 0, 7);
  BackToTitle();

  HexToBinary("PROG.HEX", "PROG.COM", "BACK.COM");
  EXPECT_TRUE(session.ReadFile("BACK.COM") == Filled(bytes));
  ExpectCells(13, 29, " CONVERT HEX TO BINARY ", 0, 7);
  EXPECT_EQ(session.TextAt(20, 13, 18), "AHA ! A CHECKSUM !");
  const std::string sum = Formatted(ChecksumOf(bytes));
  // The same formatted sum must stand twice in a row from column 35.
  EXPECT_EQ(session.TextAt(20, 35, static_cast<int>(2 * sum.size())), sum + sum);
  EXPECT_EQ(session.TextAt(20, 50, 18), " CHECKSUM CORRECT.");
  BackToTitle();
  // The way back wrote BACK.COM, so the source must still hold its 1000 bytes.
  EXPECT_EQ(session.ReadFile("PROG.COM"), bytes);
}

TEST_F(ConversionsTest, AListingWithLineSumsConvertsAsItsCommentLinesAllow) {
  // The sums lines are comment lines: the same binary, and row 20 the
  // verdict of the last comment line, the checksum's.
  const std::string bytes = SampleBytes(30000);
  session.WriteFile("SUMS.HEX", test_support::ExpectedListingWithSums(bytes));
  HexToBinary("SUMS.HEX", "SUMS.COM", "SUMS.COM");
  EXPECT_TRUE(session.ReadFile("SUMS.COM") == Filled(bytes));
  EXPECT_EQ(session.TextAt(20, 13, 18), "AHA ! A CHECKSUM !");
  const std::string sum = Formatted(ChecksumOf(Filled(bytes)));
  EXPECT_EQ(session.TextAt(20, 35, static_cast<int>(2 * sum.size())), sum + sum);
  EXPECT_EQ(session.TextAt(20, 50, 18), " CHECKSUM CORRECT.");
  BackToTitle();
}

// Each pass reuses the names of the one before, so the outputs must replace existing files
// completely. With size 0 the listing still has content: it converts back, whereas the zero-length
// EMPTY.HEX of the next test is refused.
TEST_F(ConversionsTest, SizesBothWays) {
  const std::vector<size_t> sizes = {0, 24000, 24001, 65408, 5000000};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = SampleBytes(size);
    session.WriteFile("IN.COM", bytes);
    BinaryToHex("IN.COM", "IN.HEX", 60);
    EXPECT_TRUE(session.ReadFile("IN.HEX") == ExpectedListing(bytes));
    BackToTitle();
    HexToBinary("IN.HEX", "IN.COM", "OUT.COM", 60);
    EXPECT_TRUE(session.ReadFile("OUT.COM") == Filled(bytes));
    EXPECT_EQ(session.TextAt(20, 50, 18), " CHECKSUM CORRECT.");
    BackToTitle();
  }
}

TEST_F(ConversionsTest, MissingInputAndEmptyListingAreNotFound) {
  session.WriteFile("EMPTY.HEX", "");
  session.WriteFile("GOOD.HEX", "4D5A\r\n");
  Type("1\r");
  ASSERT_TRUE(AtInputQuestion());
  for (const char* name : {"NOPE.HEX", "EMPTY.HEX"}) {
    SCOPED_TRACE(name);
    // The bell count runs on through the session, so it is taken before typing and exactly one
    // more is expected.
    const int bells = session.BellCount();
    Type(std::string(name) + "\r");
    // The message of the first name stays until the next answer: the bell
    // tells that this one was refused.
    ASSERT_TRUE(session.WaitFor([&] { return session.BellCount() == bells + 1; }));
    ASSERT_TRUE(AtInputQuestion());
    EXPECT_EQ(session.TextAt(17, 13, 47), kNotFound);
  }
  // The next name clears the message and goes on.
  Type("GOOD.HEX\r");
  // The listing starts with 4D5A, which makes the default extension EXE instead of COM.
  ASSERT_TRUE(AtOutputQuestion("GOOD.EXE"));
  Type("$\r");
  ASSERT_TRUE(AtTitle());
  // Quitting at the output question must leave no file behind, not even an empty one.
  EXPECT_FALSE(session.FileExists("GOOD.EXE"));
}

TEST_F(ConversionsTest, QuitAnswersAtBothQuestions) {
  session.WriteFile("PROG.COM", "abc");
  struct Case {
    std::string option;
    std::vector<std::string> answers;
  };
  // Both spellings, $ and <$>, are tried at both questions. The last case gives option 1 a file
  // holding "abc", which still reaches the output question.
  const std::vector<Case> cases = {
      {"1", {"$"}}, {"2", {"<$>"}}, {"2", {"PROG.COM", "$"}}, {"1", {"PROG.COM", "<$>"}}};
  for (const Case& c : cases) {
    Type(c.option + "\r");
    ASSERT_TRUE(AtInputQuestion());
    Type(c.answers[0] + "\r");
    if (c.answers.size() > 1) {
      // Only the question's text is awaited, as the default name offered with it does not matter
      // here.
      ASSERT_TRUE(
          session.WaitFor([&] { return session.TextAt(17, 13, 22) == "NAME FOR OUTPUT FILE ?"; }));
      Type(c.answers[1] + "\r");
    }
    ASSERT_TRUE(AtTitle());
  }
  // Quitting is a regular answer, so it rings no bell.
  EXPECT_EQ(session.BellCount(), 0);
  EXPECT_FALSE(session.FileExists("PROG.HEX"));
  EXPECT_FALSE(session.FileExists("PROG.EXE"));
}

// The default drops the last three characters of the input name, wherever the dot is, and adds the
// new extension. PROG.H becomes PRO and then PROCOM or PROHEX; ABC leaves nothing, so the default
// is just HEX. LOW.HEX shows that lower-case 4d5a does not select EXE.
TEST_F(ConversionsTest, DefaultNamesCountCharacters) {
  session.WriteFile("PROG.H", "00\r\n");
  session.WriteFile("EXE.HEX", "4D5A9000\r\n");
  session.WriteFile("LOW.HEX", "4d5a9000\r\n");
  session.WriteFile("ABC", "abc");
  struct Case {
    const char* option;
    const char* input;
    const char* default_name;
  };
  for (const Case& c :
       {Case{"1", "PROG.H", "PROCOM"}, Case{"1", "EXE.HEX", "EXE.EXE"},
        Case{"1", "LOW.HEX", "LOW.COM"}, Case{"2", "ABC", "HEX"}, Case{"2", "PROG.H", "PROHEX"}}) {
    SCOPED_TRACE(c.input);
    Type(std::string(c.option) + "\r");
    ASSERT_TRUE(AtInputQuestion());
    Type(std::string(c.input) + "\r");
    ASSERT_TRUE(AtOutputQuestion(c.default_name));
    Type("$\r");
    ASSERT_TRUE(AtTitle());
  }
}

TEST_F(ConversionsTest, OutputThatIsTheInputIsRefused) {
  // The checksum line agrees with the data: 4D, 5A, 90 and 00 are 77 + 90 + 144 + 0 = 311.
  const std::string listing = "4D5A9000\r\n\r\n;checksum 311 \r\n\x1a";
  session.WriteFile("PROG.HEX", listing);
  // A hard link gives the same file a second, unrelated name, so comparing names alone would not
  // detect that LINK.BIN is the input.
  ASSERT_EQ(
      ::link((session.WorkDir() + "/PROG.HEX").c_str(), (session.WorkDir() + "/LINK.BIN").c_str()),
      0);
  Type("1\r");
  ASSERT_TRUE(AtInputQuestion());
  Type("PROG.HEX\r");
  ASSERT_TRUE(AtOutputQuestion("PROG.EXE"));
  for (const char* answer : {"PROG.HEX", "prog.hex", "LINK.BIN"}) {
    SCOPED_TRACE(answer);
    const int bells = session.BellCount();
    Type(std::string(answer) + "\r");
    ASSERT_TRUE(session.WaitFor([&] { return session.BellCount() == bells + 1; }));
    ASSERT_TRUE(AtOutputQuestion("PROG.EXE"));
    EXPECT_EQ(session.TextAt(19, 13, 55), kNotValid);
    // Read after each refusal, because opening the output for writing before the check would
    // already have emptied the input.
    EXPECT_EQ(session.ReadFile("PROG.HEX"), listing);
  }
  // The default then works, and the message goes.
  Type("\r");
  ASSERT_TRUE(AtNotice("PROG.EXE"));
  EXPECT_TRUE(Blank(session.TextAt(19, 13, 55)));
  // The zero byte is appended as a character, giving a string of four bytes.
  EXPECT_EQ(session.ReadFile("PROG.EXE"), Filled("\x4d\x5a\x90"s + '\0'));
  EXPECT_EQ(session.ReadFile("PROG.HEX"), listing);
  BackToTitle();
}

TEST_F(ConversionsTest, OutputNameThatIsASymbolicLinkIsRefusedAndItsTargetUntouched) {
  // A folder outside the working directory, which no typed name reaches.
  std::string outside = session.WorkDir() + "-outside-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so from here on the string holds the real folder name.
  ASSERT_NE(mkdtemp(outside.data()), nullptr);
  struct Cleanup {
    std::string path;
    // A destructor does the removal so that it also happens when a failed ASSERT_ leaves the test
    // early.
    ~Cleanup() { std::filesystem::remove_all(path); }
  } cleanup{outside};
  session.WriteFile("PROG.COM", SampleBytes(300));
  std::filesystem::create_directory(session.WorkDir() + "/A");
  std::ofstream(outside + "/TARGET.HEX") << "keep";
  std::ofstream(outside + "/CASE.HEX") << "keep";
  const struct {
    const char* link;  ///< in drive A:'s folder
    const char* target;
    const char* typed;
  } kCases[] = {
      {"EXT.HEX", "TARGET.HEX", "A:EXT.HEX"},
      {"NEW.HEX", "NEW.HEX", "A:NEW.HEX"},     // dangling: would create a file outside
      {"case.hex", "CASE.HEX", "A:CASE.HEX"},  // found by the match of another case
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(
        ::symlink((outside + "/" + c.target).c_str(), (session.WorkDir() + "/A/" + c.link).c_str()),
        0);
  }
  Type("2\r");
  ASSERT_TRUE(AtInputQuestion());
  Type("PROG.COM\r");
  ASSERT_TRUE(AtOutputQuestion("PROG.HEX"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    const int bells = session.BellCount();
    Type(std::string(c.typed) + "\r");
    ASSERT_TRUE(session.WaitFor([&] { return session.BellCount() == bells + 1; }));
    ASSERT_TRUE(AtOutputQuestion("PROG.HEX"));
    EXPECT_EQ(session.TextAt(19, 13, 55), kNotValid);
  }
  // "keep" is the content of the link's target, so finding it shows nothing was written through
  // the link.
  EXPECT_EQ(session.ReadFile("A/EXT.HEX"), "keep");
  EXPECT_EQ(session.ReadFile("A/case.hex"), "keep");
  EXPECT_FALSE(std::filesystem::exists(outside + "/NEW.HEX"));
  // is_symlink looks at the link itself, so this also rules out that it was replaced by a regular
  // file.
  EXPECT_TRUE(std::filesystem::is_symlink(session.WorkDir() + "/A/NEW.HEX"));
  // Reading through a link is allowed.
  Type("$\r");
  ASSERT_TRUE(AtTitle());
  // The relative target resolves in the link's own folder, so LINK.COM leads to PROG.COM there.
  // The default name offered next comes from the link's name, not from its target's.
  ASSERT_EQ(::symlink("PROG.COM", (session.WorkDir() + "/LINK.COM").c_str()), 0);
  Type("2\r");
  ASSERT_TRUE(AtInputQuestion());
  Type("LINK.COM\r");
  ASSERT_TRUE(AtOutputQuestion("LINK.HEX"));
  Type("\r");
  ASSERT_TRUE(AtNotice("LINK.HEX"));
  EXPECT_TRUE(session.ReadFile("LINK.HEX") == ExpectedListing(SampleBytes(300)));
}

// Two characters are one fewer than the three that the default name drops;
// DefaultNamesCountCharacters covers the shortest name that still works.
TEST_F(ConversionsTest, TwoCharacterInputShowsNothingAndAKeyBringsTheTitle) {
  session.WriteFile("AB", "abc");
  Type("2\r");
  ASSERT_TRUE(AtInputQuestion());
  Type("AB\r");
  // Nothing more is drawn (a hidden cursor is not moved on the terminal).
  ASSERT_TRUE(session.WaitFor(
      [&] { return !session.CursorVisible() && session.TextAt(15, 59, 2) == "AB"; }));
  for (int row = 16; row <= 25; ++row) EXPECT_TRUE(Blank(session.RowText(row))) << row;
  // The key comes after the Enter, so it is the trap's: a key typed at the
  // menu instead would stand after its prompt.
  BackToTitle();
  EXPECT_EQ(session.BellCount(), 0);
}

TEST_F(ConversionsTest, EchoOfTheDefaultOnRow17Or18) {
  // Eight characters at most before the dot; the extension may be long.
  const std::string fits = "PROG.XXXXXXXXXXXX";    // default of 17 characters
  const std::string wraps = "PROG.XXXXXXXXXXXXX";  // 18
  session.WriteFile(fits, "abc");
  session.WriteFile(wraps, "abc");
  struct Case {
    std::string input;
    int row;
    int column;
  };
  // From column 64 a name of 17 characters ends exactly in column 80. One of 18 would need column
  // 81, so it is shown whole from column 1 of row 18.
  for (const Case& c : {Case{fits, 17, 64}, Case{wraps, 18, 1}}) {
    SCOPED_TRACE(c.input);
    // Three characters go and three come, so the default is as long as the input name.
    const std::string default_name = c.input.substr(0, c.input.size() - 3) + "HEX";
    Type("2\r");
    ASSERT_TRUE(AtInputQuestion());
    Type(c.input + "\r");
    ASSERT_TRUE(AtOutputQuestion(default_name));
    Type("\r");
    ASSERT_TRUE(AtNotice(default_name));
    EXPECT_EQ(session.TextAt(c.row, c.column, static_cast<int>(default_name.size())), default_name);
    EXPECT_TRUE(session.ReadFile(default_name) == ExpectedListing("abc"));
    BackToTitle();
  }
}

}  // namespace
}  // namespace vornake::e2e
