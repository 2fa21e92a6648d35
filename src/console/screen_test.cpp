/*
 * Drives Screen through its public methods and reads back cells, cursor, attribute and the scroll
 * and change counters. Table-driven tests build a new Screen for each case, so no cursor, colour
 * or count carries over from one case to the next. Most cases place the cursor with MoveCursor
 * first, then print, because the fit rule and wrapping depend on the starting column.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/program_error.h"

namespace vornake {
namespace {

struct Pos {
  int row;
  int column;
};

// A failure is reported at these lines, not at the caller's, so tests that loop over cases add
// SCOPED_TRACE to tell which case failed.
void ExpectCursor(const Screen& s, int row, int column) {
  EXPECT_EQ(s.CursorRow(), row);
  EXPECT_EQ(s.CursorColumn(), column);
}

/// Row text with trailing blanks cut, for readable expectations.
std::string Trimmed(const Screen& s, int row) {
  std::string text = s.RowText(row);
  // For a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text
  // is erased and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

/// Marks every row 1-25 with its own letter in column 1.
void MarkRows(Screen& s) {
  // Row 1 gets 'A', row 24 'X' and row 25 'Y'; later checks use these letters to tell which row
  // moved where. PutCell leaves the cursor alone, so marking cannot scroll.
  for (int row = 1; row <= kRows; ++row) s.PutCell(row, 1, static_cast<uint8_t>('A' + row - 1));
}

TEST(ScreenTest, StartsBlankInNormalColoursWithHiddenCursorHome) {
  Screen s;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      // ASSERT rather than EXPECT: the first wrong cell ends the test instead of reporting up to
      // 2000 of them.
      ASSERT_EQ(s.CellAt(row, column), (Cell{32, 7}));
    }
  }
  ExpectCursor(s, 1, 1);
  EXPECT_FALSE(s.CursorVisible());
  EXPECT_EQ(s.CurrentAttribute(), 7);
}

struct PrintCase {
  const char* name;
  Pos from;
  std::string text;
  bool line;  // PrintLine instead of PrintText
  Pos first;  // where the first character lands
  Pos cursor;
};

TEST(ScreenTest, FitRuleWrappingAndLineEnds) {
  const std::string rule(80, static_cast<char>(247));
  const std::string text28(28, 'X');
  // The 100 characters from column 1 fill row 5 and 20 cells of row 6, leaving the cursor in
  // column 21. From column 2 only 79 cells are left, so the same text starts on row 6. With
  // PrintLine from column 53, the glyph in column 80 wraps to row 11 and the line's own end then
  // goes on to row 12.
  const std::vector<PrintCase> cases = {
      {"rule line fills row 1", {1, 1}, rule, false, {1, 1}, {2, 1}},
      {"press any key", {24, 27}, "PRESS ANY KEY TO CONTINUE...", false, {24, 27}, {24, 55}},
      {"28 from column 60 moves down", {10, 60}, text28, false, {11, 1}, {11, 29}},
      {"28 from column 53 fits exactly", {10, 53}, text28, false, {10, 53}, {11, 1}},
      {"line ending in column 80 leaves an empty row", {10, 53}, text28, true, {10, 53}, {12, 1}},
      {"overlong from column 1 wraps, no fit",
       {5, 1},
       std::string(100, 'Y'),
       false,
       {5, 1},
       {6, 21}},
      {"overlong from column 2 starts below",
       {5, 2},
       std::string(100, 'Y'),
       false,
       {6, 1},
       {7, 21}},
      {"empty text never moves", {5, 80}, "", false, {5, 80}, {5, 80}},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    s.MoveCursor(c.from.row, c.from.column);
    if (c.line) {
      s.PrintLine(c.text);
    } else {
      s.PrintText(c.text);
    }
    // An empty text writes no cell, so only its cursor can be checked.
    if (!c.text.empty()) {
      EXPECT_EQ(s.CellAt(c.first.row, c.first.column).code, static_cast<uint8_t>(c.text[0]));
    }
    ExpectCursor(s, c.cursor.row, c.cursor.column);
    EXPECT_EQ(s.ScrollCount(), 0u);
  }
}

TEST(ScreenTest, TextFillsItsCellsExactly) {
  Screen s;
  // 28 characters from column 27 end in column 54, which leaves 26 blanks on either side.
  s.MoveCursor(24, 27);
  s.PrintText("PRESS ANY KEY TO CONTINUE...");
  EXPECT_EQ(s.RowText(24),
            std::string(26, ' ') + "PRESS ANY KEY TO CONTINUE..." + std::string(26, ' '));
}

TEST(ScreenTest, LineEndOnRow24ScrollsRows1To24AndKeepsRow25) {
  for (int row : {24, 25}) {
    SCOPED_TRACE(row);
    Screen s;
    MarkRows(s);
    // Set after marking, so that the marks keep attribute 7 and the row blanked by the scroll
    // shows the new pair, 16 * 7 + 0 = 112.
    s.SetColours(kReverseColours);
    s.MoveCursor(row, 40);
    s.PrintLine("");
    EXPECT_EQ(s.ScrollCount(), 1u);
    ExpectCursor(s, 24, 1);
    EXPECT_EQ(s.CellAt(1, 1).code, 'B');   // row 1 is lost
    EXPECT_EQ(s.CellAt(23, 1).code, 'X');  // row 24 moved up
    EXPECT_EQ(s.RowText(24), std::string(80, ' '));
    EXPECT_EQ(s.CellAt(24, 1).attribute, 112);  // blank row in the current pair
    EXPECT_EQ(s.CellAt(25, 1), (Cell{'Y', 7}));
  }
}

TEST(ScreenTest, WritingRow25Column80ScrollsAndContinuesOnRow24) {
  Screen s;
  MarkRows(s);
  s.MoveCursor(25, 79);
  // Two cells are left, so the fit rule keeps the text on row 25. The B in column 80 then scrolls
  // rows 1-24 and puts the cursor on row 24, where the C lands.
  s.PrintText("AB");
  s.PrintText("C");
  EXPECT_EQ(Trimmed(s, 25), "Y" + std::string(77, ' ') + "AB");
  EXPECT_EQ(Trimmed(s, 24), "C");
  EXPECT_EQ(s.CellAt(23, 1).code, 'X');
  ExpectCursor(s, 24, 2);
  EXPECT_EQ(s.ScrollCount(), 1u);
}

TEST(ScreenTest, PrintIntegerUsesTheWholeFormattedText) {
  struct Case {
    int16_t value;
    Pos from;
    std::string cells;
    Pos first;
    Pos cursor;
  };
  // The trailing blank counts towards the fit: "-32768" alone would fill columns 75-80, but with
  // its blank it needs seven cells and moves down.
  const std::vector<Case> cases = {
      {0, {3, 1}, " 0 ", {3, 1}, {3, 4}},
      {-5, {3, 1}, "-5 ", {3, 1}, {3, 4}},
      {2047, {3, 1}, " 2047 ", {3, 1}, {3, 7}},
      {2047, {3, 75}, " 2047 ", {3, 75}, {4, 1}},    // six cells fit columns 75-80
      {-32768, {3, 75}, "-32768 ", {4, 1}, {4, 8}},  // seven do not: next row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Screen s;
    s.MoveCursor(c.from.row, c.from.column);
    s.PrintInteger(c.value);
    EXPECT_EQ(s.RowText(c.first.row).substr(c.first.column - 1, c.cells.size()), c.cells);
    ExpectCursor(s, c.cursor.row, c.cursor.column);
  }
}

TEST(ScreenTest, ControlCodes) {
  struct Case {
    const char* name;
    Pos from;
    std::string text;
    std::string row3;  // row 3 afterwards, trailing blanks cut
    Pos cursor;
  };
  // In the first case the a takes column 3, the blanks columns 4-8 and the b column 9. In the
  // fourth, two codes do not fit the one cell left in column 80, so the tab starts on row 4. The
  // literal before the last c is split because a hex escape would otherwise take in that c as
  // another digit. The z after code 29 lands in row 2, column 80, and wraps back to row 3.
  const std::vector<Case> cases = {
      {"9 to the next 8k+1 column", {3, 3}, "a\tb", "  a     b", {3, 10}},
      {"9 in column 9 writes eight blanks", {3, 9}, "\tb", std::string(16, ' ') + "b", {3, 18}},
      {"9 in column 80 wraps", {3, 80}, "\t", "", {4, 1}},
      {"the fit rule counts control codes", {3, 80}, "\tb", "", {4, 10}},
      {"10 and 13 are line ends", {3, 5}, "a\nb\rc", "    a", {5, 2}},
      {"28 right, 29 left, no writing",
       {3, 5},
       "ab\x1d\x1d\x1c"
       "c",
       "    ac",
       {3, 7}},
      {"29 from column 1 goes to row above", {3, 1}, "\x1dz", "", {3, 1}},
      {"26 and 247 are glyphs", {3, 1}, "\x1a\xf7", "\x1a\xf7", {3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    s.MoveCursor(c.from.row, c.from.column);
    s.PrintText(c.text);
    EXPECT_EQ(Trimmed(s, 3), c.row3);
    ExpectCursor(s, c.cursor.row, c.cursor.column);
  }
}

TEST(ScreenTest, CursorMovesStopAtTheCorners) {
  Screen s;
  s.PrintText("\x1d");
  ExpectCursor(s, 1, 1);
  s.MoveCursor(2, 1);
  s.PrintText("\x1d");
  ExpectCursor(s, 1, 80);
  // One code fits the one column left, so it is the cursor move, not the fit rule, that reaches
  // row 2.
  s.PrintText("\x1c");
  ExpectCursor(s, 2, 1);
  s.MoveCursor(25, 80);
  s.PrintText("\x1c");
  ExpectCursor(s, 25, 80);
  EXPECT_EQ(s.ScrollCount(), 0u);
}

TEST(ScreenTest, BellCallsTheHookWithoutMovingOrWriting) {
  Screen s;
  int bells = 0;
  s.SetBellHook([&] { ++bells; });
  s.MoveCursor(4, 10);
  // The b follows the a directly, which shows that code 7 takes up no cell.
  s.PrintText("a\ab");
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(Trimmed(s, 4), std::string(9, ' ') + "ab");
  ExpectCursor(s, 4, 12);
}

TEST(ScreenTest, FormFeedClearsInTheCurrentPair) {
  Screen s;
  s.MoveCursor(5, 5);
  s.PrintText("junk");
  s.SetColours(kBlinkColours);
  // Code 12 arrives with the cursor on row 5; the X then goes to row 1, column 1. Foreground 16 on
  // background 7 gives 128 + 112 + 0 = 240, for the cleared cells too.
  s.PrintText("\fX");
  EXPECT_EQ(s.CellAt(1, 1), (Cell{'X', 240}));
  EXPECT_EQ(s.CellAt(5, 5), (Cell{32, 240}));
  ExpectCursor(s, 1, 2);
}

TEST(ScreenTest, ClearScreenBlanksRow25AndHomesTheCursor) {
  Screen s;
  // Row 25 is chosen because scrolling leaves it in place, while a clear must reach it.
  s.MoveCursor(25, 1);
  s.PrintText("BOTTOM");
  s.ShowCursor(CursorShape::Block);
  s.ClearScreen();
  EXPECT_EQ(s.RowText(25), std::string(80, ' '));
  ExpectCursor(s, 1, 1);
  EXPECT_TRUE(s.CursorVisible());  // visibility is not ClearScreen's business
}

TEST(ScreenTest, MoveCursorOutOfRangeRaisesCode5AndStays) {
  // Pairs such as 22, 0 have a valid row with a bad column, so they would show a move that stored
  // the row before checking the column.
  for (Pos bad : std::vector<Pos>{{22, 0}, {26, 1}, {1, 81}, {22, -1}, {0, 1}, {-1, -1}}) {
    SCOPED_TRACE(testing::Message() << bad.row << "," << bad.column);
    Screen s;
    s.MoveCursor(7, 9);
    try {
      s.MoveCursor(bad.row, bad.column);
      ADD_FAILURE() << "no error";
    } catch (const ProgramError& e) {
      EXPECT_EQ(e.code(), 5);
    }
    ExpectCursor(s, 7, 9);
  }
  // The far corner itself is still in range: both limits are inclusive.
  Screen s;
  s.MoveCursor(25, 80);
  ExpectCursor(s, 25, 80);
}

TEST(ScreenTest, ColoursGiveTheAttributeFormula) {
  struct Case {
    int foreground, background;
    uint8_t attribute;
  };
  // Background 8 folds to 0, so 15 on 8 gives plain 15. 31 on 15 gives 128 + 112 + 15 = 255, the
  // highest value.
  const std::vector<Case> cases = {
      {7, 0, 7}, {0, 7, 112}, {16, 7, 240}, {31, 15, 255}, {15, 8, 15}, {23, 1, 128 + 16 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.foreground << "," << c.background);
    Screen s;
    s.SetColours(c.foreground, c.background);
    s.PrintText("Q");
    EXPECT_EQ(s.CellAt(1, 1), (Cell{'Q', c.attribute}));
  }
}

TEST(ScreenTest, SetColoursOutOfRangeRaisesCode5AndKeepsThePair) {
  for (auto [fg, bg] : std::vector<std::pair<int, int>>{{32, 0}, {-1, 0}, {7, 16}, {7, -1}}) {
    SCOPED_TRACE(testing::Message() << fg << "," << bg);
    Screen s;
    // Starts from a pair other than the default, so that a reset to 7 would be noticed as well as
    // a wrong new value.
    s.SetColours(kReverseColours);
    try {
      s.SetColours(fg, bg);
      ADD_FAILURE() << "no error";
    } catch (const ProgramError& e) {
      EXPECT_EQ(e.code(), 5);
    }
    EXPECT_EQ(s.CurrentAttribute(), 112);
  }
}

TEST(ScreenTest, CellsKeepTheirAttributesWhenThePairChanges) {
  Screen s;
  s.SetColours(kReverseColours);
  s.PrintText("R");
  s.SetColours(kNormalColours);
  s.PrintText("N");
  // Each cell keeps the attribute it was written with; a new pair does not recolour what is
  // already there.
  EXPECT_EQ(s.CellAt(1, 1).attribute, 112);
  EXPECT_EQ(s.CellAt(1, 2).attribute, 7);
}

TEST(ScreenTest, ChangeCountGrowsOnEveryVisibleChange) {
  Screen s;
  uint64_t last = s.ChangeCount();
  // Moves last forward on each call, so every check covers only the step just before it. The count
  // need only grow, since one step may raise it more than once.
  auto grew = [&] {
    const bool g = s.ChangeCount() > last;
    last = s.ChangeCount();
    return g;
  };
  s.PrintText("a");
  EXPECT_TRUE(grew());
  s.MoveCursor(3, 3);
  EXPECT_TRUE(grew());
  s.ShowCursor(CursorShape::Block);
  EXPECT_TRUE(grew());
  s.HideCursor();
  EXPECT_TRUE(grew());
  s.PutCell(9, 9, 'z');
  EXPECT_TRUE(grew());
  s.ClearScreen();
  EXPECT_TRUE(grew());
}

}  // namespace
}  // namespace vornake
