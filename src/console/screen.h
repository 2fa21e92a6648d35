#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace vornake {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
  uint8_t code = 32;
  uint8_t attribute = 7;  ///< bit 7 blink, bits 6-4 background, bits 3-0 foreground
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { Underline, Block };

struct Colours {
  int foreground;
  int background;
};
inline constexpr Colours kNormalColours{7, 0};
inline constexpr Colours kReverseColours{0, 7};
inline constexpr Colours kBlinkColours{16, 7};

/// Attribute byte of a colour pair: blink for foreground 16 and up.
uint8_t AttributeOf(Colours colours);

/// The 80x25 character screen: cells, cursor and current colours. Pure model;
/// the terminal only shows it. Rows and columns are 1-based everywhere.
class Screen {
 public:
  Screen();

  void ClearScreen();
  /// Error code 5 outside rows 1-25 / columns 1-80; the cursor then stays.
  void MoveCursor(int row, int column);
  void HideCursor();
  void ShowCursor(CursorShape shape);
  /// Error code 5 for a foreground outside 0-31 or a background outside 0-15.
  void SetColours(int foreground, int background);
  void SetColours(Colours colours) { SetColours(colours.foreground, colours.background); }

  /// Fit rule, then each character (codes 7, 9, 10, 12, 13, 28, 29 acted on).
  void PrintText(std::string_view text);
  /// Each character as printing does, without the fit rule (ReadLine's prompt).
  void PrintCharacters(std::string_view text);
  void PrintLine(std::string_view text);
  void PrintInteger(int16_t value);
  /// Cursor to column 1 of the next row; on row 24 or 25 rows 1-24 scroll.
  void LineEnd();
  /// Writes one glyph at the cursor with the current attribute and advances,
  /// wrapping and scrolling as printing does; control codes are not acted on.
  void WriteGlyph(uint8_t code);
  /// Writes a glyph at a cell without moving the cursor (line editor redraws);
  /// a position off the screen is ignored.
  void PutCell(int row, int column, uint8_t code);
  /// Code 28 / 29 cursor moves: one cell right / left, wrapping between rows
  /// without scrolling (they stop at row 25 column 80 / row 1 column 1).
  void CursorRight();
  void CursorLeft();

  /// Called for code 7 in printed text (the layer sounds a Beep).
  void SetBellHook(std::function<void()> hook) { bell_ = std::move(hook); }

  const Cell& CellAt(int row, int column) const;
  /// The codes of one row, 80 bytes.
  Text RowText(int row) const;
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  bool CursorVisible() const { return cursor_visible_; }
  CursorShape Shape() const { return shape_; }
  uint8_t CurrentAttribute() const { return attribute_; }
  /// Number of scrolls of rows 1-24 so far (the line editor follows its text).
  uint64_t ScrollCount() const { return scrolls_; }
  /// Grows with every change of cells or cursor; the renderer skips work when unchanged.
  uint64_t ChangeCount() const { return changes_; }

 private:
  Cell& At(int row, int column);
  void PrintCode(uint8_t code);
  void ScrollUp();

  std::array<Cell, kRows * kColumns> cells_{};
  int row_ = 1;
  int column_ = 1;
  bool cursor_visible_ = false;
  CursorShape shape_ = CursorShape::Underline;
  uint8_t attribute_ = 7;
  uint64_t scrolls_ = 0;
  uint64_t changes_ = 0;
  std::function<void()> bell_;
};

}  // namespace vornake
