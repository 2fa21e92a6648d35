// The line editor over arbitrary key sequences, started anywhere on the screen.
//
// Input: byte 0 picks the start row, byte 1 the start column, byte 2 (bit 0)
// the insert mode; then keys: a byte other than 0 is the one-character key of
// that code, a 0 and the byte after it are an extended key (code 0, scan code).
// Enter and Ctrl-C end a line; the next one starts at the line end, as
// ReadLine calls follow one another.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/line_editor.h"
#include "console/screen.h"
#include "fuzz_check.h"

namespace vornake::fuzz {
namespace {

/// A code no key can type, so a cell the editor should have drawn but did not shows.
constexpr uint8_t kUntouched = 0;

/// Where the editor must have drawn each character of its text. A text that
/// starts in rows 1-24 runs on from its start cell row by row; each scroll
/// moves it up one row. A text that starts in row 25 (which never scrolls)
/// keeps the part that fits there, and the rest runs on from row 24, column 1,
/// where writing into row 25, column 80 put it, moved up by the scrolls since.
class ExpectedLayout {
 public:
  ExpectedLayout(int row, int column, uint64_t scrolls)
      : row_(row), column_(column), scrolls_at_start_(scrolls), scrolls_at_wrap_(scrolls) {}

  /// Called after each key with the text lengths before and after it.
  void Follow(size_t length_before, size_t length_after, uint64_t scrolls_before) {
    // Writing the character that fills row 25 is the first scroll of that key.
    if (row_ == kRows && length_before < InRow25() && length_after >= InRow25()) {
      scrolls_at_wrap_ = scrolls_before + 1;
      longest_ = length_after;  // the cells of a longer text before are elsewhere now
    }
    longest_ = std::max(longest_, length_after);
  }
  /// The longest the text has been (since a wrap out of row 25).
  size_t Longest() const { return longest_; }

  /// Row and column of text position `i` (the text's end included); row < 1
  /// for a position scrolled off the top.
  void At(size_t i, uint64_t scrolls, int& row, int& column) const {
    long offset;
    if (row_ < kRows) {
      offset = (row_ - 1 - static_cast<long>(scrolls - scrolls_at_start_)) * kColumns +
               (column_ - 1) + static_cast<long>(i);
    } else if (i < InRow25()) {
      offset = (kRows - 1) * kColumns + (column_ - 1) + static_cast<long>(i);
    } else {
      offset = (kRows - 2 - static_cast<long>(scrolls - scrolls_at_wrap_)) * kColumns +
               static_cast<long>(i - InRow25());
    }
    row = static_cast<int>(offset >= 0 ? offset / kColumns : -1 - (-offset - 1) / kColumns) + 1;
    column = static_cast<int>(offset - (row - 1) * static_cast<long>(kColumns)) + 1;
  }

 private:
  size_t InRow25() const { return static_cast<size_t>(kColumns + 1 - column_); }

  int row_, column_;
  uint64_t scrolls_at_start_;
  uint64_t scrolls_at_wrap_;
  size_t longest_ = 0;
};

void CheckEditor(const LineEditor& editor, const Screen& screen, const ExpectedLayout& layout) {
  const Text& text = editor.text();
  Check(text.size() <= LineEditor::kMaxLength, "the text holds more than 255 characters");
  Check(editor.index() <= text.size(), "the index is beyond the text's end");
  const int cursor_row = screen.CursorRow(), cursor_column = screen.CursorColumn();
  Check(cursor_row >= 1 && cursor_row <= kRows && cursor_column >= 1 && cursor_column <= kColumns,
        "the cursor is off the screen");

  int row, column;
  for (size_t i = 0; i < text.size(); ++i) {
    layout.At(i, screen.ScrollCount(), row, column);
    if (row < 1) continue;  // scrolled off the top
    Check(screen.CellAt(row, column).code == static_cast<uint8_t>(text[i]),
          "a screen cell does not show its character of the text");
  }
  for (size_t i = text.size(); i < layout.Longest(); ++i) {
    layout.At(i, screen.ScrollCount(), row, column);
    if (row < 1) continue;
    Check(screen.CellAt(row, column).code == 32, "a cell the text gave up is not blank");
  }
  layout.At(editor.index(), screen.ScrollCount(), row, column);
  Check(row == cursor_row && column == cursor_column, "the cursor is not at the index");
}

}  // namespace
}  // namespace vornake::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornake;
  using namespace vornake::fuzz;
  if (size < 3) return 0;
  Screen screen;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) screen.PutCell(row, column, kUntouched);
  }
  screen.MoveCursor(1 + data[0] % kRows, 1 + data[1] % kColumns);
  bool insert_mode = data[2] & 1;

  const std::string_view keys = AsText(data + 3, size - 3);
  size_t at = 0;
  while (at < keys.size()) {
    LineEditor editor(screen, insert_mode);
    ExpectedLayout layout(screen.CursorRow(), screen.CursorColumn(), screen.ScrollCount());
    CheckEditor(editor, screen, layout);
    LineEditor::Outcome outcome = LineEditor::Outcome::kContinue;
    while (at < keys.size() && (outcome == LineEditor::Outcome::kContinue ||
                                outcome == LineEditor::Outcome::kRefused)) {
      const size_t length = keys[at] == '\0' ? 2 : 1;
      const std::string_view key = keys.substr(at, length);
      at += length;
      const Text text_before = editor.text();
      const size_t index_before = editor.index();
      const int column_before = screen.CursorColumn();
      const uint64_t scrolls_before = screen.ScrollCount();
      outcome = editor.Feed(key);
      layout.Follow(text_before.size(), editor.text().size(), scrolls_before);
      CheckEditor(editor, screen, layout);
      if (key == "\t") {
        // Tab types all its blanks or, refused, none.
        const size_t blanks = 8 - column_before % 8;
        if (outcome == LineEditor::Outcome::kRefused) {
          Check(editor.text() == text_before && editor.index() == index_before,
                "a refused Tab changed the text");
        } else {
          Check(editor.index() == index_before + blanks, "Tab did not type all its blanks");
        }
      }
    }
    if (outcome == LineEditor::Outcome::kDone || outcome == LineEditor::Outcome::kBreak) {
      Check(!editor.insert_mode(), "Enter or Ctrl-C left insert mode on");
    }
    insert_mode = editor.insert_mode();
    screen.LineEnd();
  }
  return 0;
}
