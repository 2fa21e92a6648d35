#pragma once

// What the file dialog and conversion tests run a job on: scripted keys, an
// in-memory disk, and a display that records the status fields of row 19.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/fakes.h"
#include "errors/job_context.h"
#include "files/memory_fs.h"

namespace vornake::testing {

/// Records the status fields of row 19 at every presentation, each as a
/// letter, consecutive repeats dropped: R and W while " READING name" or
/// " WRITING name" stands there blinking, r and w if one stands there in
/// other colours, "-" when row 19 shows neither.
class StatusRecorder : public Display {
 public:
  void Present(const Screen& screen, bool) override {
    std::string state;
    state += Field(screen, 13, " READING " + input_name, 'R');
    state += Field(screen, 50, " WRITING " + output_name, 'W');
    if (state.empty()) state = "-";
    if (states.empty() || states.back() != state) {
      states.push_back(state);
      if (on_new_state) on_new_state(state);
    }
  }

  Text input_name;
  Text output_name;
  std::vector<std::string> states;
  /// Called with each state as it is recorded, while the job runs.
  std::function<void(const std::string&)> on_new_state;

 private:
  static std::string Field(const Screen& screen, int column, const Text& text, char letter) {
    if (column + static_cast<int>(text.size()) - 1 > kColumns) return {};
    bool blinking = true;
    for (size_t i = 0; i < text.size(); ++i) {
      const Cell& cell = screen.CellAt(19, column + static_cast<int>(i));
      if (cell.code != static_cast<uint8_t>(text[i])) return {};
      blinking = blinking && cell.attribute == AttributeOf(kBlinkColours);
    }
    return std::string(1, blinking ? letter : static_cast<char>(letter + 'a' - 'A'));
  }
};

/// One program's worth of context over fakes. The disk is declared first so
/// that it outlives the slots.
struct ConvertFixture {
  MemoryFileSystem fs;
  Drives drives{fs};
  FakeClock clock;
  FakeTones tones{clock};
  FakeKeys keys;
  StatusRecorder display;
  Screen screen;
  Console console{screen, keys, tones, clock, display};
  FileSlots slots{drives};
  ErrorTrap trap{console, slots};
  FixedTexts texts = BuildFixedTexts();
  JobContext context{console, slots, drives, trap, texts};

  /// `length` characters of a row from `column`.
  std::string At(int row, int column, size_t length) const {
    return screen.RowText(row).substr(column - 1, length);
  }
  /// A row with its trailing blanks cut.
  std::string Row(int row) const {
    std::string text = screen.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  int Beeps() const { return tones.Count(800); }
  bool AnyFileOpen() const { return slots.IsOpen(1) || slots.IsOpen(2); }
};

}  // namespace vornake::testing
