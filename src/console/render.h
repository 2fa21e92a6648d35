#pragma once

// The diff renderer: turns the screen model into the bytes that bring a
// terminal up to date. Pure: it writes into a string and never touches a
// file descriptor, so tests read its output directly.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"

namespace vornake {

/// The control sequences of one terminal, as its terminfo entry spells them.
struct TerminalCodes {
  /// cup: cursor to a 1-based row and column.
  std::function<std::string(int row, int column)> move_cursor;
  std::string erase_screen;  ///< clear: blank the whole screen
  std::string hide_cursor;   ///< civis
  std::string show_cursor;   ///< cnorm
  /// The two cursor shapes: DECSCUSR (ESC [ n SP q) where the terminal takes
  /// it, else cnorm and cvvis; both empty where the terminal has neither.
  std::string underline_cursor;
  std::string block_cursor;
  /// The terminal's own shape again, sent on the way out after a shape was set;
  /// empty where show_cursor brings it back.
  std::string default_cursor;
  /// The shape codes show the cursor as well (cnorm, cvvis), so showing the
  /// cursor is sending its shape.
  bool shape_shows_cursor = false;
  /// rmam / smam around the write of row 25 column 80, for terminals that would
  /// scroll when a glyph lands in the last cell (am without xenl); else empty.
  std::string wrap_off;
  std::string wrap_on;
  /// The key sequences the terminal's description names (arrows, editing and
  /// function keys), decoded before the common forms.
  std::vector<KeyBinding> key_bindings;
};

/// The codes of an xterm-like terminal (the fallback when terminfo lacks one).
TerminalCodes XtermCodes();
/// Takes the cursor shapes away (a terminal with no way to set them).
void DropCursorShapes(TerminalCodes& codes);

/// The one line shown while the terminal is smaller than 80x25.
inline constexpr std::string_view kTooSmallNotice = "VORNAKE NEEDS A TERMINAL OF AT LEAST 80X25";

/// SGR for a cell attribute: reset, then explicit foreground and background
/// (90-97 for the bright foregrounds 8-15), then blink when bit 7 is set.
std::string SgrFor(uint8_t attribute);

/// Remembers what the terminal shows and sends only what differs.
class Renderer {
 public:
  explicit Renderer(TerminalCodes codes);

  /// The terminal shows something unknown: the next frame clears it and draws every cell.
  void Invalidate();

  /// Appends the bytes that make the terminal show `screen`: the changed cells
  /// with the cursor hidden meanwhile, then the cursor as the model has it
  /// (position, shape, visibility). Appends nothing when the terminal shows it already.
  void Render(const Screen& screen, std::string& out);

  /// Appends a cleared screen with the size notice (cut to `columns`), cursor
  /// hidden; the next frame redraws whole.
  void RenderTooSmall(int columns, std::string& out);

  /// Appends what gives the terminal back its own state: cursor visible, its
  /// default shape (only when the shape was changed), SGR 0. The cursor stays put.
  void RenderRestore(std::string& out);

  /// Row of the terminal's cursor after the last frame, 0 when unknown.
  int CursorRow() const { return at_row_; }

 private:
  void AppendGlyph(uint8_t code, std::string& out) const;

  TerminalCodes codes_;
  std::array<Cell, kRows * kColumns> shown_{};
  bool valid_ = false;
  /// Where the terminal's cursor stands; 0 when unknown (after column 80, a clear, a notice).
  int at_row_ = 0;
  int at_column_ = 0;
  /// Unknown at the start counts as visible, so the first frame hides it.
  bool cursor_visible_ = true;
  bool shape_known_ = false;
  CursorShape shape_ = CursorShape::Underline;
  bool shape_changed_ = false;
};

}  // namespace vornake
