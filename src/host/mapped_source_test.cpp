#include "host/mapped_source.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/input_changed.h"

namespace vornake {
namespace {

TEST(MappedSource, AFileCutShortWhileReadFailsAsChangedInsteadOfEndingTheProcess) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  const std::string text(3 << 20, 'A');
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));

  MappedSource source(fd, text.size());
  std::span<const uint8_t> window = source.Peek();
  ASSERT_EQ(window.size(), size_t{1} << 20);
  EXPECT_EQ(window[0], 'A');
  // The file shrinks under the mapping: its pages past the end can no longer be read.
  ASSERT_EQ(ftruncate(fd, 0), 0);
  volatile uint8_t last = window[window.size() - 1];
  EXPECT_EQ(last, 0) << "the unreadable rest of the window reads as zeros";
  source.Consume(window.size());
  EXPECT_THROW(source.Peek(), InputChanged);
  std::fclose(file);
}

volatile sig_atomic_t sent_seen = 0;

/// The handler from before: counts the sent SIGBUS; a fault that reaches it
/// (the guard gone) ends the test process as SIGBUS does.
extern "C" void CountSent(int signal_number, siginfo_t* info, void*) {
  if (info->si_code <= 0) {
    sent_seen = sent_seen + 1;
    return;
  }
  signal(signal_number, SIG_DFL);
}

TEST(MappedSource, ASentSigbusGoesToTheHandlerFromBeforeAndTheGuardStays) {
  struct sigaction before {
  }, saved{};
  before.sa_sigaction = CountSent;
  before.sa_flags = SA_SIGINFO;
  sigemptyset(&before.sa_mask);
  ASSERT_EQ(sigaction(SIGBUS, &before, &saved), 0);
  sent_seen = 0;
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  const std::string text(2 << 20, 'A');
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  {
    MappedSource source(fd, text.size());
    std::span<const uint8_t> window = source.Peek();
    ASSERT_EQ(raise(SIGBUS), 0);
    ASSERT_EQ(kill(getpid(), SIGBUS), 0);
    EXPECT_EQ(sent_seen, 2) << "a sent SIGBUS is the handler's from before, not swallowed";
    ASSERT_EQ(ftruncate(fd, 0), 0);
    volatile uint8_t last = window[window.size() - 1];
    EXPECT_EQ(last, 0) << "the window is still guarded";
    source.Consume(window.size());
    EXPECT_THROW(source.Peek(), InputChanged);
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGBUS, &saved, &after), 0);
  EXPECT_EQ(after.sa_sigaction, &CountSent) << "the handler from before is back";
  std::fclose(file);
}

}  // namespace
}  // namespace vornake
