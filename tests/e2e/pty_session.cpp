#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vornake::e2e {

namespace {

using SteadyClock = std::chrono::steady_clock;

SteadyClock::time_point DeadlineAfter(double seconds) {
  return SteadyClock::now() +
         std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

/// Milliseconds left until `deadline`, at most `cap`.
int MillisecondsLeft(SteadyClock::time_point deadline, int cap = 100) {
  // The cast drops fractions: 0.4 ms left gives 0, and 250 ms left with the default cap gives 100.
  // The cap makes the wait loops come round regularly even when the program writes nothing.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return left < cap ? static_cast<int>(left) : cap;
}

// The ranges give one to four bytes. U+2550 takes the third branch: 0x2550 >> 12 is 2, giving E2;
// the middle six bits are 0x15, giving 95; the low six are 0x10, giving 90.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

/// An emulator colour as a PC palette number; -1 for the default colour.
int PcColour(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return -2;  // an RGB colour: never sent by the program
  // ANSI numbers have red in bit 0 and blue in bit 2, PC numbers the reverse, so the table swaps
  // those bits. Bit 3, the bright flag, is carried over: ANSI 9 becomes 4 + 8 = 12.
  constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int index = colour.indexed.idx;
  if (index > 15) return -2;
  return kPcOfAnsi[index & 7] + (index & 8);
}

}  // namespace

// A status that is neither an exit nor a death by signal leaves the defaults: not exited, status
// -1, signal 0.
ExitInfo DecodeStatus(int status) {
  ExitInfo info;
  if (WIFEXITED(status)) {
    info.exited = true;
    info.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    info.signal = WTERMSIG(status);
  }
  return info;
}

// libvterm hands back the user pointer given to vterm_screen_set_callbacks, here the session. The
// struct is a friend so that these plain functions can set its private fields.
struct EmulatorCallbacks {
  static int Bell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) session->cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) session->cursor_shape_ = value->number;
    return 1;
  }
};

PtySession::PtySession() {
  // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and
  // afterwards holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "vornake-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  work_dir_ = pattern;
}

PtySession::~PtySession() {
  // A child already reaped is left alone, since its process id may belong to another process by
  // now. The waitpid leaves no zombie and makes sure the child is gone before its directory is
  // removed.
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  if (vterm_ != nullptr) vterm_free(vterm_);
  std::error_code ignored;
  std::filesystem::remove_all(work_dir_, ignored);
}

bool PtySession::Start(const std::string& program, int rows, int columns) {
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer to this table instead of copying it.
  static const VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = EmulatorCallbacks::TermProp,
      .bell = EmulatorCallbacks::Bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // The directory changes before the exec, so a relative program path is looked up from the
    // working directory. Failures leave by _exit, which skips the exit handlers and buffered
    // output copied from the parent; a test sees them as status 126 or 127.
    if (chdir(work_dir_.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Many screen programs prefer these variables to the size of the pty, and inherited values
    // would contradict rows and columns.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    if (child_setup_) child_setup_();
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Non-blocking, so that Pump can read until EAGAIN and Send can turn to the output when the
  // input queue is full.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(master_, bytes.data(), bytes.size());
    if (count > 0) {
      // A write may take only part of the bytes; the rest goes round again. An interrupted write
      // is retried, while other errors drop what is left without a report.
      bytes.remove_prefix(static_cast<size_t>(count));
    } else if (count < 0 && errno == EAGAIN) {
      Pump(10);  // the program is busy writing: take its output so it reads again
    } else if (count < 0 && errno != EINTR) {
      return;
    }
  }
}

void PtySession::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The emulator gets its new size before the ioctl raises SIGWINCH, so the redraw lands in a grid
  // that already fits.
  vterm_set_size(vterm_, rows, columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::Signal(int signal_number) {
  if (pid_ > 0 && !ended_) kill(pid_, signal_number);
  // Reap never asks for continued children, so the flag is cleared here; otherwise the next
  // WaitStopped would succeed on the old stop.
  if (signal_number == SIGCONT) stopped_ = false;
}

// These bytes change the screen but are not added to the raw output.
void PtySession::FeedEmulator(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

bool PtySession::Pump(int timeout_ms) {
  if (output_closed_) return false;
  pollfd fd{master_, POLLIN, 0};
  // A timeout and a failed poll both count as output still open. A hang-up makes poll return a
  // positive count, and the read below then finds the end.
  if (poll(&fd, 1, timeout_ms) <= 0) return true;
  for (;;) {
    char bytes[4096];
    const ssize_t count = read(master_, bytes, sizeof bytes);
    if (count > 0) {
      output_.append(bytes, static_cast<size_t>(count));
      vterm_input_write(vterm_, bytes, static_cast<size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return true;
    output_closed_ = true;  // EIO: every holder of the pty's other side has closed it
    return false;
  }
}

void PtySession::Reap(int options) {
  if (pid_ <= 0 || ended_) return;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while nothing has changed, so no field is touched.
  if (waitpid(pid_, &status, options) != pid_) return;
  // Reported only when the caller passes WUNTRACED. A stopped child is still alive, so ended_ must
  // stay false.
  if (WIFSTOPPED(status)) {
    stopped_ = true;
    return;
  }
  ended_ = true;
  exit_ = DecodeStatus(status);
}

bool PtySession::WaitFor(const std::function<bool()>& condition, double seconds) {
  const auto deadline = DeadlineAfter(seconds);
  for (;;) {
    // Tested before the deadline, so even a wait of 0 seconds checks once. When the output ends,
    // the condition is tested once more, as the last bytes may have fulfilled it.
    if (condition()) return true;
    if (SteadyClock::now() >= deadline) return false;
    if (!Pump(MillisecondsLeft(deadline))) return condition();
  }
}

bool PtySession::WaitExit(double seconds) {
  const auto deadline = DeadlineAfter(seconds);
  for (;;) {
    Reap(WNOHANG);
    if (ended_) {
      // Whatever it wrote before it ended is still in the pty.
      while (Pump(0) && !output_closed_) {
        // A descendant may still hold the pty open, so the end of output may not come; the drain
        // stops once nothing is ready.
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) break;
      }
      return true;
    }
    if (SteadyClock::now() >= deadline) return false;
    // After the output has closed, Pump returns at once; the poll without descriptors then serves
    // as a short pause until the child can be reaped.
    if (!Pump(MillisecondsLeft(deadline, 20))) poll(nullptr, 0, MillisecondsLeft(deadline, 20));
  }
}

bool PtySession::WaitStopped(double seconds) {
  const auto deadline = DeadlineAfter(seconds);
  for (;;) {
    Reap(WNOHANG | WUNTRACED);
    if (stopped_) {
      // What it wrote before it stopped may reach this side of the
      // terminal a moment after: the screen is what it left.
      Pump(100);
      return true;
    }
    if (ended_ || SteadyClock::now() >= deadline) return false;
    Pump(MillisecondsLeft(deadline, 20));
  }
}

bool PtySession::WaitInputTaken(double seconds) {
  const auto deadline = DeadlineAfter(seconds);
  for (;;) {
    Reap(WNOHANG);
    if (ended_) return false;
    // What the program has yet to read waits in the terminal side's input queue.
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Stays -1 when the queue could not be examined, which counts as not yet empty and is tried
    // again until the deadline.
    int waiting = -1;
    if (slave >= 0) {
      if (ioctl(slave, FIONREAD, &waiting) != 0) waiting = -1;
      close(slave);
    }
    if (waiting == 0) return true;
    if (SteadyClock::now() >= deadline) return false;
    Pump(MillisecondsLeft(deadline, 10));
  }
}

CellInfo PtySession::CellAt(int row, int column) const {
  VTermScreenCell cell{};
  // libvterm counts from 0. Only the first code point of the cell is used, so combining marks are
  // left out.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  CellInfo info;
  info.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  info.fg = PcColour(cell.fg, true);
  info.bg = PcColour(cell.bg, false);
  info.blink = cell.attrs.blink;
  info.reverse = cell.attrs.reverse;
  info.bold = cell.attrs.bold;
  return info;
}

std::string PtySession::TextAt(int row, int column, int length) const {
  std::string text;
  // The length counts cells, not bytes: three cells of U+2550 give nine bytes.
  for (int i = 0; i < length; ++i) AppendUtf8(text, CellAt(row, column + i).glyph);
  return text;
}

std::string PtySession::RowText(int row) const {
  int rows = 0;
  int columns = 0;
  // The size is asked for each time, so the row follows a Resize.
  vterm_get_size(vterm_, &rows, &columns);
  return TextAt(row, 1, columns);
}

int PtySession::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

int PtySession::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

termios PtySession::Modes() const {
  termios modes{};
  // On Linux the master side reports the modes of the terminal side, and it can still be asked
  // after the program has ended.
  tcgetattr(master_, &modes);
  return modes;
}

std::string PtySession::ScreenDump() const {
  // A command-line test never starts a terminal: its failure text is all there is.
  if (vterm_ == nullptr) return "No terminal was started: no screen to show.\n";
  int rows = 0;
  int columns = 0;
  vterm_get_size(vterm_, &rows, &columns);
  std::ostringstream dump;
  dump << "Screen (" << rows << "x" << columns << "), cursor at row " << CursorRow() << " column "
       << CursorColumn() << (cursor_visible_ ? " visible" : " hidden") << ", shape "
       << cursor_shape_ << ", " << bells_ << " bell(s):\n";
  for (int row = 1; row <= rows; ++row) {
    std::string text = RowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    dump << (row < 10 ? " " : "") << row << "|" << text << "\n";
  }
  // The tail of the raw stream, escapes made visible.
  const size_t tail = output_.size() > 400 ? output_.size() - 400 : 0;
  dump << "Last output bytes: ";
  for (size_t i = tail; i < output_.size(); ++i) {
    const auto byte = static_cast<unsigned char>(output_[i]);
    // The unsigned byte matters: as a signed char, UTF-8 bytes from 0x80 up would be negative and
    // pass for control characters. A carriage return prints as \xd.
    if (byte == 0x1B) {
      dump << "\\e";
    } else if (byte < 0x20 || byte == 0x7F) {
      dump << "\\x" << std::hex << static_cast<int>(byte) << std::dec;
    } else {
      dump << static_cast<char>(byte);
    }
  }
  dump << "\n";
  return dump.str();
}

void PtySession::WriteFile(const std::string& name, std::string_view bytes) const {
  const std::filesystem::path path = std::filesystem::path(work_dir_) / name;
  // Lets a name carry folders, as in "ma/x.com".
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string PtySession::ReadFile(const std::string& name) const {
  std::ifstream file(std::filesystem::path(work_dir_) / name, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + name);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool PtySession::FileExists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::path(work_dir_) / name);
}

}  // namespace vornake::e2e
