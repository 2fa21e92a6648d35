// Entry point: checks for a terminal, takes it over, runs the main loop and
// leaves the last screen standing with the shell prompt below it.

#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>

#include "app/program.h"
#include "base/program_error.h"
#include "console/terminal.h"
#include "files/posix_fs.h"

namespace {

constexpr const char* kUsage =
    "Usage: vornake [--help | --version]\n"
    "\n"
    "An 80x25 text-mode program that turns any file into a hex listing (two hex\n"
    "digits a byte, 32 bytes a line, a checksum line), turns a hex listing back\n"
    "into the binary file, and lists the files of drives A to F.\n"
    "\n"
    "Drive C: is the working directory; folders A, B, D, E and F inside it are\n"
    "the other drives. Run it without arguments in a terminal of at least\n"
    "80 columns by 25 rows. See vornake(1).\n";

/// Handles the command line; returns an exit status when the program should
/// stop here, or -1 to run.
int HandleArguments(int argc, char** argv) {
  if (argc <= 1) return -1;
  const std::string_view arg = argv[1];
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && arg == "--version") {
    std::printf("vornake %s\n", VORNAKE_VERSION);
    return 0;
  }
  std::fprintf(stderr, "vornake: unexpected argument '%s' (usage: vornake [--help | --version])\n",
               argv[1]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vornake;
  if (const int status = HandleArguments(argc, argv); status >= 0) return status;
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
  try {
    RunProgram(console, drives, slots);
  } catch (const ProgramEnd& end) {
    finish_screen = end.by_signal;
  } catch (const std::exception&) {
    finish_screen = true;
  }
  if (finish_screen) {
    screen.LineEnd();
    screen.ShowCursor(CursorShape::Underline);
  }
  // The open files are completed and closed on every way out.
  try {
    slots.CloseAllFiles();
  } catch (const ProgramError&) {
    // Nothing is left to report to: the program is ending either way.
  }
  terminal.Finish(screen);
  return 0;
}
