#pragma once

#include <string>
#include <string_view>

#include "console/platform.h"
#include "console/screen.h"

namespace vornake {

inline constexpr double kToneTickHertz = 582.6;
inline constexpr double kBeepSeconds = 128 / kToneTickHertz;
inline constexpr double kErrorToneSeconds = 32 / kToneTickHertz;

/// The screen and keyboard layer: the program's only road to the user.
class Console {
 public:
  Console(Screen& screen, KeySource& keys, ToneSink& tones, Clock& clock, Display& display);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() { return screen_; }

  void ClearScreen();
  void MoveCursor(int row, int column);
  void HideCursor();
  void SetColours(Colours colours);
  void SetColours(int foreground, int background);
  void PrintText(std::string_view text);
  void PrintLine(std::string_view text);
  void PrintInteger(int16_t value);
  void LineEnd();

  /// Prints the prompt, edits one line (at most 255 characters), does a line end.
  Text ReadLine(std::string_view prompt);
  /// The break request as code 3, else the oldest key, else the empty text.
  Text PollKey();
  /// Repeats PollKey until a key comes; the screen is up to date meanwhile.
  Text WaitKey();
  /// 800 Hz for 0.22 s after the previous tone has ended; a pending break ends the program.
  void Beep();
  /// 1000 Hz then 500 Hz, 55 ms each (the line editor's refusal); nothing
  /// while the previous ErrorTone still sounds.
  void ErrorTone();
  /// Ends the program: throws ProgramEnd, and main does the rest.
  [[noreturn]] void EndProgram();
  /// A line end, "*Break*" in column 1, then EndProgram.
  [[noreturn]] void Break();

  /// Lets the terminal catch up during long work (throttled).
  void Refresh();

 private:
  void StartTone(int hertz, double seconds);

  Screen& screen_;
  KeySource& keys_;
  ToneSink& tones_;
  Clock& clock_;
  Display& display_;
  double tone_end_ = 0;
  double error_tone_end_ = 0;
  bool insert_mode_ = false;
};

}  // namespace vornake
