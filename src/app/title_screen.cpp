/*
 * Draws the menu from a table and turns a typed line into a menu number, asking again on the same
 * row until one fits; the exit screen ends the program instead.
 */
#include "app/title_screen.h"

#include "base/number.h"

namespace vornake {

namespace {

struct MenuEntry {
  int row;
  const char* label;  // exactly 40 characters
  const char* number;
};

// Labels start at column 20 and fill 40 columns, so each arrow lands in column 60.
constexpr MenuEntry kMenu[] = {
    {5, "CONVERT HEX TO BINARY (.COM OR .EXE )   ", " 1"},
    {7, "CONVERT BINARY (.COM OR .EXE ) TO HEX   ", " 2"},
    {9, "VIEW DISK DIRECTORY                     ", " 3"},
    {11, "EXIT TO DOS                             ", " 4"},
};

constexpr char kArrow[] = {26, 0};

}  // namespace

int16_t ShowTitleScreen(JobContext& context) {
  Console& console = context.console;
  console.ClearScreen();
  console.MoveCursor(1, 1);
  console.PrintText(context.texts.rule_line);
  console.MoveCursor(2, 36);
  console.SetColours(kReverseColours);
  console.PrintText(" VORNAKE ");
  console.SetColours(kNormalColours);
  console.MoveCursor(3, 1);
  console.PrintText(context.texts.rule_line);
  for (const MenuEntry& entry : kMenu) {
    console.MoveCursor(entry.row, 20);
    console.PrintText(entry.label);
    console.PrintText(kArrow);
    console.PrintLine(entry.number);
  }
  while (true) {
    console.MoveCursor(13, 33);
    const Text answer = console.ReadLine("CHOOSE OPTION: ");
    // Rounding comes before the range check: 4.49 counts as 4, 4.5 is refused. 40000 overflows and
    // leaves as a ProgramError, without a beep.
    const int16_t choice = RoundToInteger(ParseNumber(answer));
    if (choice >= 1 && choice <= 4) return choice;
    console.Beep();
    console.MoveCursor(13, 33);
    // Covers columns 33 to 57, the 15-character prompt and 10 characters of the answer; a longer
    // answer keeps its tail on screen.
    console.PrintLine(context.texts.blanks25);
  }
}

void ShowExitScreen(JobContext& context) {
  Console& console = context.console;
  console.ClearScreen();
  console.MoveCursor(1, 34);
  console.PrintLine(kSignOff);
  console.EndProgram();
}

}  // namespace vornake
