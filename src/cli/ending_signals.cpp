#include "cli/ending_signals.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace vornake::cli {

namespace {

// The temporary file a signal must remove.
char g_file[PATH_MAX + 1];
volatile sig_atomic_t g_file_set = 0;
volatile sig_atomic_t g_progress_fd = -1;

/// Carriage return and clear to the end of the line.
constexpr char kErase[] = "\r\x1b[K";

std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGTERM,   SIGINT,  SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGPOLL, SIGPWR,  SIGSTKFLT};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : EndingSignals()) sigaddset(&set, s);
  return set;
}

/// unlink, write, sigaction and raise are async-signal-safe.
extern "C" void EndBySignal(int signal_number) {
  if (g_file_set) ::unlink(g_file);
  const int fd = g_progress_fd;
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, kErase, sizeof kErase - 1);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);  // delivered once the handler returns
}

}  // namespace

void PrepareSignals() {
  const sigset_t all = EndingSet();
  for (int s : EndingSignals()) {
    struct sigaction current {};
    ::sigaction(s, nullptr, &current);
    if (current.sa_handler == SIG_IGN && s != SIGPIPE) continue;
    struct sigaction action {};
    action.sa_handler = EndBySignal;
    action.sa_mask = all;
    ::sigaction(s, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

EndingSignalsBlocked::EndingSignalsBlocked() {
  const sigset_t set = EndingSet();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool SetFileToRemove(const std::string& path) {
  g_file_set = 0;
  if (path.empty()) return true;
  if (path.size() > PATH_MAX) return false;
  std::memcpy(g_file, path.c_str(), path.size() + 1);
  g_file_set = 1;
  return true;
}

void SetProgressShownOn(int fd) {
  g_progress_fd = fd;
}

}  // namespace vornake::cli
