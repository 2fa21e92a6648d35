#include "cli/temporary_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ending_signals.h"
#include "host/temporary_output_test_fixture.h"
#include "io/kept_thread.h"

namespace vornake::cli {
namespace {

namespace fs = std::filesystem;

/// The command line's temporary output under its signal handlers, each case
/// with unnamed files and, as on a file system without them, with named
/// temporary files.
class CliTemporaryOutputTest : public TemporaryOutputFolderTest {};

/// Runs `body` in a child process that has the command line's signal
/// handlers and leaves no core file; how the child ended (a wait status).
int InChild(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    PrepareSignals(true);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

::testing::AssertionResult EndedBy(int status, int signal_number) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == signal_number) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << (WIFSIGNALED(status) ? std::string("signal ") + sigabbrev_np(WTERMSIG(status))
                                 : "exit status " + std::to_string(WEXITSTATUS(status)));
}

/// The command line's watch, with a signal sent to the process inside the
/// publish window.
class SignalInTheWindow : public TemporaryNameWatch {
 public:
  explicit SignalInTheWindow(int signal_number) : signal_(signal_number) {}
  void Guarded(const std::function<void()>& change) override {
    EndingSignalsWatch().Guarded(change);
  }
  bool Watch(const std::string& path) override { return EndingSignalsWatch().Watch(path); }
  void Publishing() override {
    ::kill(::getpid(), signal_);
    ::usleep(20000);  // time for another thread to take it and end the process here
  }

 private:
  int signal_;
};

/// A page that may not be touched: a store there faults as a bug would
/// (a null pointer would be caught first by the sanitizer builds).
volatile int* UntouchablePage() {
  static void* const page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : static_cast<volatile int*>(page);
}

TEST_P(CliTemporaryOutputTest, AnEndingSignalInThePublishWindowWaitsUntilTheNameIsWhole) {
  const std::string old_bytes(100000, 'o'), new_bytes(300000, 'n');
  for (const int signal_number : {SIGPIPE, SIGTERM}) {
    SCOPED_TRACE(sigabbrev_np(signal_number));
    Put("OUT", old_bytes, 0644);
    const int status = InChild([&] {
      // An idle kept thread, which the kernel could choose for a signal sent
      // to the process while the main thread blocks it.
      KeptThread idle;
      if (!idle.Start([] {})) ::_exit(3);
      idle.Wait();
      SignalInTheWindow watch(signal_number);
      TemporaryOutput output(watch);
      Write(output, new_bytes);
      output.Publish(true);
      ::_exit(0);  // not reached: the signal ends the process as the window closes
    });
    EXPECT_TRUE(EndedBy(status, signal_number));
    EXPECT_EQ(Names(), std::vector<std::string>{"OUT"});
    const std::string got = Get("OUT");
    EXPECT_TRUE(got == old_bytes || got == new_bytes) << got.size() << " bytes";
  }
}

TEST_P(CliTemporaryOutputTest, AFaultOnAKeptThreadLeavesNoTemporaryFile) {
  const int status = InChild([&] {
    // A sanitizer's own fault handler would end the child its own way; the
    // program has none, so the fault meets only what the output installs.
    ::signal(SIGSEGV, SIG_DFL);
    TemporaryOutput output(EndingSignalsWatch());
    Write(output, "half written");
    KeptThread faulty;
    volatile int* const page = UntouchablePage();
    if (page == nullptr) ::_exit(4);
    if (!faulty.Start([page] { *page = 1; })) ::_exit(3);
    faulty.Wait();
    ::_exit(0);
  });
  EXPECT_TRUE(EndedBy(status, SIGSEGV));
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, CliTemporaryOutputTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
}  // namespace vornake::cli
