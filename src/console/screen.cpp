/*
 * Turns printed text into cells, cursor moves and scrolls of a screen held in memory. PrintLine
 * and PrintInteger go through PrintText, which settles the starting row and hands on to
 * PrintCharacters. That sends each byte to PrintCode, which acts on a control code or passes the
 * byte to WriteGlyph. Printing leaves a row through LineEnd, the one caller of ScrollUp. Changes
 * to cells or cursor raise changes_; a change of colours does not, as it affects later writes
 * only.
 */
#include "console/screen.h"

#include <algorithm>

#include "base/number.h"
#include "base/program_error.h"

namespace vornake {

namespace {

bool IsRow(int row) {
  return row >= 1 && row <= kRows;
}
bool IsColumn(int column) {
  return column >= 1 && column <= kColumns;
}

constexpr uint8_t kBlank = 32;
/// Rows 1 to 24 scroll; row 25 stays.
constexpr int kScrollRows = 24;

}  // namespace

uint8_t AttributeOf(Colours colours) {
  const int blink = colours.foreground >= 16 ? 128 : 0;
  // Foreground 23 on background 1 gives 128 + 16 + 7 = 151. The modulo folds backgrounds 8-15 onto
  // 0-7, so they cannot spill into the blink bit.
  return static_cast<uint8_t>(blink + 16 * (colours.background % 8) + colours.foreground % 16);
}

Screen::Screen() = default;

// The one place where 1-based rows and columns become an index.
Cell& Screen::At(int row, int column) {
  return cells_[(row - 1) * kColumns + (column - 1)];
}

const Cell& Screen::CellAt(int row, int column) const {
  // Row and column must be on the screen, as nothing is checked here: (25, 80) gives 24 * 80 + 79
  // = 1999, the last cell.
  return cells_[(row - 1) * kColumns + (column - 1)];
}

Text Screen::RowText(int row) const {
  Text text(kColumns, ' ');
  for (int column = 1; column <= kColumns; ++column) {
    text[column - 1] = static_cast<char>(CellAt(row, column).code);
  }
  return text;
}

void Screen::ClearScreen() {
  cells_.fill(Cell{kBlank, attribute_});
  row_ = 1;
  column_ = 1;
  ++changes_;
}

void Screen::MoveCursor(int row, int column) {
  if (!IsRow(row) || !IsColumn(column)) throw ProgramError(error_code::kIllegalFunctionCall);
  row_ = row;
  column_ = column;
  ++changes_;
}

void Screen::HideCursor() {
  cursor_visible_ = false;
  ++changes_;
}

void Screen::ShowCursor(CursorShape shape) {
  cursor_visible_ = true;
  shape_ = shape;
  ++changes_;
}

void Screen::SetColours(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    throw ProgramError(error_code::kIllegalFunctionCall);
  }
  attribute_ = AttributeOf({foreground, background});
}

void Screen::PrintText(std::string_view text) {
  // Fit rule: a text that does not fit the rest of the row starts on the next
  // one, unless it already starts in column 1 (then it simply wraps).
  const int columns_left = kColumns + 1 - column_;
  // From column 60 only 21 cells are left, so 28 characters move down; from column 53 exactly 28
  // are left and they stay.
  if (column_ != 1 && text.size() > static_cast<size_t>(columns_left)) LineEnd();
  PrintCharacters(text);
}

void Screen::PrintCharacters(std::string_view text) {
  for (char c : text) PrintCode(static_cast<uint8_t>(c));
}

void Screen::PrintCode(uint8_t code) {
  switch (code) {
    case 7:
      if (bell_) bell_();
      break;
    case 9:
      // Blanks up to the next column of the form 8k + 1, at least one.
      do {
        WriteGlyph(kBlank);
      } while (column_ % 8 != 1);
      break;
    case 10:
    case 13:
      LineEnd();
      break;
    case 12:
      ClearScreen();
      break;
    case 28:
      CursorRight();
      break;
    case 29:
      CursorLeft();
      break;
    default:
      WriteGlyph(code);
  }
}

void Screen::PrintLine(std::string_view text) {
  PrintText(text);
  LineEnd();
}

void Screen::PrintInteger(int16_t value) {
  PrintText(FormatInteger(value));
}

void Screen::LineEnd() {
  if (row_ >= kScrollRows) {
    ScrollUp();
    row_ = kScrollRows;
  } else {
    ++row_;
  }
  column_ = 1;
  ++changes_;
}

void Screen::ScrollUp() {
  auto row_begin = [this](int row) { return cells_.begin() + (row - 1) * kColumns; };
  // Rows 2-24 land on rows 1-23. A forward copy suits this overlap because the target begins
  // before the source.
  std::copy(row_begin(2), row_begin(kScrollRows + 1), row_begin(1));
  std::fill(row_begin(kScrollRows), row_begin(kScrollRows + 1), Cell{kBlank, attribute_});
  ++scrolls_;
  ++changes_;
}

void Screen::WriteGlyph(uint8_t code) {
  At(row_, column_) = Cell{code, attribute_};
  ++changes_;
  // The wrap comes at once, not with the next glyph, so a glyph in column 80 of row 24 or 25
  // already scrolls.
  if (column_ == kColumns) {
    LineEnd();
  } else {
    ++column_;
  }
}

void Screen::PutCell(int row, int column, uint8_t code) {
  if (!IsRow(row) || !IsColumn(column)) return;  // a cell scrolled off the top
  At(row, column) = Cell{code, attribute_};
  ++changes_;
}

void Screen::CursorRight() {
  if (column_ < kColumns) {
    ++column_;
  } else if (row_ < kRows) {
    ++row_;
    column_ = 1;
  }
  ++changes_;
}

void Screen::CursorLeft() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    --row_;
    column_ = kColumns;
  }
  ++changes_;
}

}  // namespace vornake
