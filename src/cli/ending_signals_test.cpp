#include "cli/ending_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vornake::cli {
namespace {

/// Runs `body` in a child process; its exit status.
int InChild(const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void (*Disposition(int signal_number))(int) {
  struct sigaction now {};
  ::sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

TEST(EndingSignals, HandlersComeWithTheFirstThingToCleanUpAndIgnoredSignalsStayIgnored) {
  // Each case a child of its own: the handlers, once installed, stay.
  const std::function<void()> cleanups[] = {
      [] { SetFileToRemove("/nonexistent/.vornake-test"); },
      [] { SetProgressShownOn(2); },
  };
  for (const auto& cleanup : cleanups) {
    EXPECT_EQ(InChild([&] {
                // A sanitizer's own fault handlers are not the program's.
                ::signal(SIGSEGV, SIG_DFL);
                ::signal(SIGBUS, SIG_DFL);
                ::signal(SIGPIPE, SIG_IGN);
                ::signal(SIGINT, SIG_IGN);
                PrepareSignals(false);
                // Nothing to clean up yet: the default actions, PIPE's too;
                // a command that writes no file leaves XFSZ as it was. (A
                // fault's signal may have a sanitizer's handler meanwhile.)
                const auto fault_before = Disposition(SIGSEGV);
                if (Disposition(SIGPIPE) != SIG_DFL || Disposition(SIGTERM) != SIG_DFL ||
                    Disposition(SIGXFSZ) != SIG_DFL) {
                  return false;
                }
                cleanup();
                const auto handler = Disposition(SIGTERM);
                const bool handled = handler != SIG_DFL && Disposition(SIGPIPE) == handler &&
                                     Disposition(SIGRTMIN) == handler &&
                                     Disposition(SIGSEGV) == handler && handler != fault_before;
                return handled && Disposition(SIGINT) == SIG_IGN;
              }),
              0);
  }
  EXPECT_EQ(InChild([] {
              PrepareSignals(true);
              return Disposition(SIGXFSZ) == SIG_IGN && Disposition(SIGTERM) == SIG_DFL;
            }),
            0);
}

}  // namespace
}  // namespace vornake::cli
