/*
 * Runs the file dialog against scripted keys, an in-memory disk and a fake screen, then checks
 * rows, beeps, slots and the names left in the state. Each scripted answer ends in \r. When the
 * keys run out at a question, FakeKeys::Exhausted leaves the dialog, because ReadLine stands
 * outside its try blocks, and the test examines the screen as that question left it. Tests that go
 * through a table build a new fixture for each case, so beeps, files and rows do not carry over.
 */
#include "jobs/select_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/convert_fixture.h"

namespace vornake {
namespace {

using testing::ConvertFixture;
using testing::FakeKeys;
using namespace std::string_literals;

constexpr const char* kInputQuestion = "NAME OF FILE TO CONVERT ? (INCLUDE EXTENSION) ";
constexpr const char* kNotFound = "FILE NOT FOUND. TRY AGAIN ! ENTER A <$> TO QUIT";
constexpr const char* kNotValid = "NOT A VALID FILE NAME. TRY AGAIN ! ENTER A <$> TO QUIT.";

std::string OutputQuestion(const std::string& default_name) {
  // 32 characters, the default and two more: with PROG.HEX that is 42, so typing starts at column
  // 13 + 42 = 55.
  return "NAME FOR OUTPUT FILE ? (DEFAULT=" + default_name + ") ";
}

/// A dialog row as Row() gives it: from column 13, trailing blanks cut.
std::string DialogRow(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return std::string(12, ' ') + text;
}

class SelectFilesTest : public ::testing::Test {
 protected:
  std::optional<ConversionFiles> Select(ConversionMode mode) {
    state.mode = mode;
    return SelectFiles(f.context, state);
  }
  /// Runs the dialog until the scripted keys run out at a question.
  void SelectUntilKeysRunOut(ConversionMode mode) {
    // SelectFiles loops until it has files or a quit answer, so running out of keys is the way to
    // stop it at a question.
    EXPECT_THROW(Select(mode), FakeKeys::Exhausted);
  }

  ConvertFixture f;
  ConversionState state;
};

TEST_F(SelectFilesTest, MissingInputBeepsShowsRow17MessageAndAsksAgain) {
  f.keys.Type("NOPE.COM\r");
  SelectUntilKeysRunOut(ConversionMode::BinaryToHex);
  EXPECT_EQ(f.Beeps(), 1);
  // Row 17 is cleared between the answer and the check, so the message written by the failure
  // outlasts the repeated question on row 15.
  EXPECT_EQ(f.Row(17), std::string(12, ' ') + kNotFound);
  // The question again, its old answer cleared, the cursor where one types.
  EXPECT_EQ(f.Row(15), DialogRow(kInputQuestion));
  EXPECT_EQ(f.screen.CursorRow(), 15);
  // The question has 46 characters from column 13, and 13 + 46 = 59.
  EXPECT_EQ(f.screen.CursorColumn(), 59);
  EXPECT_FALSE(f.AnyFileOpen());
}

TEST_F(SelectFilesTest, NextAnswerClearsRow17AndAnExistingNameGoesOn) {
  f.fs.AddFile("PROG.COM", "abc");
  f.keys.Type("NOPE.COM\rPROG.COM\r");
  SelectUntilKeysRunOut(ConversionMode::BinaryToHex);
  // The refusal has 47 characters and this question 42, so a row not cleared would still end in
  // QUIT.
  EXPECT_EQ(f.Row(17), DialogRow(OutputQuestion("PROG.HEX")));
  EXPECT_EQ(f.Beeps(), 1);
}

struct QuitCase {
  std::string keys;
  bool quits;
};

TEST_F(SelectFilesTest, QuitAnswersAreComparedWhole) {
  const std::vector<QuitCase> cases = {
      {"$\r", true},
      {"<$>\r", true},
      {"PROG.COM\r$\r", true},
      {"PROG.COM\r<$>\r", true},
      {" $\r", false},
      {"$ \r", false},
      {"<$\r", false},
      // A quit answer after a refused output name still quits.
      {"PROG.COM\rPROG.COM\r$\r", true},
  };
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.keys);
    ConvertFixture fixture;
    fixture.fs.AddFile("PROG.COM", "abc");
    fixture.keys.Type(c.keys);
    ConversionState s;
    s.mode = ConversionMode::BinaryToHex;
    if (c.quits) {
      EXPECT_FALSE(SelectFiles(fixture.context, s).has_value());
      // Slot 1 is closed after the input check, so quitting at the output question leaves nothing
      // open either.
      EXPECT_FALSE(fixture.AnyFileOpen());
      // No key may be left over: the quit has to come from the last answer, not from an earlier
      // one.
      EXPECT_TRUE(fixture.keys.keys.empty());
    } else {
      // Taken as a file name that does not exist.
      EXPECT_THROW(SelectFiles(fixture.context, s), FakeKeys::Exhausted);
      EXPECT_EQ(fixture.Row(17), std::string(12, ' ') + kNotFound);
    }
  }
}

struct DefaultCase {
  ConversionMode mode;
  std::string input_name;
  // Matters only in HexToBinary mode; for BinaryToHex the extension is HEX whatever the file
  // holds.
  std::string contents;
  std::string default_name;
};

TEST_F(SelectFilesTest, DefaultNameCountsCharactersAndTheFirstLineDecides) {
  const auto hex = ConversionMode::HexToBinary;
  const auto bin = ConversionMode::BinaryToHex;
  // The extension replaces exactly three characters, dot or not: PROG.H becomes PRO and then
  // PROEXE, and ABC leaves nothing before HEX. A listing gives EXE if its first line starts with
  // 4D5A in capitals; 4d5a, a short 4D5 or an empty first line give COM, even when 4D5A follows on
  // the second. Byte order marks do not count as part of the line.
  const std::vector<DefaultCase> cases = {
      {bin, "PROG.COM", "\x1a\r\n", "PROG.HEX"},
      {bin, "EMPTY.COM", "", "EMPTY.HEX"},
      {bin, "ABC", "x", "HEX"},
      {hex, "PROG.HEX", "4D5A900003\r\n00\r\n", "PROG.EXE"},
      {hex, "PROG.HEX", "4D5A", "PROG.EXE"},
      {hex, "PROG.HEX", "4d5a900003\r\n", "PROG.COM"},
      {hex, "PROG.HEX", "4D5\r\n4D5A\r\n", "PROG.COM"},
      {hex, "PROG.HEX", "\r\n4D5A\r\n", "PROG.COM"},
      {hex, "PROG.HEX", "4D5\n4D5A\n", "PROG.COM"},
      {hex, "PROG.HEX", "4D5\r4D5A\r", "PROG.COM"},
      {hex, "PROG.HEX",
       "\xef\xbb\xbf"
       "4D5A9000\n",
       "PROG.EXE"},
      {hex, "PROG.HEX",
       "\xfe\xff\0"
       "4\0"
       "D\0"
       "5\0"
       "A"s,
       "PROG.EXE"},
      {hex, "PROG.HEX",
       "\0"
       "4D\0"
       "5A\r\n"s,
       "PROG.EXE"},  // NULs are dropped
      {hex, "PROG.H", "4D5A\r\n", "PROEXE"},
      {hex, "PROG.H", "00\r\n", "PROCOM"},
      {bin, "PROG.H", "", "PROHEX"},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.input_name + " " + c.contents);
    ConvertFixture fixture;
    fixture.fs.AddFile(c.input_name, c.contents);
    // The first \r ends the input name, the second is an empty answer that accepts the default.
    fixture.keys.Type(c.input_name + "\r\r");
    ConversionState s;
    s.mode = c.mode;
    const std::optional<ConversionFiles> files = SelectFiles(fixture.context, s);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(fixture.At(17, 13, 34 + c.default_name.size()), OutputQuestion(c.default_name));
    // The accepted default stands where an answer would have been typed.
    EXPECT_EQ(fixture.At(17, 47 + c.default_name.size(), c.default_name.size()), c.default_name);
    EXPECT_EQ(s.input_name, c.input_name);
    EXPECT_EQ(s.output_name, c.default_name);
    EXPECT_EQ(fixture.Beeps(), 0);
    EXPECT_TRUE(fixture.slots.IsOpen(1));
    EXPECT_TRUE(fixture.slots.IsOpen(2));
    const bool to_binary = c.mode == hex;
    EXPECT_EQ(std::holds_alternative<HexToBinaryFiles>(*files), to_binary);
    fixture.slots.CloseAllFiles();
    EXPECT_TRUE(fixture.fs.Exists(c.default_name));
    EXPECT_EQ(fixture.fs.Contents(c.input_name), c.contents);
  }
}

TEST_F(SelectFilesTest, TypedOutputNameIsTakenAsTyped) {
  f.fs.AddFile("PROG.COM", "abc");
  f.keys.Type("PROG.COM\rout.hex\r");
  ASSERT_TRUE(Select(ConversionMode::BinaryToHex).has_value());
  EXPECT_EQ(state.output_name, "out.hex");
  // Nothing is echoed after a typed answer.
  EXPECT_EQ(f.Row(17), DialogRow(OutputQuestion("PROG.HEX") + "out.hex"));
}

TEST_F(SelectFilesTest, EmptyListingIsReportedAsNotFoundAndAGoodNameFollows) {
  // The \x1a ends the text at once, so the 4D5A behind it is not seen and both listings lack a
  // first line.
  for (const std::string contents : {"",
                                     "\x1a"
                                     "4D5A\r\n"}) {
    SCOPED_TRACE(contents.size());
    ConvertFixture fixture;
    fixture.fs.AddFile("EMPTY.HEX", contents);
    fixture.fs.AddFile("GOOD.HEX", "4D5A\r\n");
    fixture.keys.Type("EMPTY.HEX\r");
    ConversionState s;
    s.mode = ConversionMode::HexToBinary;
    EXPECT_THROW(SelectFiles(fixture.context, s), FakeKeys::Exhausted);
    EXPECT_EQ(fixture.Row(17), std::string(12, ' ') + kNotFound);
    EXPECT_EQ(fixture.Beeps(), 1);
    // CheckInput had slot 1 open when the first line proved missing, and SelectFiles skips its own
    // Close(1) on that path; the failure handling has to free the slot.
    EXPECT_FALSE(fixture.AnyFileOpen());

    fixture.keys.Type("GOOD.HEX\r\r");
    ASSERT_TRUE(SelectFiles(fixture.context, s).has_value());
    EXPECT_EQ(s.output_name, "GOOD.EXE");
    EXPECT_EQ(fixture.Beeps(), 1);
  }
}

struct SameFileCase {
  ConversionMode mode;
  std::string input_name;
  std::string output_answer;
  bool hard_link;
};

// Sameness is decided by the file, not by the spelling: another letter case and a hard link are
// refused too.
TEST_F(SelectFilesTest, OutputThatIsTheInputIsRefusedAndTheInputKept) {
  const auto hex = ConversionMode::HexToBinary;
  const auto bin = ConversionMode::BinaryToHex;
  const std::vector<SameFileCase> cases = {
      {bin, "PROG.COM", "PROG.COM", false}, {bin, "PROG.COM", "prog.com", false},
      {bin, "PROG.COM", "LINK.HEX", true},  {hex, "PROG.HEX", "PROG.HEX", false},
      {hex, "PROG.HEX", "Prog.Hex", false}, {hex, "PROG.HEX", "LINK.COM", true},
  };
  const std::string contents = "4D5A9000\r\n\r\n;checksum 311 \r\n\x1a";
  for (const SameFileCase& c : cases) {
    SCOPED_TRACE(c.input_name + " -> " + c.output_answer);
    ConvertFixture fixture;
    fixture.fs.AddFile(c.input_name, contents);
    if (c.hard_link) fixture.fs.AddHardLink(c.input_name, c.output_answer);
    fixture.keys.Type(c.input_name + "\r" + c.output_answer + "\r");
    ConversionState s;
    s.mode = c.mode;
    EXPECT_THROW(SelectFiles(fixture.context, s), FakeKeys::Exhausted);
    EXPECT_EQ(fixture.Row(19), std::string(12, ' ') + kNotValid);
    EXPECT_EQ(fixture.Beeps(), 1);
    // OpenConversionFiles opens the input before it creates the output, so slot 1 was open when
    // the refusal came.
    EXPECT_FALSE(fixture.AnyFileOpen());
    EXPECT_EQ(fixture.fs.Contents(c.input_name), contents);
    // The output question again, with the same default.
    const std::string default_name = c.mode == hex ? "PROG.EXE" : "PROG.HEX";
    EXPECT_EQ(fixture.Row(17), DialogRow(OutputQuestion(default_name)));
  }
}

TEST_F(SelectFilesTest, AfterARefusedOutputTheDefaultOpensWithoutReadingTheInputAgain) {
  f.fs.AddFile("PROG.HEX", "4D5A\r\n");
  // Three answers: the input name, the same name as output, then the default. The dialog goes back
  // to the output question alone and still holds the extension EXE, so no key is needed for row
  // 15.
  f.keys.Type("PROG.HEX\rPROG.HEX\r\r");
  ASSERT_TRUE(Select(ConversionMode::HexToBinary).has_value());
  EXPECT_EQ(state.output_name, "PROG.EXE");
  EXPECT_EQ(f.Row(19), "");
  EXPECT_EQ(f.Beeps(), 1);
  EXPECT_TRUE(f.slots.IsOpen(1));
  EXPECT_TRUE(f.slots.IsOpen(2));
}

TEST_F(SelectFilesTest, OutputThatCannotBeCreatedIsRefused) {
  f.fs.AddFile("PROG.COM", "abc");
  f.fs.SetDirectoryFull(true);
  f.keys.Type("PROG.COM\r\r");
  SelectUntilKeysRunOut(ConversionMode::BinaryToHex);
  EXPECT_EQ(f.Row(19), std::string(12, ' ') + kNotValid);
  EXPECT_FALSE(f.AnyFileOpen());
}

TEST_F(SelectFilesTest, InputNameShorterThanThreeCharactersThrowsCode5) {
  f.fs.AddFile("AB", "abc");
  f.keys.Type("AB\r");
  try {
    // The input check passes; DefaultOutputName then throws outside the try blocks, so the trap
    // sees nothing and the dialog does not ask again.
    Select(ConversionMode::BinaryToHex);
    FAIL() << "no failure";
  } catch (const ProgramError& error) {
    EXPECT_EQ(error.code(), error_code::kIllegalFunctionCall);
  }
  EXPECT_FALSE(f.AnyFileOpen());
  EXPECT_EQ(f.Beeps(), 0);
  // Cleared after the input answer; the default name is computed before the output question is
  // printed.
  EXPECT_EQ(f.Row(17), "");
}

TEST(DefaultOutputNameTest, CutsThreeCharactersAndAddsTheExtension) {
  EXPECT_EQ(DefaultOutputName("PROG.COM", "HEX"), "PROG.HEX");
  EXPECT_EQ(DefaultOutputName("ABC", "COM"), "COM");
  // Blanks count like other characters: the last three of the five are dot, B and blank.
  EXPECT_EQ(DefaultOutputName(" A.B ", "EXE"), " AEXE");
  EXPECT_THROW(DefaultOutputName("AB", "HEX"), ProgramError);
  EXPECT_THROW(DefaultOutputName("", "HEX"), ProgramError);
}

struct EchoCase {
  size_t default_length;
  int row;  ///< where the echo lands; 0 when the column is refused
  int column;
};

TEST_F(SelectFilesTest, EchoOfTheDefaultFollowsTheFitRule) {
  // The echo starts at column 47 + length. Length 17 gives 64 to 80 and fits; 18 would run from 65
  // to 82 and goes to the next row; 33 starts at 80 and does the same; 34 would start at 81, which
  // fails with code 5.
  const std::vector<EchoCase> cases = {
      {17, 17, 64},  // ends in column 80
      {18, 18, 1},   // does not fit after column 65
      {33, 18, 1},
      {34, 0, 0},  // column 81
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.default_length);
    // At most eight characters before the dot; the extension may be long.
    const std::string input_name = "PROG." + std::string(c.default_length - 5, 'X');
    const std::string default_name = input_name.substr(0, input_name.size() - 3) + "HEX";
    ConvertFixture fixture;
    fixture.fs.AddFile(input_name, "abc");
    fixture.keys.Type(input_name + "\r\r");
    ConversionState s;
    s.mode = ConversionMode::BinaryToHex;
    if (c.row == 0) {
      try {
        SelectFiles(fixture.context, s);
        FAIL() << "no failure";
      } catch (const ProgramError& error) {
        EXPECT_EQ(error.code(), error_code::kIllegalFunctionCall);
      }
      // The echo comes before the opening, so the failure finds both slots closed.
      EXPECT_FALSE(fixture.AnyFileOpen());
      continue;
    }
    ASSERT_TRUE(SelectFiles(fixture.context, s).has_value());
    EXPECT_EQ(fixture.At(c.row, c.column, c.default_length), default_name);
    EXPECT_EQ(s.output_name, default_name);
  }
}

TEST_F(SelectFilesTest, LongDefaultStillWorksWithATypedName) {
  const std::string input_name = "PROG." + std::string(30, 'X');
  f.fs.AddFile(input_name, "abc");
  // The default has 35 characters, and its echo would start at column 82; a typed answer skips the
  // echo.
  f.keys.Type(input_name + "\rOUT.HEX\r");
  ASSERT_TRUE(Select(ConversionMode::BinaryToHex).has_value());
  EXPECT_EQ(state.output_name, "OUT.HEX");
}

}  // namespace
}  // namespace vornake
