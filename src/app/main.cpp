// Entry point: with arguments, the command line; without, checks for a
// terminal, takes it over, runs the main loop and leaves the last screen
// standing with the shell prompt below it.

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/program.h"
#include "base/program_error.h"
#include "cli/command_line.h"
#include "console/terminal.h"
#include "host/posix_fs.h"

int main(int argc, char** argv) {
  using namespace vornake;
  if (argc > 1) return cli::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!Terminal::IsInteractive()) {
    std::fputs(
        "vornake: needs an interactive terminal with cursor addressing, "
        "at least 80 columns by 25 rows\n",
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
  // EndProgram does its line end and shows the cursor itself; an end by
  // signal, or an exception that should never come (out of memory, say),
  // still needs them.
  bool finish_screen = false;
  bool ended_by_signal = false;
  try {
    RunProgram(console, drives, slots);
  } catch (const ProgramEnd& end) {
    finish_screen = end.by_signal;
    ended_by_signal = end.by_signal;
  } catch (const std::exception&) {
    finish_screen = true;
  }
  if (finish_screen) {
    screen.LineEnd();
    screen.ShowCursor(CursorShape::Underline);
  }
  // The open files are completed and closed on every way out but a signal's,
  // which leaves the files that stood at the output names as they were.
  if (ended_by_signal) {
    slots.DiscardAllFiles();
  } else {
    try {
      slots.CloseAllFiles();
    } catch (const ProgramError&) {
      // Nothing is left to report to: the program is ending either way.
    }
  }
  terminal.Finish(screen);
  return 0;
}
