#pragma once

// The fixture of the end-to-end cases: one run of build/vornake in an 80x25
// pseudo-terminal per test, in a fresh working directory (drive C:). On a
// failure the screen is printed.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pty_session.h"

namespace vornake::e2e {

/// The program under test (build/vornake).
inline const std::string kProgram = VORNAKE_PROGRAM;

/// 80 glyphs U+2248, the rule of rows 1 and 3 of the title screen.
std::string RuleLine();

class E2eTest : public ::testing::Test {
 protected:
  void TearDown() override;

  /// Starts the program; the test stops when it cannot start.
  void Start(int rows = 25, int columns = 80);
  /// Starts the program and waits for the title screen's prompt.
  void StartAtMenu();

  /// The host path of `name` in the working directory (drive C:).
  std::string Path(const std::string& name) const { return session.WorkDir() + "/" + name; }

  /// Types text (UTF-8 bytes as a terminal sends them).
  void Type(std::string_view text) { session.Send(text); }
  /// Presses a key: one of the key:: constants.
  void Key(std::string_view bytes) { session.Send(bytes); }

  /// Waits until `text` (UTF-8) stands at row, column.
  ::testing::AssertionResult WaitForText(int row, int column, std::string_view text,
                                         double seconds = 10);
  /// Waits until the cursor stands visible at row, column.
  ::testing::AssertionResult WaitForCursor(int row, int column, double seconds = 10);
  /// Waits until the terminal has rung `count` bells in all.
  ::testing::AssertionResult WaitForBells(int count, double seconds = 10);
  /// Waits for the program to end and checks its exit status.
  ::testing::AssertionResult WaitForExit(int status, double seconds = 10);

  /// The row, trailing blanks aside, is `text` (UTF-8).
  void ExpectRow(int row, std::string_view text);
  /// The cells from row, column on show `text` in the attribute (fg, bg, blink).
  void ExpectCells(int row, int column, std::string_view text, int fg, int bg, bool blink = false);

  PtySession session;
};

}  // namespace vornake::e2e
