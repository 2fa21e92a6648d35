// The menu's answers and the line editor as a user sees them in the terminal.

#include <string>

#include "e2e_fixture.h"

namespace vornake::e2e {
namespace {

// Types answers at the menu prompt and checks what the terminal then shows, from the number an
// answer is read as down to single editing keys. Tests start at the prompt, whose answer begins at
// row 13, column 48, so expected cursor columns are 48 plus the characters before the cursor.
// Since keys are handled some time after they are sent, a test waits for a cursor position, text,
// bell or exit before it reads cells directly. Bell counts run over the whole session, and many
// tests use them to tell accepted input from refused.
class MenuTest : public E2eTest {};

struct JobAnswer {
  const char* answer;
  int row;
  int column;
  const char* heading;
};

// Each JobAnswer runs as a test of its own with a new session, so one answer cannot affect the
// next.
class MenuAnswerTest : public E2eTest, public ::testing::WithParamInterface<JobAnswer> {};

TEST_P(MenuAnswerTest, StartsItsJob) {
  const JobAnswer& c = GetParam();
  StartAtMenu();
  Type(c.answer);
  Key(key::kEnter);
  ASSERT_TRUE(WaitForText(c.row, c.column, c.heading));
  // The heading stands in reverse, colour 0 on 7, which the text alone would not show.
  ExpectCells(c.row, c.column, c.heading, 0, 7);
  // The conversions draw their heading over the title screen, which stays.
  if (c.row == 13) {
    ExpectRow(5, std::string(19, ' ') + "CONVERT HEX TO BINARY (.COM OR .EXE )   \u2192 1");
  }
  EXPECT_EQ(session.BellCount(), 0);
}

// Answers are read as numbers and rounded: 0.5 and 1.2 both choose 1. Signs, leading blanks and
// trailing letters do not spoil a number.
INSTANTIATE_TEST_SUITE_P(Answers, MenuAnswerTest,
                         ::testing::Values(JobAnswer{"1", 13, 29, " CONVERT HEX TO BINARY "},
                                           JobAnswer{"1.2", 13, 29, " CONVERT HEX TO BINARY "},
                                           JobAnswer{"0.5", 13, 29, " CONVERT HEX TO BINARY "},
                                           JobAnswer{"1X", 13, 29, " CONVERT HEX TO BINARY "},
                                           JobAnswer{"+1", 13, 29, " CONVERT HEX TO BINARY "},
                                           JobAnswer{" 1", 13, 29, " CONVERT HEX TO BINARY "},
                                           JobAnswer{"2", 13, 29, " CONVERT BINARY TO HEX "},
                                           JobAnswer{"&H3", 1, 30, " VIEW DISK DIRECTORY "}));

TEST_F(MenuTest, RefusedAnswersBeepAndAskAgain) {
  StartAtMenu();
  // WaitForBells takes a total since the start, so the expected count grows with every refusal.
  int bells = 0;
  // 4.5 rounds up to 5 and is refused, while 4.49 elsewhere still counts as 4. Blanks inside a
  // number are skipped, so "1 2" is 12.
  for (const char* answer : {"4.5", "5", "0", "-1", "ABC", "1 2", ""}) {
    SCOPED_TRACE(answer);
    Type(answer);
    Key(key::kEnter);
    ASSERT_TRUE(WaitForBells(++bells));
    ASSERT_TRUE(WaitForCursor(13, 48));
    ExpectRow(13, std::string(32, ' ') + "CHOOSE OPTION:");
  }
  // A long refused answer leaves its tail after the 25 blanks.
  Type("ABCDEFGHIJKLMNO");
  Key(key::kEnter);
  ASSERT_TRUE(WaitForBells(++bells));
  // The K is the 11th character, at column 48 + 10 = 58, the first cell that the blanks do not
  // reach.
  ASSERT_TRUE(WaitForText(13, 58, "KLMNO"));
  // The leftover letters are only on the screen: the new answer is 1 alone.
  Type("1");
  Key(key::kEnter);
  EXPECT_TRUE(WaitForText(13, 29, " CONVERT HEX TO BINARY "));
}

TEST_F(MenuTest, ExitScreenLeavesTheSignOffAndTheCursorBelow) {
  StartAtMenu();
  Type("4.49");
  Key(key::kEnter);
  // The rows below are read without polling, so the program must have ended first.
  ASSERT_TRUE(WaitForExit(0));
  ExpectRow(1, std::string(33, ' ') + "THANK YOU FOR USING VORNAKE");
  for (int row = 2; row <= 25; ++row) ExpectRow(row, "");
  EXPECT_EQ(session.CursorRow(), 3);
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_TRUE(session.CursorVisible());
}

TEST_F(MenuTest, OverflowingAnswerShowsNothingUntilAnyKey) {
  StartAtMenu();
  // The second round uses an arrow key, which would ring bells in the line editor; the count of 0
  // at the end shows that the trap swallowed it.
  for (std::string_view any_key : {std::string_view("x"), key::kUp}) {
    Type("40000");
    Key(key::kEnter);
    // The trap takes the key; the answer stays and the cursor is hidden.
    ASSERT_TRUE(session.WaitFor([&] { return !session.CursorVisible(); }));
    ExpectRow(13, std::string(32, ' ') + "CHOOSE OPTION: 40000");
    Key(any_key);
    ASSERT_TRUE(WaitForCursor(13, 48));
    ExpectRow(13, std::string(32, ' ') + "CHOOSE OPTION:");
  }
  EXPECT_EQ(session.BellCount(), 0);
  Type("2");
  Key(key::kEnter);
  EXPECT_TRUE(WaitForText(13, 29, " CONVERT BINARY TO HEX "));
}

class EditorTest : public E2eTest {
 protected:
  /// Types at the menu prompt and waits until the cursor stands at `column`.
  void TypeAndWait(std::string_view keys, int column) {
    Type(keys);
    ASSERT_TRUE(WaitForCursor(13, column));
  }
};

TEST_F(EditorTest, EscBlanksTheAnswerAndBackspaceAtTheStartDoesNothing) {
  StartAtMenu();
  TypeAndWait("ABC", 51);
  TypeAndWait(key::kEsc, 48);
  ExpectRow(13, std::string(32, ' ') + "CHOOSE OPTION:");
  TypeAndWait(key::kBackspace, 48);
  // The exit proves that the answer is exactly 4, with nothing left of ABC. The wait before it
  // could not show this, because the cursor already stood at 48.
  Type("4");
  Key(key::kEnter);
  EXPECT_TRUE(WaitForExit(0));
  EXPECT_EQ(session.BellCount(), 0);
}

TEST_F(EditorTest, OverwriteAndInsertWithTheirCursorShapes) {
  StartAtMenu();
  TypeAndWait("1234", 52);
  // Keys are handled in order, so the wait after the second Left covers both: 52 to 50, onto the
  // 3.
  Key(key::kLeft);
  TypeAndWait(key::kLeft, 50);
  TypeAndWait("X", 51);  // overwrites the 3
  EXPECT_EQ(session.TextAt(13, 48, 4), "12X4");
  EXPECT_EQ(session.CursorShape(), 2);  // underline
  Key(key::kInsert);
  // Insert does not move the cursor, so its shape is the only thing to wait for.
  ASSERT_TRUE(session.WaitFor([&] { return session.CursorShape() == 1; }));  // block
  TypeAndWait("Y", 52);
  EXPECT_EQ(session.TextAt(13, 48, 5), "12XY4");
  TypeAndWait(key::kBackspace, 51);  // removes the Y, the rest moves left
  EXPECT_EQ(session.TextAt(13, 48, 5), "12X4 ");
  Key(key::kDelete);
  // Delete also leaves the cursor in place, at column 51 on the 4, so the change in the text is
  // awaited.
  ASSERT_TRUE(WaitForText(13, 48, "12X "));
  Key(key::kInsert);
  ASSERT_TRUE(session.WaitFor([&] { return session.CursorShape() == 1; }));
  TypeAndWait(key::kLeft, 50);
  EXPECT_EQ(session.CursorShape(), 2);  // Left leaves insert mode
}

TEST_F(EditorTest, CtrlEndCutsTheTextAndTabTypesBlanksToTheNextStop) {
  StartAtMenu();
  TypeAndWait("12345", 53);
  Key(key::kLeft);
  Key(key::kLeft);
  TypeAndWait(key::kLeft, 50);
  Key(key::kCtrlEnd);
  // The cut takes 345 from the cursor on; the three blanks show that their cells were cleared too.
  ASSERT_TRUE(WaitForText(13, 48, "12   "));
  EXPECT_TRUE(WaitForCursor(13, 50));
  // From column 50: 8 - 50 mod 8 = 6 blanks, to column 56.
  TypeAndWait(key::kTab, 56);
  TypeAndWait("4", 57);
  EXPECT_EQ(session.TextAt(13, 48, 9), "12      4");
  Key(key::kEnter);
  EXPECT_TRUE(WaitForBells(1));  // blanks are skipped: 124 is no menu choice
  EXPECT_EQ(session.BellCount(), 1);
}

TEST_F(EditorTest, UpArrowSoundsTheErrorToneAndChangesNothing) {
  StartAtMenu();
  TypeAndWait("12", 50);
  Key(key::kUp);
  ASSERT_TRUE(WaitForBells(2));  // 1000 Hz then 500 Hz: two bells
  // The blank after 12 shows that the key typed no character.
  EXPECT_EQ(session.TextAt(13, 48, 3), "12 ");
  EXPECT_TRUE(WaitForCursor(13, 50));
}

TEST_F(EditorTest, TheAnswerStopsAt255Characters) {
  StartAtMenu();
  // 255 characters from column 48 of row 13 end at row 16, column 62.
  Type(std::string(255, '7'));
  // Row 13 holds 33 characters from column 48 to 80, rows 14 and 15 hold 160, and the last 62 end
  // on row 16, leaving the cursor at 63.
  ASSERT_TRUE(WaitForCursor(16, 63));
  Type("8");
  ASSERT_TRUE(WaitForBells(2));
  // Column 62 holds the 255th character and column 63 is still blank, so the 8 was dropped.
  EXPECT_EQ(session.TextAt(16, 62, 2), "7 ");
  EXPECT_TRUE(WaitForCursor(16, 63));
}

}  // namespace
}  // namespace vornake::e2e
