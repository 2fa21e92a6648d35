#include "cli/ending_signals.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "cli/progress.h"

namespace vornake::cli {

namespace {

// The temporary file a signal must remove. A fault's handler may run on a
// kept thread: the flag is set (release) only once the path is whole, and
// lock-free atomics are safe in a handler.
char g_file[PATH_MAX + 1];
std::atomic<bool> g_file_set{false};
std::atomic<int> g_progress_fd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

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

/// The signals of a fault, on whichever thread it comes: the same clean-up,
/// then the default action (a core dump where one is wanted).
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Calls unlink, write, sigaction and raise (all async-signal-safe).
extern "C" void EndBySignal(int signal_number) {
  if (g_file_set.load(std::memory_order_acquire)) ::unlink(g_file);
  const int fd = g_progress_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, kEraseLine, sizeof kEraseLine - 1);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);  // delivered once the handler returns
}

/// The handlers, installed the first time there is something to clean up: a
/// process with nothing to remove or erase ends by the default action just
/// as well, and a conversion of a small file pays for no handler. One call a
/// signal; one the caller left ignored is put back as it was (PIPE, which
/// PrepareSignals set to its default, is taken in any case).
std::atomic<bool> g_installed{false};

void InstallHandlers() {
  if (g_installed.exchange(true)) return;
  const sigset_t all = EndingSet();
  // No ending signal between a handler and the disposition put back.
  const EndingSignalsBlocked blocked;
  for (int s : EndingSignals()) {
    struct sigaction action {};
    action.sa_handler = EndBySignal;
    action.sa_mask = all;
    struct sigaction before {};
    ::sigaction(s, &action, &before);
    if (before.sa_handler == SIG_IGN) ::sigaction(s, &before, nullptr);
  }
  for (int s : kFaultSignals) {
    struct sigaction action {};
    action.sa_handler = EndBySignal;
    sigfillset(&action.sa_mask);
    ::sigaction(s, &action, nullptr);
  }
}

}  // namespace

void PrepareSignals(bool writes_files) {
  // The handlers come afresh with the first file to remove after this.
  g_installed.store(false);
  // A closed pipe ends the program at once and quietly, even where the
  // caller left PIPE ignored.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &default_action, nullptr);
  if (writes_files) ::signal(SIGXFSZ, SIG_IGN);
}

EndingSignalsBlocked::EndingSignalsBlocked() {
  const sigset_t set = EndingSet();
  // This thread's mask: the kept threads block these signals for good, so
  // that none of them can take one meanwhile.
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void EndByClosedPipe() {
  // Not ignored (see PrepareSignals) and not blocked here: the signal ends the process,
  // through the handler where there is something to clean up.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  ::raise(SIGPIPE);
}

bool SetFileToRemove(const std::string& path) {
  g_file_set.store(false);  // before the path changes: a fault's handler may run meanwhile
  if (path.empty()) return true;
  if (path.size() > PATH_MAX) return false;
  InstallHandlers();
  std::memcpy(g_file, path.c_str(), path.size() + 1);
  g_file_set.store(true, std::memory_order_release);
  return true;
}

void SetProgressShownOn(int fd) {
  if (fd >= 0) InstallHandlers();
  g_progress_fd.store(fd, std::memory_order_relaxed);
}

}  // namespace vornake::cli
