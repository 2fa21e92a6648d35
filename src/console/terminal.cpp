#include "console/terminal.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>

#include "base/program_error.h"
#include "console/keys.h"
#include "console/terminal_terminfo.h"

namespace vornake {

namespace {

/// A lone Esc is told from the start of a sequence after this long without a byte.
constexpr double kEscDelay = 0.040;
/// Non-urgent frames come no closer together than this.
constexpr double kFrameInterval = 1.0 / 60;

// What the signal handlers tell the program. Handlers only set these and
// write one byte into the self-pipe, which wakes a blocked poll.
volatile std::sig_atomic_t break_requested = 0;
volatile std::sig_atomic_t end_requested = 0;
volatile std::sig_atomic_t suspend_requested = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t resized = 0;
int wake_read = -1;
int wake_write = -1;

// Calls write only (to the self-pipe), besides setting the flags above.
extern "C" void OnSignal(int signal_number) {
  const int saved_errno = errno;
  switch (signal_number) {
    case SIGINT:
      break_requested = 1;
      break;
    case SIGTSTP:
      suspend_requested = 1;
      break;
    case SIGCONT:
      continued = 1;
      break;
    case SIGWINCH:
      resized = 1;
      break;
    default:  // a signal that asks the process to stop
      end_requested = 1;
      break;
  }
  if (wake_write >= 0) {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = write(wake_write, &byte, 1);
  }
  errno = saved_errno;
}

// What a crash handler needs, made ready beforehand: it may only use
// async-signal-safe calls (write, tcsetattr, sigaction, raise).
termios saved_modes;
volatile std::sig_atomic_t have_modes = 0;
char crash_restore[512];
size_t crash_restore_size = 0;
/// The terminal is ours and not yet given back.
volatile std::sig_atomic_t crash_restore_armed = 0;

// Calls write, tcsetattr, sigaction and raise, on bytes and modes made ready before.
extern "C" void OnCrash(int signal_number) {
  if (crash_restore_armed) {
    crash_restore_armed = 0;
    const int saved_errno = errno;
    size_t written = 0;
    while (written < crash_restore_size) {
      const ssize_t count =
          write(STDOUT_FILENO, crash_restore + written, crash_restore_size - written);
      if (count > 0) {
        written += static_cast<size_t>(count);
      } else if (count == 0 || errno != EINTR) {
        break;  // nothing taken, no reason given: another try would loop for ever
      }
    }
    if (have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
    errno = saved_errno;
  }
  // The default action then ends the process as this signal does (status,
  // core dump): raised now, it is delivered as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  raise(signal_number);
}

/// Flags, the break, suspend, resume and resize.
constexpr int kControlSignals[] = {SIGINT, SIGTSTP, SIGCONT, SIGWINCH};
/// Signals that ask a process to stop: the program ends as EndProgram ends it,
/// files completed, terminal restored. The real-time signals count too.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                SIGPROF, SIGXCPU, SIGPIPE, SIGPOLL, SIGPWR,  SIGSTKFLT};
/// Signals of a crash: terminal modes and cursor restored, then the default action.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

struct sigaction old_actions[NSIG];
bool replaced[NSIG] = {};
/// The crash handlers run here, so that a stack overflow can still restore.
alignas(16) char crash_stack[64 * 1024];
stack_t old_crash_stack;
bool have_crash_stack = false;

void Replace(int signal_number, const struct sigaction& action) {
  if (sigaction(signal_number, &action, &old_actions[signal_number]) == 0) {
    replaced[signal_number] = true;
  }
}

/// A stop signal ignored when the program starts (nohup, a background job of
/// a script) stays ignored.
void ReplaceStopSignal(int signal_number, const struct sigaction& action) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  Replace(signal_number, action);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  // File reads and writes elsewhere in the program must not fail with EINTR.
  action.sa_flags = SA_RESTART;
  for (int signal_number : kControlSignals) Replace(signal_number, action);
  for (int signal_number : kStopSignals) ReplaceStopSignal(signal_number, action);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    ReplaceStopSignal(signal_number, action);
  }
  // SIGXFSZ: a file grown past the size limit is a full disk the program
  // reports, not a kill.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  Replace(SIGXFSZ, ignore);

  stack_t stack{};
  stack.ss_sp = crash_stack;
  stack.ss_size = sizeof crash_stack;
  have_crash_stack = sigaltstack(&stack, &old_crash_stack) == 0;
  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  sigfillset(&crash.sa_mask);
  crash.sa_flags = SA_ONSTACK;
  for (int signal_number : kCrashSignals) Replace(signal_number, crash);
}

void RestoreHandlers() {
  for (int signal_number = NSIG - 1; signal_number > 0; --signal_number) {
    if (!replaced[signal_number]) continue;
    sigaction(signal_number, &old_actions[signal_number], nullptr);
    replaced[signal_number] = false;
  }
  if (have_crash_stack) sigaltstack(&old_crash_stack, nullptr);
  have_crash_stack = false;
}

void DrainWakePipe() {
  char bytes[64];
  while (wake_read >= 0 && read(wake_read, bytes, sizeof bytes) > 0) {
  }
}

/// Waits in poll for input, a signal or the timeout (milliseconds, -1 for none).
void PollInput(bool with_stdin, int timeout_ms) {
  pollfd fds[2] = {{with_stdin ? STDIN_FILENO : -1, POLLIN, 0}, {wake_read, POLLIN, 0}};
  poll(fds, 2, timeout_ms);  // EINTR is as good as a wake-up
  DrainWakePipe();
}

double SecondsSinceStart() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool Terminal::IsInteractive() {
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && TerminfoCanAddressCursor();
}

Terminal::Terminal() : codes_(LoadTerminfoCodes()), renderer_(codes_) {
  std::setlocale(LC_ALL, "");
  // A Linux virtual console sounds the real frequencies; elsewhere a tone is a bell.
  int mode = 0;
  virtual_console_ = ioctl(STDOUT_FILENO, KDGETMODE, &mode) == 0;
  SecondsSinceStart();
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read = fds[0];
    wake_write = fds[1];
  }
  for (volatile std::sig_atomic_t* flag :
       {&break_requested, &end_requested, &suspend_requested, &continued, &resized}) {
    *flag = 0;
  }
  // What a crash handler sends: the cursor below the screen, visible, in the
  // terminal's own shape, and the terminal's own colours. A crash may cut a
  // frame inside an escape sequence, which would swallow the first of these
  // bytes: CAN ends a sequence in progress first.
  std::string restore = "\x18";
  restore += codes_.move_cursor(kRows, 1) + "\r\n" + codes_.show_cursor + codes_.default_cursor +
             "\x1b[0m";
  crash_restore_size = std::min(restore.size(), sizeof crash_restore);
  std::copy_n(restore.data(), crash_restore_size, crash_restore);
  // Set up in this order; Restore undoes it in reverse.
  InstallHandlers();
  crash_restore_armed = 1;
  CheckSize();
  if (fits_) {
    const Screen blank;  // cleared in NormalColours, cursor hidden at row 1, column 1
    renderer_.Render(blank, out_);
  } else {
    renderer_.RenderTooSmall(columns_, out_);
  }
  Flush();
  have_modes = tcgetattr(STDIN_FILENO, &saved_modes) == 0 ? 1 : 0;
  SetModes();
}

Terminal::~Terminal() {
  Restore(true);
}

void Terminal::SetModes() {
  if (!have_modes) return;
  termios modes = saved_modes;
  // Keys one by one, unechoed; Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O are keys too.
  modes.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  // Enter arrives as CR, bytes arrive whole.
  modes.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  // poll does the waiting and a read follows only what poll found. VMIN
  // stays 1 so that the terminal, if this program is killed beyond any
  // handler, is one a shell's read still waits on rather than ends at.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  // Ctrl-\ is a key (code 28), not a SIGQUIT that would leave the terminal raw.
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  // ISIG stays on: Ctrl-C is SIGINT (the break), Ctrl-Z SIGTSTP. NOFLSH: the
  // kernel would otherwise throw away typed-ahead keys (and unsent output)
  // whenever it raises one of them.
  modes.c_lflag |= NOFLSH;
  // TCSANOW: a mode switch must not discard typed-ahead keys either.
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

void Terminal::Restore(bool fresh_line) {
  if (restored_) return;
  restored_ = true;
  crash_restore_armed = 0;
  if (have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
  if (fresh_line) {
    if (fits_ && model_row_ > 0) out_ += codes_.move_cursor(model_row_, 1);
    out_ += "\r\n";
  }
  renderer_.RenderRestore(out_);
  Flush();
  RestoreHandlers();
  for (int* fd : {&wake_read, &wake_write}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  UnloadTerminfo();
}

void Terminal::Suspend() {
  if (fits_) out_ += codes_.move_cursor(kRows, 1);
  out_ += "\r\n";
  if (have_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
  renderer_.RenderRestore(out_);
  Flush();
  // SIGSTOP, not SIGTSTP: our handler holds SIGTSTP, and SIGSTOP stops even an
  // orphaned process group.
  raise(SIGSTOP);
  continued = 1;
}

void Terminal::HandleSignals(bool may_end) {
  if (suspend_requested) {
    suspend_requested = 0;
    Suspend();
  }
  if (continued) {
    continued = 0;
    SetModes();
    resized = 1;
  }
  if (resized) {
    resized = 0;
    // Keys already typed belong to the size they were typed at: taken in (or
    // dropped) before the new size decides.
    ReadInput();
    CheckSize();
    renderer_.Invalidate();
    stale_ = true;
  }
  if (may_end && !end_thrown_ && (end_requested || input_gone_)) {
    end_thrown_ = true;
    throw ProgramEnd{.by_signal = true};
  }
}

void Terminal::CheckSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    fits_ = size.ws_row >= kRows && size.ws_col >= kColumns;
    columns_ = size.ws_col;
  } else {
    fits_ = true;  // a size we cannot learn is taken to fit
    columns_ = kColumns;
  }
}

bool Terminal::NeedsDraw() const {
  if (screen_ == nullptr) return false;
  return stale_ || screen_ != drawn_screen_ || screen_->ChangeCount() != drawn_changes_;
}

void Terminal::Draw() {
  if (screen_ == nullptr) return;
  if (fits_) {
    renderer_.Render(*screen_, out_);
  } else if (stale_) {
    renderer_.RenderTooSmall(columns_, out_);
  }
  stale_ = false;
  drawn_screen_ = screen_;
  drawn_changes_ = screen_->ChangeCount();
  model_row_ = screen_->CursorRow();
}

void Terminal::ReadInput() {
  while (!input_gone_) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&fd, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    if (fd.revents & POLLIN) {
      char bytes[256];
      const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
      if (count > 0) {
        // While the size notice stands nothing on the screen can be seen, so
        // keys are dropped, never answered unseen (Ctrl-C is a signal, kept).
        if (fits_) {
          input_.append(bytes, static_cast<size_t>(count));
          last_input_ = Now();
        }
        continue;
      }
      if (count < 0 && errno == EINTR) continue;
      if (count < 0 && errno == EAGAIN) return;
      if (count == 0 && !(fd.revents & (POLLHUP | POLLERR))) return;
    }
    input_gone_ = true;  // hung up or failed: no key can ever come
  }
}

void Terminal::DecodeInput() {
  while (!input_.empty()) {
    const bool final = Now() - last_input_ >= kEscDelay;
    DecodedKey decoded = DecodeKey(input_, final, codes_.key_bindings);
    if (decoded.consumed == 0) {
      if (!final) return;
      decoded.consumed = 1;  // undecidable even now: drop a byte rather than stall
    }
    if (!decoded.key.empty()) keys_.push_back(std::move(decoded.key));
    input_.erase(0, decoded.consumed);
  }
}

int Terminal::EscTimeout() {
  if (input_.empty()) return -1;
  const double left = kEscDelay - (Now() - last_input_);
  return left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000));
}

void Terminal::Flush() {
  std::string_view rest = out_;
  while (!rest.empty() && !output_gone_) {
    const ssize_t count = write(STDOUT_FILENO, rest.data(), rest.size());
    if (count > 0) {
      rest.remove_prefix(static_cast<size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && errno == EAGAIN) {
      pollfd fd{STDOUT_FILENO, POLLOUT, 0};
      poll(&fd, 1, -1);
    } else {
      output_gone_ = true;  // the terminal is gone; drawing on is pointless
    }
  }
  out_.clear();
}

std::string Terminal::TakeKey() {
  ReadInput();
  DecodeInput();
  // Keys typed before the size notice wait until the screen is seen again.
  if (keys_.empty() || !fits_) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void Terminal::AwaitInput() {
  for (;;) {
    HandleSignals(true);
    // A terminal that has hung up can never deliver the key being waited for.
    if (input_gone_) throw ProgramEnd{.by_signal = true};
    if (NeedsDraw()) {
      Draw();
      Flush();
    }
    ReadInput();
    DecodeInput();
    if (break_requested || (fits_ && !keys_.empty())) return;
    if (input_gone_) continue;
    PollInput(true, EscTimeout());
  }
}

bool Terminal::TakeBreakRequest() {
  if (!break_requested) return false;
  break_requested = 0;
  return true;
}

void Terminal::StartTone(int hertz, double seconds) {
  if (NeedsDraw()) Draw();
  if (virtual_console_ && hertz > 0) {
    // KDMKTONE: the PC timer's divisor (1,193,180 Hz clock) and the length in ms.
    const unsigned long divisor = 1193180 / static_cast<unsigned long>(hertz);
    // Rounded to the nearest ms (lengths are never negative); lround would need libm.
    const unsigned long ms = static_cast<unsigned long>(seconds * 1000 + 0.5);
    Flush();
    if (ioctl(STDOUT_FILENO, KDMKTONE, (ms << 16) | divisor) == 0) return;
  }
  out_ += '\a';
  Flush();
}

double Terminal::Now() {
  return SecondsSinceStart();
}

void Terminal::WaitUntil(double when) {
  for (;;) {
    HandleSignals(true);
    if (NeedsDraw()) {
      Draw();
      Flush();
    }
    if (break_requested) return;
    const double left = when - Now();
    if (left <= 0) return;
    ReadInput();  // keys typed meanwhile are kept
    PollInput(!input_gone_, static_cast<int>(std::ceil(left * 1000)));
  }
}

void Terminal::Present(const Screen& screen, bool urgent) {
  screen_ = &screen;
  HandleSignals(true);
  // During long work this is called very often: look at the terminal at most
  // once a frame. The kernel keeps typed keys meanwhile.
  const double now = Now();
  if (!urgent && now - last_look_ < kFrameInterval) return;
  last_look_ = now;
  ReadInput();
  DecodeInput();
  if (!NeedsDraw()) return;
  Draw();
  Flush();
}

void Terminal::Finish(const Screen& screen) {
  if (restored_) return;
  screen_ = &screen;
  HandleSignals(false);
  Draw();
  // Beside a size notice the prompt goes on the row below it.
  Restore(!fits_);
  screen_ = nullptr;
}

}  // namespace vornake
