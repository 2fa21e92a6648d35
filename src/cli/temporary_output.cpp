#include "cli/temporary_output.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vornake::cli {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The temporary file a signal must remove. Changed only while the ending
// signals are blocked, so a handler never sees half a path.
char g_temporary[PATH_MAX + 1];
volatile sig_atomic_t g_temporary_set = 0;

/// Removes the temporary file, then ends the program by the same signal, with
/// its default action (and so the exit status a shell expects). unlink,
/// sigaction and raise are async-signal-safe.
extern "C" void EndBySignal(int signal_number) {
  if (g_temporary_set) ::unlink(g_temporary);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);  // delivered once the handler returns
}

/// Blocks the ending signals for its lifetime.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndingSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

void PrepareSignals() {
  for (int s : kEndingSignals) {
    struct sigaction current {};
    ::sigaction(s, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = EndBySignal;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(s, &action, nullptr);
  }
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_IGN);
}

std::unique_ptr<DescriptorFile> TemporaryOutput::Create(const std::string& path) {
  Discard();
  const SignalsBlocked blocked;
  std::string temporary;
  std::string prefix = BaseNameOf(path);
  prefix.insert(prefix.begin(), '.');
  prefix.push_back('.');
  auto file = CreateTemporaryFile(FolderOf(path), prefix, temporary);
  // A file that is replaced keeps its permissions: a listing made private
  // stays private (set-id bits are not carried over).
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ::fchmod(file->fd(), existing.st_mode & 0777);
  }
  if (temporary.size() > PATH_MAX) {
    ::unlink(temporary.c_str());
    throw HostFailure(error_code::kBadFileNumber, ENAMETOOLONG, HostAccess::Creating);
  }
  std::memcpy(g_temporary, temporary.c_str(), temporary.size() + 1);
  g_temporary_set = 1;
  target_ = path;
  temporary_ = std::move(temporary);
  return file;
}

void TemporaryOutput::Commit(bool replace) {
  const SignalsBlocked blocked;
  RenameOnto(temporary_, target_, replace);
  g_temporary_set = 0;
  temporary_.clear();
}

void TemporaryOutput::Discard() {
  if (temporary_.empty()) return;
  const SignalsBlocked blocked;
  ::unlink(temporary_.c_str());
  g_temporary_set = 0;
  temporary_.clear();
}

}  // namespace vornake::cli
