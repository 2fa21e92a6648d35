#pragma once

// Runs a program in a pseudo-terminal and keeps libvterm as its terminal, so
// tests read the screen the program drew: glyphs, colours, blink, reverse,
// cursor and bells. Waits are "until a condition, with a deadline", never sleeps.

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

struct VTerm;
struct VTermScreen;

namespace vornake::e2e {

/// Bytes a terminal sends for the keys the tests press (xterm forms).
namespace key {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kInsert = "\x1b[2~";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kCtrlEnd = "\x1b[1;5F";
inline constexpr std::string_view kF1 = "\x1bOP";
/// The pty's ISIG turns it into SIGINT: the program's Ctrl-Break.
inline constexpr std::string_view kCtrlC = "\x03";
/// The pty's ISIG turns it into SIGTSTP.
inline constexpr std::string_view kCtrlZ = "\x1a";
}  // namespace key

/// One cell as the terminal shows it. Colours are PC palette numbers (0 black,
/// 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 the
/// bright ones), -1 for the terminal's default colour.
struct CellInfo {
  char32_t glyph = U' ';  ///< an empty cell reads as a blank
  int fg = -1;
  int bg = -1;
  bool blink = false;
  bool reverse = false;
  bool bold = false;
};

/// How a child process ended.
struct ExitInfo {
  bool exited = false;  ///< by exit(); else killed by `signal`
  int status = -1;
  int signal = 0;
};

/// A waitpid(2) status as an ExitInfo.
ExitInfo DecodeStatus(int status);

class PtySession {
 public:
  /// Makes a fresh temporary working directory; nothing runs yet.
  PtySession();
  /// Kills a child that still runs and removes the working directory.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Starts `program` in a pty of rows x columns with TERM=xterm-256color, in
  /// the working directory. Returns false when the pty or the fork fails.
  bool Start(const std::string& program, int rows = 25, int columns = 80);

  const std::string& WorkDir() const { return work_dir_; }
  /// Runs in the child after the fork, before the program starts (for example
  /// to set a resource limit). Set it before Start.
  void SetChildSetup(std::function<void()> setup) { child_setup_ = std::move(setup); }
  /// The program's process id, -1 before Start.
  pid_t Pid() const { return pid_; }

  /// Writes bytes to the program as typed keys.
  void Send(std::string_view bytes);
  /// Changes the window size; the kernel sends SIGWINCH.
  void Resize(int rows, int columns);
  /// Sends a signal to the program.
  void Signal(int signal_number);
  /// Writes bytes straight into the emulator, as another program drawing on the
  /// same terminal would (for example a shell while the program is suspended).
  void FeedEmulator(std::string_view bytes);

  /// Reads the program's output until `condition` holds; false at the deadline
  /// or when the output ended without it.
  bool WaitFor(const std::function<bool()>& condition, double seconds = 10);
  /// Reads output until the program ends; false at the deadline.
  bool WaitExit(double seconds = 10);
  /// Reads output until the program has stopped (job control); false at the deadline.
  bool WaitStopped(double seconds = 10);
  /// Reads output until the program has read every byte sent to it so far;
  /// false at the deadline or when the program has ended.
  bool WaitInputTaken(double seconds = 10);
  bool Running() const { return pid_ > 0 && !ended_; }
  const ExitInfo& Exit() const { return exit_; }

  /// Rows and columns are 1-based, as in the program.
  CellInfo CellAt(int row, int column) const;
  /// The row as UTF-8, every column, blanks included.
  std::string RowText(int row) const;
  /// The cells of row `row` from `column` on, `length` glyphs, as UTF-8.
  std::string TextAt(int row, int column, int length) const;
  int CursorRow() const;
  int CursorColumn() const;
  bool CursorVisible() const { return cursor_visible_; }
  /// 1 block, 2 underline, 3 bar (libvterm's VTERM_PROP_CURSORSHAPE numbers).
  int CursorShape() const { return cursor_shape_; }
  int BellCount() const { return bells_; }
  /// Everything the program wrote, raw.
  const std::string& Output() const { return output_; }
  /// The pty's terminal modes as the program left them.
  termios Modes() const;

  /// The screen with row numbers, the cursor and the bell count, for failure messages.
  std::string ScreenDump() const;

  /// Files in the working directory (names relative to it).
  void WriteFile(const std::string& name, std::string_view bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool FileExists(const std::string& name) const;

 private:
  /// Feeds what the program wrote into the emulator, waiting at most `timeout_ms`
  /// for the first byte. Returns false once the output has ended.
  bool Pump(int timeout_ms);
  void Reap(int options);

  friend struct EmulatorCallbacks;

  std::string work_dir_;
  std::function<void()> child_setup_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  bool output_closed_ = false;
  bool stopped_ = false;
  ExitInfo exit_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  int bells_ = 0;
  bool cursor_visible_ = true;
  int cursor_shape_ = 1;
};

}  // namespace vornake::e2e
