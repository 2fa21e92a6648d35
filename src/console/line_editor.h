#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace vornake {

/// The line editor of ReadLine as a state machine: Feed one key at a time;
/// it edits the text and draws on the screen, and never waits or sounds.
///
/// Every character of the text has the screen position it was drawn at,
/// plus one for the place just after the end. They are tracked one by one
/// because the layout is not always linear: a character written in row 25,
/// column 80 scrolls rows 1 to 24 and the next one goes to row 24, column 1.
/// When rows 1 to 24 scroll, the positions in them move up with the text.
class LineEditor {
 public:
  static constexpr size_t kMaxLength = 255;

  enum class Outcome {
    kContinue,  ///< keep feeding keys
    kDone,      ///< Enter: text() is the line (the caller does the line end)
    kBreak,     ///< Ctrl-C: the caller ends the program
    kRefused,   ///< the key is not taken: the caller sounds the ErrorTone
  };

  /// Starts with an empty text at the screen's cursor.
  explicit LineEditor(Screen& screen, bool insert_mode = false);

  /// Handles one key text (one character, or code 0 and a scan code).
  Outcome Feed(std::string_view key);

  const Text& text() const { return text_; }
  size_t index() const { return index_; }
  bool insert_mode() const { return insert_mode_; }
  /// The cursor shape for the current mode.
  CursorShape Shape() const;

 private:
  struct Position {
    int row;
    int column;
  };

  Outcome TypeCharacter(uint8_t code);
  Outcome Tab();
  Outcome Backspace();
  Outcome Delete();
  Outcome Left();
  Outcome Right();
  Outcome End();
  Outcome CutToEnd();
  Outcome Escape();
  Outcome ToggleInsert();

  /// Writes a character at the end position and records the new end there,
  /// following a scroll.
  void Append(uint8_t code);
  /// Redraws text positions from `from` to the end.
  void Redraw(size_t from);
  void Blank(size_t from, size_t to);
  void PlaceCursor();
  /// Moves the positions up by the scrolls the screen did since the last look.
  void FollowScrolls();

  Screen& screen_;
  Text text_;
  size_t index_ = 0;
  bool insert_mode_;
  std::vector<Position> positions_;  ///< text_.size() + 1 entries
  uint64_t scrolls_seen_;
};

}  // namespace vornake
