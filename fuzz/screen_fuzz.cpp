// Printing arbitrary texts at arbitrary positions, compared cell by cell with
// a plain model of the printing rules: the cursor stays on the screen and row
// 25 changes only by what is written into it, never by a scroll.
//
// Input: a list of steps; each step is one byte naming the operation, then
// its arguments:
//   0 MoveCursor  row byte, column byte (mapped to -1..26 and -1..82)
//   1 PrintText   length byte n, then n characters
//   2 PrintLine   length byte n, then n characters
//   3 PrintInteger two bytes, little-endian
//   4 SetColours  foreground byte, background byte (mapped to -1..32 and -1..16)

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/program_error.h"
#include "console/screen.h"
#include "fuzz_check.h"

namespace vornake::fuzz {
namespace {

/// The printing rules, written out plainly, one character at a time.
class ScreenModel {
 public:
  ScreenModel() { cells_.fill({32, 7}); }

  void Move(int row, int column) {
    row_ = row;
    column_ = column;
  }
  void SetAttribute(uint8_t attribute) { attribute_ = attribute; }
  uint8_t Attribute() const { return attribute_; }

  void Print(std::string_view text) {
    if (column_ != 1 && text.size() > static_cast<size_t>(kColumns + 1 - column_)) LineEnd();
    for (char c : text) Character(static_cast<uint8_t>(c));
  }
  void LineEnd() {
    column_ = 1;
    if (row_ < 24) {
      ++row_;
      return;
    }
    // Rows 2 to 24 move up to rows 1 to 23, row 24 is blanked; row 25 stays as it is.
    std::copy(&At(2, 1), &At(25, 1), &At(1, 1));
    std::fill(&At(24, 1), &At(25, 1), Cell{32, attribute_});
    row_ = 24;
    ++scrolls_;
  }

  Cell& At(int row, int column) { return cells_[(row - 1) * kColumns + column - 1]; }
  int row_ = 1, column_ = 1;
  int bells_ = 0;
  uint64_t scrolls_ = 0;

 private:
  void Character(uint8_t code) {
    switch (code) {
      case 7:
        ++bells_;
        return;
      case 9:
        do Glyph(32);
        while (column_ % 8 != 1);
        return;
      case 10:
      case 13:
        LineEnd();
        return;
      case 12:
        cells_.fill({32, attribute_});
        row_ = column_ = 1;
        return;
      case 28:
        if (column_ < kColumns) {
          ++column_;
        } else if (row_ < kRows) {
          ++row_;
          column_ = 1;
        }
        return;
      case 29:
        if (column_ > 1) {
          --column_;
        } else if (row_ > 1) {
          --row_;
          column_ = kColumns;
        }
        return;
      default:
        Glyph(code);
    }
  }
  void Glyph(uint8_t code) {
    At(row_, column_) = {code, attribute_};
    if (column_ == kColumns) {
      LineEnd();
    } else {
      ++column_;
    }
  }

  std::array<Cell, kRows * kColumns> cells_;
  uint8_t attribute_ = 7;
};

/// Reads the steps; running out of bytes gives zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view Text(size_t n) {
    n = std::min(n, size_ - at_);
    std::string_view text(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void Compare(const Screen& screen, ScreenModel& model, int bells) {
  Check(screen.CursorRow() >= 1 && screen.CursorRow() <= kRows && screen.CursorColumn() >= 1 &&
            screen.CursorColumn() <= kColumns,
        "the cursor is off the screen");
  for (int column = 1; column <= kColumns; ++column) {
    Check(screen.CellAt(kRows, column) == model.At(kRows, column),
          "row 25 changed other than by writing into it (a scroll?)");
  }
  for (int row = 1; row < kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      Check(screen.CellAt(row, column) == model.At(row, column), "a cell differs from the model");
    }
  }
  Check(screen.CursorRow() == model.row_ && screen.CursorColumn() == model.column_,
        "the cursor differs from the model");
  Check(screen.ScrollCount() == model.scrolls_, "the number of scrolls differs from the model");
  Check(bells == model.bells_, "the number of bells differs from the model");
  Check(screen.CurrentAttribute() == model.Attribute(), "the colours differ from the model");
}

}  // namespace
}  // namespace vornake::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornake;
  using namespace vornake::fuzz;
  Screen screen;
  int bells = 0;
  screen.SetBellHook([&bells] { ++bells; });
  ScreenModel model;
  Input in(data, size);
  while (!in.Done()) {
    switch (in.Byte() % 5) {
      case 0: {
        const int row = in.Byte() % 28 - 1, column = in.Byte() % 84 - 1;
        const int old_row = screen.CursorRow(), old_column = screen.CursorColumn();
        const bool valid = row >= 1 && row <= kRows && column >= 1 && column <= kColumns;
        const bool failed = FailsOnlyWith(error_code::kIllegalFunctionCall,
                                          [&] { screen.MoveCursor(row, column); });
        Check(failed != valid, "MoveCursor failed inside the screen or moved outside it");
        if (valid) model.Move(row, column);
        if (failed) {
          Check(screen.CursorRow() == old_row && screen.CursorColumn() == old_column,
                "a failed MoveCursor moved the cursor");
        }
        break;
      }
      case 1: {
        const std::string_view text = in.Text(in.Byte());
        screen.PrintText(text);
        model.Print(text);
        break;
      }
      case 2: {
        const std::string_view text = in.Text(in.Byte());
        screen.PrintLine(text);
        model.Print(text);
        model.LineEnd();
        break;
      }
      case 3: {
        const int low = in.Byte(), high = in.Byte();
        const auto value = static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
        screen.PrintInteger(value);
        const std::string digits = std::to_string(value < 0 ? -static_cast<int>(value) : value);
        model.Print((value < 0 ? "-" : " ") + digits + " ");
        break;
      }
      case 4: {
        const int foreground = in.Byte() % 34 - 1, background = in.Byte() % 18 - 1;
        const bool valid =
            foreground >= 0 && foreground <= 31 && background >= 0 && background <= 15;
        const bool failed = FailsOnlyWith(error_code::kIllegalFunctionCall,
                                          [&] { screen.SetColours(foreground, background); });
        Check(failed != valid, "SetColours failed for a pair in range or took one out of it");
        if (valid) {
          model.SetAttribute(static_cast<uint8_t>((foreground >= 16 ? 128 : 0) +
                                                  16 * (background % 8) + foreground % 16));
        }
        break;
      }
    }
    Compare(screen, model, bells);
  }
  return 0;
}
