#include "console/render.h"

#include <algorithm>
#include <utility>

#include "base/cp437.h"

namespace vornake {

namespace {

constexpr std::string_view kSgrReset = "\x1b[0m";

size_t IndexOf(int row, int column) {
  return (row - 1) * kColumns + (column - 1);
}

}  // namespace

TerminalCodes XtermCodes() {
  TerminalCodes codes;
  codes.move_cursor = [](int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  };
  codes.erase_screen = "\x1b[H\x1b[2J";
  codes.hide_cursor = "\x1b[?25l";
  codes.show_cursor = "\x1b[?12l\x1b[?25h";
  codes.underline_cursor = "\x1b[4 q";
  codes.block_cursor = "\x1b[2 q";
  codes.default_cursor = "\x1b[0 q";
  return codes;
}

void DropCursorShapes(TerminalCodes& codes) {
  codes.underline_cursor.clear();
  codes.block_cursor.clear();
  codes.default_cursor.clear();
  codes.shape_shows_cursor = false;
}

std::string SgrFor(uint8_t attribute) {
  // The PC palette orders blue, green, cyan, red, magenta, brown; ANSI red,
  // green, yellow, blue, magenta, cyan.
  constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  sgr += std::to_string((foreground < 8 ? 30 : 90) + kAnsiOf[foreground & 7]);
  sgr += ';';
  sgr += std::to_string(40 + kAnsiOf[background]);
  if (attribute & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}

Renderer::Renderer(TerminalCodes codes) : codes_(std::move(codes)) {}

void Renderer::Invalidate() {
  valid_ = false;
  at_row_ = 0;
}

void Renderer::AppendGlyph(uint8_t code, std::string& out) const {
  const char32_t ch = Cp437ToUnicode(code);
  // Whatever the table says, a control character never reaches the terminal.
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) {
    out += ' ';
  } else {
    AppendUtf8(out, ch);
  }
}

void Renderer::Render(const Screen& screen, std::string& out) {
  if (!valid_) {
    if (cursor_visible_) {
      out += codes_.hide_cursor;
      cursor_visible_ = false;
    }
    // SGR 0 first, so the part of a larger terminal outside 80x25 is cleared
    // to the terminal's own colours.
    out += kSgrReset;
    out += codes_.erase_screen;
    at_row_ = 0;
  }
  int sgr = -1;  // the pen is unknown at the start of every frame
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& want = screen.CellAt(row, column);
      Cell& shown = shown_[IndexOf(row, column)];
      if (valid_ && want == shown) continue;
      if (cursor_visible_) {
        out += codes_.hide_cursor;
        cursor_visible_ = false;
      }
      if (at_row_ != row || at_column_ != column) out += codes_.move_cursor(row, column);
      if (want.attribute != sgr) {
        sgr = want.attribute;
        out += SgrFor(want.attribute);
      }
      const bool last_cell = row == kRows && column == kColumns;
      if (last_cell) out += codes_.wrap_off;
      AppendGlyph(want.code, out);
      if (last_cell) out += codes_.wrap_on;
      shown = want;
      // After column 80 the terminal holds a pending wrap (or has wrapped):
      // the next run is placed with cup, never by a newline.
      if (column < kColumns) {
        at_row_ = row;
        at_column_ = column + 1;
      } else {
        at_row_ = 0;
      }
    }
  }
  valid_ = true;

  if (!screen.CursorVisible()) {
    if (cursor_visible_) {
      out += codes_.hide_cursor;
      cursor_visible_ = false;
    }
    return;
  }
  const int row = screen.CursorRow();
  const int column = screen.CursorColumn();
  if (at_row_ != row || at_column_ != column) {
    out += codes_.move_cursor(row, column);
    at_row_ = row;
    at_column_ = column;
  }
  const bool shape_due =
      !codes_.block_cursor.empty() && (!shape_known_ || shape_ != screen.Shape());
  // cnorm and cvvis show the cursor too, and civis forgets the shape they set:
  // on such a terminal the cursor is shown by sending its shape.
  if (shape_due || (codes_.shape_shows_cursor && !cursor_visible_)) {
    shape_ = screen.Shape();
    shape_known_ = true;
    shape_changed_ = true;
    out += shape_ == CursorShape::Block ? codes_.block_cursor : codes_.underline_cursor;
    if (codes_.shape_shows_cursor) cursor_visible_ = true;
  }
  if (!cursor_visible_) {
    out += codes_.show_cursor;
    cursor_visible_ = true;
  }
}

void Renderer::RenderTooSmall(int columns, std::string& out) {
  out += kSgrReset;
  out += codes_.erase_screen;
  out += codes_.hide_cursor;
  cursor_visible_ = false;
  out += codes_.move_cursor(1, 1);
  out += kTooSmallNotice.substr(0, static_cast<size_t>(std::max(columns, 0)));
  Invalidate();
}

void Renderer::RenderRestore(std::string& out) {
  out += codes_.show_cursor;
  cursor_visible_ = true;
  if (shape_changed_) {
    out += codes_.default_cursor;
    shape_changed_ = false;
  }
  shape_known_ = false;
  out += kSgrReset;
}

}  // namespace vornake
