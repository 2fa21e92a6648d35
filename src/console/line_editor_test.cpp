/*
 * Feeds key lists to a LineEditor on a real Screen and compares the text, index, cells and cursor
 * that result. Chars, Repeat and the + operator build the lists, and Editing holds the screen and
 * editor and gathers the outcomes other than kContinue. A table covers short edits on one row; the
 * other tests cover refused keys, insert mode, the length limit, and lines that wrap or scroll.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"

namespace vornake {
namespace {

using Outcome = LineEditor::Outcome;
using Keys = std::vector<std::string>;

const std::string kLeft = ExtendedKey(scan::kLeft);
const std::string kRight = ExtendedKey(scan::kRight);
const std::string kEnd = ExtendedKey(scan::kEnd);
const std::string kCtrlEnd = ExtendedKey(scan::kCtrlEnd);
const std::string kIns = ExtendedKey(scan::kInsert);
const std::string kDel = ExtendedKey(scan::kDelete);

/// Each character of `text` as a key.
Keys Chars(std::string_view text) {
  // Control codes in the text become one-byte keys too, so "\x12" is Ctrl-R. A literal ends at its
  // first zero byte, so keys with a scan code cannot be written this way and come from
  // ExtendedKey.
  Keys keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}

Keys operator+(Keys a, const Keys& b) {
  // The left list is a copy that is extended, so a chain of + keeps the order in which the keys
  // are fed.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Keys Repeat(const std::string& key, int n) {
  return Keys(n, key);
}

/// A screen and an editor started at a position.
struct Editing {
  // The editor takes its start position from the screen's cursor when it is constructed, so Start
  // moves the cursor inside the initializer, before the editor exists.
  explicit Editing(int row = 10, int column = 1) : editor(Start(screen, row, column)) {}
  static Screen& Start(Screen& s, int row, int column) {
    s.MoveCursor(row, column);
    return s;
  }
  /// Feeds the keys; returns every outcome that was not kContinue.
  std::vector<Outcome> Feed(const Keys& keys) {
    std::vector<Outcome> outcomes;
    for (const std::string& key : keys) {
      const Outcome o = editor.Feed(key);
      if (o != Outcome::kContinue) outcomes.push_back(o);
    }
    return outcomes;
  }
  std::string Cells(int row, int column, size_t n) const {
    // Columns count from 1 and string offsets from 0.
    return screen.RowText(row).substr(column - 1, n);
  }
  void ExpectCursor(int row, int column) const {
    EXPECT_EQ(screen.CursorRow(), row);
    EXPECT_EQ(screen.CursorColumn(), column);
  }

  // Must stay declared before editor: members are constructed in this order, and the editor's
  // initializer already uses the screen.
  Screen screen;
  LineEditor editor;
};

// Cases start in column 1 with an empty text, so the expected column is index + 1. Blanks in cells
// beyond the end of text check that cells given up by an edit were cleared.
struct EditCase {
  const char* name;
  Keys keys;
  std::string text;
  std::string cells;  // row 10 from column 1
  int column;         // cursor column on row 10
  size_t index;
};

TEST(LineEditorTest, KeyTable) {
  // In the first case two Lefts take the index from 3 to 1 and X replaces B, leaving index 2 and
  // column 3. Ins comes after the Lefts because Left switches insert mode off. In the second Tab
  // case the cursor is in column 8 after seven digits, so 8 blanks and Z make 16 characters and
  // end in column 17.
  const std::vector<EditCase> cases = {
      {"overwrite replaces", Chars("ABC") + Repeat(kLeft, 2) + Chars("X"), "AXC", "AXC ", 3, 2},
      {"overwrite at the end appends", Chars("AB") + Chars("C"), "ABC", "ABC ", 4, 3},
      {"insert moves the rest right", Chars("ABC") + Repeat(kLeft, 2) + Keys{kIns} + Chars("XY"),
       "AXYBC", "AXYBC ", 4, 3},
      {"Ctrl-R is Ins", Chars("ABC") + Repeat(kLeft, 2) + Chars("\x12X"), "AXBC", "AXBC ", 3, 2},
      {"Tab from column 1 gives 7 blanks", Chars("\tZ"), "       Z", "       Z", 9, 8},
      {"Tab from column 8 gives 8 blanks", Chars("1234567\tZ"), "1234567        Z",
       "1234567        Z", 17, 16},
      {"Backspace at the start does nothing", Chars("\b"), "", " ", 1, 0},
      {"Backspace removes to the left", Chars("ABC") + Keys{kLeft} + Chars("\b"), "AC", "AC  ", 2,
       1},
      {"Del removes at the cursor", Chars("ABC") + Repeat(kLeft, 3) + Keys{kDel}, "BC", "BC  ", 1,
       0},
      {"code 127 is Del", Chars("ABC") + Repeat(kLeft, 2) + Chars("\x7f"), "AC", "AC  ", 2, 1},
      {"Del at the end does nothing", Chars("ABC") + Keys{kDel}, "ABC", "ABC ", 4, 3},
      {"Left at the start stays", Chars("A") + Repeat(kLeft, 3), "A", "A ", 1, 0},
      {"code 29 is Left, 28 is Right", Chars("ABC\x1d\x1d\x1c"), "ABC", "ABC", 3, 2},
      {"Right stops at the end", Chars("AB") + Keys{kLeft} + Repeat(kRight, 3), "AB", "AB", 3, 2},
      {"End goes after the text", Chars("ABC") + Repeat(kLeft, 3) + Keys{kEnd}, "ABC", "ABC", 4, 3},
      {"code 14 is End", Chars("ABC") + Repeat(kLeft, 3) + Chars("\x0e"), "ABC", "ABC", 4, 3},
      {"Ctrl-End cuts at the cursor", Chars("ABCDE") + Repeat(kLeft, 3) + Keys{kCtrlEnd}, "AB",
       "AB   ", 3, 2},
      {"code 5 is Ctrl-End", Chars("ABCDE") + Repeat(kLeft, 3) + Chars("\x05"), "AB", "AB   ", 3,
       2},
      {"Esc after ABC blanks and returns", Chars("ABC\x1b"), "", "   ", 1, 0},
      {"Esc then typing starts over", Chars("ABC\x1bZ"), "Z", "Z  ", 2, 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Editing e;
    // An empty list means that every key of the case returned kContinue, including those that had
    // nothing to do.
    EXPECT_TRUE(e.Feed(c.keys).empty());
    EXPECT_EQ(e.editor.text(), c.text);
    EXPECT_EQ(e.editor.index(), c.index);
    EXPECT_EQ(e.Cells(10, 1, c.cells.size()), c.cells);
    e.ExpectCursor(10, c.column);
  }
}

// Starting an editor clears nothing: only the three typed cells change, and the rest of the old
// row stays visible without being part of the text.
TEST(LineEditorTest, CellsAfterTheStartStayUntilCovered) {
  Screen screen;
  screen.MoveCursor(10, 1);
  screen.PrintText("OLD TEXT");
  screen.MoveCursor(10, 1);
  LineEditor editor(screen);
  editor.Feed("N");
  editor.Feed("E");
  editor.Feed("W");
  EXPECT_EQ(screen.RowText(10).substr(0, 8), "NEW TEXT");
}

TEST(LineEditorTest, EndingKeys) {
  Editing e;
  // Only the outcome of the last key is listed, since typing A gives kContinue.
  EXPECT_EQ(e.Feed(Chars("A\r")), std::vector<Outcome>{Outcome::kDone});
  EXPECT_EQ(e.editor.text(), "A");
  Editing b;
  EXPECT_EQ(b.Feed(Chars("A\x03")), std::vector<Outcome>{Outcome::kBreak});
}

TEST(LineEditorTest, RefusedKeysChangeNothing) {
  std::vector<std::string> refused;
  for (char scan : {scan::kUp, scan::kDown, scan::kHome, scan::kCtrlHome, scan::kCtrlLeft,
                    scan::kCtrlRight, scan::kPageUp, scan::kPageDown, scan::kCtrlPageUp,
                    scan::kCtrlPageDown, scan::kF11, scan::kF12}) {
    refused.push_back(ExtendedKey(scan));
  }
  // Scan codes of F1 to F10.
  for (int f = 59; f <= 68; ++f) refused.push_back(ExtendedKey(static_cast<char>(f)));
  for (int alt : {16, 30, 44, 50, 120, 129}) {  // Alt-Q, -A, -Z, -M, -1, -0
    refused.push_back(ExtendedKey(static_cast<char>(alt)));
  }
  for (char code : {2, 6, 10, 11, 12, 30, 31}) refused.emplace_back(1, code);
  for (const std::string& key : refused) {
    // The cast to uint8_t prints a scan code above 127, such as 129, as a positive number where
    // char is signed.
    SCOPED_TRACE(testing::Message()
                 << "key " << int(static_cast<uint8_t>(key.back())) << " of " << key.size());
    Editing e;
    // The setup leaves index 2 and insert mode on, so a refused key that moved the cursor or reset
    // the mode would show up below. Ins has to follow Left, which would switch the mode off again.
    e.Feed(Chars("ABC") + Keys{kLeft, kIns});
    // Read after the setup keys, so a difference can only come from the refused key.
    const uint64_t changes = e.screen.ChangeCount();
    EXPECT_EQ(e.editor.Feed(key), Outcome::kRefused);
    EXPECT_EQ(e.editor.text(), "ABC");
    EXPECT_EQ(e.editor.index(), 2u);
    EXPECT_TRUE(e.editor.insert_mode());
    EXPECT_EQ(e.screen.ChangeCount(), changes);
  }
}

// Codes that Feed does not handle as commands are text, even control codes: 19 to 26 lie between
// Ctrl-R (18) and Esc (27) and go into the text like letters.
TEST(LineEditorTest, CharacterKeysAreWrittenAsGlyphs) {
  std::vector<uint8_t> codes = {1, 4, 7, 15, 16, 17, 32, 65, 126, 128, 247, 255};
  for (int code = 19; code <= 26; ++code) codes.push_back(static_cast<uint8_t>(code));
  for (uint8_t code : codes) {
    SCOPED_TRACE(int(code));
    Editing e;
    const std::string key(1, static_cast<char>(code));
    EXPECT_EQ(e.editor.Feed(key), Outcome::kContinue);
    EXPECT_EQ(e.editor.text(), key);
    EXPECT_EQ(e.screen.CellAt(10, 1).code, code);
    e.ExpectCursor(10, 2);
  }
}

TEST(LineEditorTest, TypedCellsTakeTheCurrentAttribute) {
  Screen screen;
  screen.SetColours(kReverseColours);
  LineEditor editor(screen);
  editor.Feed("Q");
  // 112 is 0x70, the reverse colours set before typing.
  EXPECT_EQ(screen.CellAt(1, 1), (Cell{'Q', 112}));
}

// Cutting, Esc, Enter and Ctrl-C switch the mode off as the moving keys do, while deleting, Tab
// and typing keep it.
TEST(LineEditorTest, InsertModeSwitchedOffByTheMovingKeys) {
  struct Case {
    std::string key;
    bool stays_on;
  };
  const std::vector<Case> cases = {
      {"\r", false}, {"\x1b", false},   {kLeft, false},  {kRight, false},
      {kEnd, false}, {kCtrlEnd, false}, {"\x03", false}, {"\b", true},
      {kDel, true},  {"\t", true},      {"x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(static_cast<uint8_t>(c.key.back())));
    Editing e;
    e.Feed(Chars("ABC") + Keys{kLeft, kIns});
    ASSERT_TRUE(e.editor.insert_mode());
    EXPECT_EQ(e.editor.Shape(), CursorShape::Block);
    e.editor.Feed(c.key);
    EXPECT_EQ(e.editor.insert_mode(), c.stays_on);
  }
}

TEST(LineEditorTest, TabInInsertModeInsertsBlanks) {
  Editing e;
  e.Feed(Chars("AB") + Keys{kLeft, kIns} + Chars("\t"));
  EXPECT_EQ(e.editor.text(), "A      B");  // cursor in column 2: six blanks
  // The blanks go in before B, which moves from column 2 to column 8 with the cursor on it.
  e.ExpectCursor(10, 8);
}

TEST(LineEditorTest, TextNeverExceeds255Characters) {
  const std::string full(255, 'x');
  {
    SCOPED_TRACE("the 256th character is refused");
    Editing e(1, 1);
    e.Feed(Chars(full));
    EXPECT_EQ(e.editor.Feed("y"), Outcome::kRefused);
    EXPECT_EQ(e.editor.text(), full);
    // From row 1, column 1, 240 characters fill three rows and 15 more end in column 15 of row 4,
    // so a 256th would have landed here.
    EXPECT_EQ(e.screen.CellAt(4, 16).code, ' ');
  }
  {
    SCOPED_TRACE("overwriting inside a full text is fine");
    Editing e(1, 1);
    // Left goes from index 255, where nothing can be typed, to 254, where the last character can
    // be replaced.
    e.Feed(Chars(full) + Keys{kLeft});
    EXPECT_EQ(e.editor.Feed("y"), Outcome::kContinue);
    EXPECT_EQ(e.editor.text(), std::string(254, 'x') + "y");
  }
  {
    SCOPED_TRACE("inserting into a full text is refused");
    Editing e(1, 1);
    e.Feed(Chars(full) + Repeat(kLeft, 10) + Keys{kIns});
    EXPECT_EQ(e.editor.Feed("y"), Outcome::kRefused);
    EXPECT_EQ(e.editor.text(), full);
    // 255 less the ten Lefts; the refusal leaves the index alone.
    EXPECT_EQ(e.editor.index(), 245u);
  }
}

TEST(LineEditorTest, TabRefusedWhenTheTextWouldReach255) {
  {
    SCOPED_TRACE("247 characters from column 1: 8 blanks would make 255");
    Editing e(1, 1);
    // After three full rows the last 7 characters leave the cursor in column 8, where a Tab is 8
    // blanks wide.
    e.Feed(Chars(std::string(247, 'x')));
    EXPECT_EQ(e.editor.Feed("\t"), Outcome::kRefused);
    EXPECT_EQ(e.editor.text().size(), 247u);
  }
  {
    SCOPED_TRACE("246 characters from column 2: 8 blanks make 254");
    Editing e(1, 2);
    // Starting in column 2, the rows take 79, 80, 80 and 7 characters, so the cursor is in column
    // 8 again but the text is one shorter.
    e.Feed(Chars(std::string(246, 'x')));
    EXPECT_EQ(e.editor.Feed("\t"), Outcome::kContinue);
    EXPECT_EQ(e.editor.text().size(), 254u);
  }
}

TEST(LineEditorTest, WrapsAtColumn80AndLeftGoesBackAcrossTheRow) {
  Editing e(5, 75);
  // Six characters fit in columns 75 to 80 and four go to row 6, which leaves the cursor in column
  // 5.
  e.Feed(Chars("0123456789"));
  EXPECT_EQ(e.Cells(5, 75, 6), "012345");
  EXPECT_EQ(e.Cells(6, 1, 4), "6789");
  e.ExpectCursor(6, 5);
  e.Feed(Repeat(kLeft, 4));
  e.ExpectCursor(6, 1);
  e.Feed(Keys{kLeft});
  e.ExpectCursor(5, 80);
  e.Feed(Keys{kRight});
  e.ExpectCursor(6, 1);
}

TEST(LineEditorTest, TextFollowsTheScreenWhenItScrolls) {
  Editing e(24, 70);
  e.Feed(Chars("ABCDEFGHIJKLMNO"));  // 11 on row 24, which scrolls, 4 below
  EXPECT_EQ(e.screen.ScrollCount(), 1u);
  EXPECT_EQ(e.Cells(23, 70, 11), "ABCDEFGHIJK");
  EXPECT_EQ(e.Cells(24, 1, 4), "LMNO");
  e.ExpectCursor(24, 5);
  // From index 15 back to 10, the K, which was written in row 24 and moved up to row 23 with the
  // scroll.
  e.Feed(Repeat(kLeft, 5));
  e.ExpectCursor(23, 80);
  e.Feed(Chars("\x1b"));
  EXPECT_EQ(e.Cells(23, 70, 11), std::string(11, ' '));
  EXPECT_EQ(e.Cells(24, 1, 4), "    ");
  // The start position moved up with the text, so Esc returns to row 23, not to row 24 where
  // typing began.
  e.ExpectCursor(23, 70);
}

TEST(LineEditorTest, AnInsertionThatReachesColumn80OfRow24Scrolls) {
  Editing e(24, 76);
  // ABCD fills columns 76 to 79 and the end position is column 80, so nothing has scrolled yet.
  e.Feed(Chars("ABCD") + Repeat(kLeft, 4) + Keys{kIns});
  EXPECT_EQ(e.screen.ScrollCount(), 0u);
  e.Feed(Chars("x"));
  EXPECT_EQ(e.screen.ScrollCount(), 1u);
  // The insertion writes D in column 80, which scrolls; the redraw of xABC must then go to row 23,
  // where the text is now.
  EXPECT_EQ(e.Cells(23, 76, 5), "xABCD");
  EXPECT_EQ(e.Cells(24, 1, 80), std::string(80, ' '));
  e.ExpectCursor(23, 77);
  e.Feed(Keys{kEnd});
  e.ExpectCursor(24, 1);
}

TEST(LineEditorTest, Row25Column80ContinuesOnRow24) {
  Editing e(25, 78);
  // C lands in column 80 and scrolls the rows above, so D and E continue in row 24 while A to C
  // keep their places in row 25.
  e.Feed(Chars("ABCDE"));
  EXPECT_EQ(e.Cells(25, 78, 3), "ABC");  // row 25 does not scroll
  EXPECT_EQ(e.Cells(24, 1, 2), "DE");
  e.ExpectCursor(24, 3);
  e.Feed(Repeat(kLeft, 3));
  e.ExpectCursor(25, 80);  // the text's own order, not the row above
  e.Feed(Chars("\b"));     // removes B; the rest moves back along the same cells
  EXPECT_EQ(e.editor.text(), "ACDE");
  EXPECT_EQ(e.Cells(25, 78, 3), "ACD");
  EXPECT_EQ(e.Cells(24, 1, 2), "E ");
  e.ExpectCursor(25, 79);
  e.Feed(Keys{kEnd});
  e.ExpectCursor(24, 2);
  // Redrawing D in row 25, column 80 after the Backspace does not scroll again; only the first
  // writing of C did.
  EXPECT_EQ(e.screen.ScrollCount(), 1u);
}

}  // namespace
}  // namespace vornake
