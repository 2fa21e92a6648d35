// Input no user types by hand: a paste far longer than an answer, a binary
// file offered as a listing, and escape sequences a terminal sends on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "job_fixture.h"

namespace vornake::e2e {
namespace {

class InputTest : public JobTest {
 protected:
  void SetUp() override { StartAtMenu(); }

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(session.RowText(row));
    return rows;
  }
  /// Rows `first` to `last` show what `before` held.
  void ExpectRowsAsBefore(const std::vector<std::string>& before, int first, int last) {
    for (int row = first; row <= last; ++row) {
      EXPECT_EQ(session.RowText(row), before[row - 1]) << "row " << row;
    }
  }
};

TEST_F(InputTest, PasteOfThousandsIsCutAt255AndTheQuestionStillAnswers) {
  Type("2\r");
  ASSERT_TRUE(AtInputQuestion());
  const std::vector<std::string> before = Rows();
  std::string paste;
  for (int i = 0; i < 5000; ++i) paste += static_cast<char>('A' + i % 26);
  Type(paste);
  // The first 255 characters from row 15, column 59: 22 there, two whole
  // rows, 73 on row 18.
  const std::string kept = paste.substr(0, 255);
  ASSERT_TRUE(session.WaitFor([&] {
    return session.TextAt(15, 59, 22) == kept.substr(0, 22) &&
           session.RowText(16) == kept.substr(22, 80) &&
           session.RowText(17) == kept.substr(102, 80) &&
           session.RowText(18) == kept.substr(182) + std::string(7, ' ') &&
           session.CursorVisible() && session.CursorRow() == 18 && session.CursorColumn() == 74;
  })) << "the answer does not hold the first 255 characters";
  ExpectRowsAsBefore(before, 1, 14);
  ExpectRowsAsBefore(before, 19, 25);
  EXPECT_EQ(session.TextAt(15, 1, 58), before[14].substr(0, 58));

  // Enter comes after the whole paste: once the name is refused, every
  // pasted key has been handled.
  Key(key::kEnter);
  ASSERT_TRUE(WaitForText(17, 13, "FILE NOT FOUND. TRY AGAIN ! ENTER A <$> TO QUIT", 30));
  ASSERT_TRUE(AtInputQuestion());
  // Refusals sound the ErrorTone (two bells each time it sounds); the
  // refused name one beep more.
  EXPECT_GE(session.BellCount(), 3);
  EXPECT_EQ(session.BellCount() % 2, 1) << session.BellCount() << " bells";
  ExpectRowsAsBefore(before, 1, 14);
  ExpectRowsAsBefore(before, 19, 25);
  Type("$\r");
  EXPECT_TRUE(AtTitle());
}

TEST_F(InputTest, BinaryFileGivenAsAListingIsConverted) {
  std::ifstream program(kProgram, std::ios::binary);
  std::ostringstream executable;
  executable << program.rdbuf();
  ASSERT_GT(executable.str().size(), 0u);
  // Without an end mark the whole file is read: long lines, NULs, stray CRs and LFs.
  std::string noise = SampleBytes(300000);
  std::replace(noise.begin(), noise.end(), '\x1a', '\x1b');
  struct Case {
    std::string name;
    std::string bytes;
    std::string output;
  };
  for (const Case& c : {Case{"PROGRAM.BIN", executable.str(), "PROGRAM.COM"},
                        Case{"NOISE.BIN", noise, "NOISE.COM"}}) {
    SCOPED_TRACE(c.name);
    session.WriteFile(c.name, c.bytes);
    Type("1\r");
    ASSERT_TRUE(AtInputQuestion());
    Type(c.name + "\r");
    ASSERT_TRUE(AtOutputQuestion(c.output));
    Type("\r");
    ASSERT_TRUE(AtNotice(c.output, 30));
    EXPECT_EQ(session.ReadFile(c.output).size() % 128, 0u);
    Type("x");
    ASSERT_TRUE(AtTitle());
  }
}

TEST_F(InputTest, UnknownEscapeSequencesAtTheMenuAreIgnoredOrRefused) {
  const std::vector<std::string> before = Rows();
  const char* const sequences[] = {
      "\x1b[99~",                                // no such key
      "\x1b[?1;2c",                              // a device attributes answer
      "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",  // a long one, as xterm sends it
      "\x1b]11;rgb:0000/0000/0000\x07",          // a colour report
      "\x1b]10;rgb:ffff/ffff/ffff\x1b\\",        // the same, ended by ST
      "\x1bO5Z",                                 // SS3 with an unknown final
      "\x1b[x",                                  // CSI with an unknown final
      "\x1b[200~",                               // bracketed paste marks
      "\x1b[201~",
  };
  for (const char* sequence : sequences) {
    SCOPED_TRACE(::testing::PrintToString(std::string(sequence)));
    const int bells = session.BellCount();
    // The 7 typed right after shows whether any of the sequence was taken as text.
    Type(std::string(sequence) + "7");
    ASSERT_TRUE(session.WaitFor([&] {
      return session.TextAt(13, 48, 2) == "7 " && session.CursorVisible() &&
             session.CursorRow() == 13 && session.CursorColumn() == 49;
    }));
    const int sounded = session.BellCount() - bells;
    EXPECT_TRUE(sounded == 0 || sounded == 2) << sounded << " bells";
    Key(key::kBackspace);
    ASSERT_TRUE(WaitForCursor(13, 48));
  }
  ExpectRowsAsBefore(before, 1, 25);
  Type("2\r");
  EXPECT_TRUE(WaitForText(13, 29, " CONVERT BINARY TO HEX "));
  EXPECT_TRUE(AtInputQuestion());
}

// Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O are character keys here, shown as their
// glyphs; the terminal driver must not take them (flow control, literal next).
TEST_F(InputTest, ControlKeysTheTerminalWouldTakeAreTyped) {
  Type("\x13\x11\x16\x0f");
  EXPECT_TRUE(WaitForText(13, 48, "\u203c\u25c4\u25ac\u263c"));
  EXPECT_TRUE(WaitForCursor(13, 52));
}

}  // namespace
}  // namespace vornake::e2e
