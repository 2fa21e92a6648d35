#include "console/console.h"

#include "base/program_error.h"
#include "console/line_editor.h"

namespace vornake {

namespace {

constexpr int kBeepHertz = 800;
constexpr int kErrorToneHighHertz = 1000;
constexpr int kErrorToneLowHertz = 500;

}  // namespace

Console::Console(Screen& screen, KeySource& keys, ToneSink& tones, Clock& clock, Display& display)
    : screen_(screen), keys_(keys), tones_(tones), clock_(clock), display_(display) {
  screen_.SetBellHook([this] { Beep(); });
}

void Console::ClearScreen() {
  screen_.ClearScreen();
}
void Console::MoveCursor(int row, int column) {
  screen_.MoveCursor(row, column);
}
void Console::HideCursor() {
  screen_.HideCursor();
}
void Console::SetColours(Colours colours) {
  screen_.SetColours(colours);
}
void Console::SetColours(int foreground, int background) {
  screen_.SetColours(foreground, background);
}
void Console::LineEnd() {
  screen_.LineEnd();
}

// Printing lets the terminal catch up (throttled), so long work stays visible.
void Console::PrintText(std::string_view text) {
  screen_.PrintText(text);
  Refresh();
}

void Console::PrintLine(std::string_view text) {
  screen_.PrintLine(text);
  Refresh();
}

void Console::PrintInteger(int16_t value) {
  screen_.PrintInteger(value);
  Refresh();
}

Text Console::ReadLine(std::string_view prompt) {
  screen_.PrintCharacters(prompt);
  LineEditor editor(screen_, insert_mode_);
  for (;;) {
    screen_.ShowCursor(editor.Shape());
    display_.Present(screen_, true);
    Text key;
    for (;;) {
      if (keys_.TakeBreakRequest()) Break();
      key = keys_.TakeKey();
      if (!key.empty()) break;
      keys_.AwaitInput();
    }
    screen_.HideCursor();
    const LineEditor::Outcome outcome = editor.Feed(key);
    insert_mode_ = editor.insert_mode();
    switch (outcome) {
      case LineEditor::Outcome::kContinue:
        break;
      case LineEditor::Outcome::kRefused:
        ErrorTone();
        break;
      case LineEditor::Outcome::kBreak:
        Break();
      case LineEditor::Outcome::kDone:
        screen_.LineEnd();
        Refresh();
        return editor.text();
    }
  }
}

Text Console::PollKey() {
  if (keys_.TakeBreakRequest()) {
    // Ctrl-Break stops a tone that still sounds: the next one need not wait.
    tone_end_ = error_tone_end_ = clock_.Now();
    return Text(1, '\x03');
  }
  return keys_.TakeKey();
}

Text Console::WaitKey() {
  display_.Present(screen_, true);
  for (;;) {
    Text key = PollKey();
    if (!key.empty()) return key;
    keys_.AwaitInput();
  }
}

void Console::Beep() {
  if (keys_.TakeBreakRequest()) Break();
  StartTone(kBeepHertz, kBeepSeconds);
}

void Console::ErrorTone() {
  // A key refused while the previous refusal still sounds is covered by it:
  // a paste that runs into the length limit would otherwise queue an
  // ErrorTone for every key and hold the program for minutes.
  if (clock_.Now() < error_tone_end_) return;
  // No break check here: ReadLine acts on a break at its next key wait.
  StartTone(kErrorToneHighHertz, kErrorToneSeconds);
  StartTone(kErrorToneLowHertz, kErrorToneSeconds);
  error_tone_end_ = tone_end_;
}

void Console::StartTone(int hertz, double seconds) {
  // One tone at a time: wait for the previous one (a break may end the wait early,
  // and it stops that tone).
  if (clock_.Now() < tone_end_) {
    display_.Present(screen_, true);
    clock_.WaitUntil(tone_end_);
  }
  tones_.StartTone(hertz, seconds);
  tone_end_ = clock_.Now() + seconds;
}

void Console::EndProgram() {
  screen_.LineEnd();
  screen_.ShowCursor(CursorShape::Underline);
  insert_mode_ = false;
  display_.Present(screen_, true);
  throw ProgramEnd{};
}

void Console::Break() {
  screen_.LineEnd();
  screen_.PrintText("*Break*");
  EndProgram();
}

void Console::Refresh() {
  display_.Present(screen_, false);
}

}  // namespace vornake
