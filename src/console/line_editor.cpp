/*
 * Edits one line of text key by key and draws each change at once through Screen. Feed first
 * catches up with scrolls, then hands the key to a handler that changes text_ and index_, redraws
 * through positions_ and puts the screen cursor back at positions_[index_]. Entry i of positions_
 * is the cell of character i and the last entry is where the next character goes, so text_ and
 * positions_ must grow and shrink together.
 */
#include "console/line_editor.h"

#include "console/keys.h"

namespace vornake {

namespace {

constexpr uint8_t kBlank = 32;
/// Rows that scroll; a position in row 25 stays where it is.
constexpr int kScrollRows = 24;

}  // namespace

// The current scroll count is taken as already seen, so scrolls from before the start do not move
// the start position.
LineEditor::LineEditor(Screen& screen, bool insert_mode)
    : screen_(screen),
      insert_mode_(insert_mode),
      positions_{{screen.CursorRow(), screen.CursorColumn()}},
      scrolls_seen_(screen.ScrollCount()) {}

CursorShape LineEditor::Shape() const {
  return insert_mode_ ? CursorShape::Block : CursorShape::Underline;
}

LineEditor::Outcome LineEditor::Feed(std::string_view key) {
  // Output between two keys may have scrolled the screen, so the positions are corrected before
  // any handler draws with them.
  FollowScrolls();
  if (key.empty()) return Outcome::kContinue;
  if (key.size() == 2 && key[0] == '\0') {
    switch (key[1]) {
      case scan::kDelete:
        return Delete();
      case scan::kLeft:
        return Left();
      case scan::kRight:
        return Right();
      case scan::kEnd:
        return End();
      case scan::kCtrlEnd:
        return CutToEnd();
      case scan::kInsert:
        return ToggleInsert();
      default:  // Up, Down, Home, Page keys, function keys, Alt combinations
        return Outcome::kRefused;
    }
  }
  if (key.size() != 1) return Outcome::kRefused;
  const uint8_t code = static_cast<uint8_t>(key[0]);
  switch (code) {
    case 3:
      insert_mode_ = false;
      return Outcome::kBreak;
    case 5:
      return CutToEnd();
    case 8:
      return Backspace();
    case 9:
      return Tab();
    case 13:
      // Neither text_ nor the cursor changes, so Enter in the middle of a line still yields the
      // whole text.
      insert_mode_ = false;
      return Outcome::kDone;
    case 14:
      return End();
    case 18:
      return ToggleInsert();
    case 27:
      return Escape();
    case 28:
      return Right();
    case 29:
      return Left();
    case 127:
      return Delete();
    case 0:
    case 2:
    case 6:
    case 10:
    case 11:
    case 12:
    case 30:
    case 31:
      return Outcome::kRefused;
    default:
      // The remaining control codes, such as 1, 7 or 26, are text and show as glyphs.
      return TypeCharacter(code);
  }
}

LineEditor::Outcome LineEditor::TypeCharacter(uint8_t code) {
  if (index_ == kMaxLength) return Outcome::kRefused;
  if (insert_mode_) {
    // A full text takes no insertion: the last character would be pushed out.
    if (text_.size() == kMaxLength) return Outcome::kRefused;
    text_.insert(text_.begin() + index_, static_cast<char>(code));
    // One more cell is needed at the end. Inserting X at index 1 of ABC gives AXBC: C is written
    // at the end position, then Redraw rewrites from X on, using positions already corrected for a
    // scroll.
    Append(static_cast<uint8_t>(text_.back()));
    Redraw(index_);
  } else if (index_ == text_.size()) {
    text_.push_back(static_cast<char>(code));
    Append(code);
  } else {
    text_[index_] = static_cast<char>(code);
    screen_.PutCell(positions_[index_].row, positions_[index_].column, code);
  }
  ++index_;
  PlaceCursor();
  return Outcome::kContinue;
}

LineEditor::Outcome LineEditor::Tab() {
  // Columns count from 1, so column 1 gives 7 blanks and column 8 gives 8.
  const size_t blanks = 8 - screen_.CursorColumn() % 8;
  // The Tab is taken whole or not at all; past this check no TypeCharacter call below can be
  // refused.
  if (text_.size() + blanks >= kMaxLength) return Outcome::kRefused;
  for (size_t i = 0; i < blanks; ++i) TypeCharacter(kBlank);
  return Outcome::kContinue;
}

LineEditor::Outcome LineEditor::Backspace() {
  if (index_ == 0) return Outcome::kContinue;
  --index_;
  PlaceCursor();
  return Delete();
}

LineEditor::Outcome LineEditor::Delete() {
  if (index_ == text_.size()) return Outcome::kContinue;
  text_.erase(index_, 1);
  Redraw(index_);
  // Removing B from ABC redraws AC, blanks the old cell of C at index 2 and drops the old end at
  // index 3, so index 2 becomes the end.
  Blank(text_.size(), text_.size() + 1);
  positions_.pop_back();
  PlaceCursor();
  return Outcome::kContinue;
}

LineEditor::Outcome LineEditor::Left() {
  insert_mode_ = false;
  if (index_ > 0) --index_;
  PlaceCursor();
  return Outcome::kContinue;
}

LineEditor::Outcome LineEditor::Right() {
  insert_mode_ = false;
  if (index_ < text_.size()) ++index_;
  PlaceCursor();
  return Outcome::kContinue;
}

LineEditor::Outcome LineEditor::End() {
  insert_mode_ = false;
  index_ = text_.size();
  PlaceCursor();
  return Outcome::kContinue;
}

LineEditor::Outcome LineEditor::CutToEnd() {
  insert_mode_ = false;
  // Blanking comes first, while text_ and positions_ still cover the cut characters.
  Blank(index_, text_.size());
  text_.resize(index_);
  positions_.resize(index_ + 1);
  PlaceCursor();
  return Outcome::kContinue;
}

LineEditor::Outcome LineEditor::Escape() {
  insert_mode_ = false;
  Blank(0, text_.size());
  text_.clear();
  // The remaining entry is the start position, including any scrolls since then.
  positions_.resize(1);
  index_ = 0;
  PlaceCursor();
  return Outcome::kContinue;
}

LineEditor::Outcome LineEditor::ToggleInsert() {
  insert_mode_ = !insert_mode_;
  return Outcome::kContinue;
}

void LineEditor::Append(uint8_t code) {
  const Position end = positions_.back();
  screen_.MoveCursor(end.row, end.column);
  screen_.WriteGlyph(code);
  // The old positions move before the new end is added, because the screen's cursor row already
  // counts the scroll and must not be lowered twice.
  FollowScrolls();
  positions_.push_back({screen_.CursorRow(), screen_.CursorColumn()});
}

void LineEditor::Redraw(size_t from) {
  for (size_t i = from; i < text_.size(); ++i) {
    screen_.PutCell(positions_[i].row, positions_[i].column, static_cast<uint8_t>(text_[i]));
  }
}

void LineEditor::Blank(size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    screen_.PutCell(positions_[i].row, positions_[i].column, kBlank);
}

void LineEditor::PlaceCursor() {
  const Position at = positions_[index_];
  screen_.MoveCursor(at.row, at.column);
}

void LineEditor::FollowScrolls() {
  const uint64_t scrolls = screen_.ScrollCount() - scrolls_seen_;
  scrolls_seen_ = screen_.ScrollCount();
  if (scrolls == 0) return;
  for (Position& p : positions_) {
    if (p.row <= kScrollRows) p.row -= static_cast<int>(scrolls);
  }
}

}  // namespace vornake
