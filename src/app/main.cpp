// Entry point: checks for a terminal, takes it over, runs the main loop and
// leaves the last screen standing with the shell prompt below it.

#include <csignal>
#include <cstdio>
#include <exception>

#include "app/program.h"
#include "console/terminal.h"
#include "errors/program_error.h"
#include "files/posix_fs.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  using namespace vornake;
  if (!Terminal::IsInteractive()) {
    std::fputs("vornake: needs an interactive terminal of at least 80 columns by 25 rows\n",
               stderr);
    return 1;
  }
  // A file grown past the process's size limit is a full disk, not a kill.
  std::signal(SIGXFSZ, SIG_IGN);

  PosixFileSystem fs;
  Drives drives(fs);
  FileSlots slots(drives);
  Terminal terminal;
  Screen screen;
  Console console(screen, terminal, terminal, terminal, terminal);
  try {
    RunProgram(console, drives, slots);
  } catch (const ProgramEnd&) {
    // EndProgram: a line end, open files completed and closed, cursor shown.
    screen.LineEnd();
    try {
      slots.CloseAllFiles();
    } catch (const ProgramError&) {
      // Nothing is left to report to: the program is ending either way.
    }
    screen.ShowCursor(CursorShape::Underline);
  } catch (const std::exception&) {
    // Should never happen; still leave the terminal as we found it.
    screen.LineEnd();
    screen.ShowCursor(CursorShape::Underline);
  }
  terminal.Finish(screen);
  return 0;
}
