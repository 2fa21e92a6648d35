#include "io/kept_thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "io/page_bytes.h"

namespace vornake {
namespace {

TEST(KeptThreadTest, WorkRunsOnAThreadThatIsKeptForTheNextWork) {
  std::atomic<int> runs{0};
  {
    KeptThread first;
    ASSERT_TRUE(first.Start([&] { ++runs; }));
    first.Wait();
  }
  const int threads = KeptThread::threads_started();
  for (int i = 0; i < 10; ++i) {
    KeptThread again;
    ASSERT_TRUE(again.Start([&] { ++runs; }));
    EXPECT_TRUE(again.running());
  }  // each waits for its work when dropped
  EXPECT_EQ(runs.load(), 11);
  EXPECT_EQ(KeptThread::threads_started(), threads);
}

TEST(KeptThreadTest, TakesTheSignalsOfItsOwnFaultsAndNoOthers) {
  sigset_t mask;
  sigemptyset(&mask);
  KeptThread thread;
  ASSERT_TRUE(thread.Start([&] { pthread_sigmask(SIG_SETMASK, nullptr, &mask); }));
  thread.Wait();
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    EXPECT_FALSE(sigismember(&mask, fault)) << sigabbrev_np(fault);
  }
  for (int ending : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGWINCH,
                     SIGTSTP, SIGCONT, SIGRTMIN, SIGRTMAX}) {
    EXPECT_TRUE(sigismember(&mask, ending)) << ending;
  }
}

TEST(KeptThreadTest, AWriteToAClosedPipeFailsWithEpipeAndLeavesTheProcessRunning) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  int error = 0;
  KeptThread thread;
  ASSERT_TRUE(thread.Start([&] {
    const char byte = 0;
    error = write(fds[1], &byte, 1) < 0 ? errno : 0;
  }));
  thread.Wait();
  close(fds[1]);
  EXPECT_EQ(error, EPIPE);
}

TEST(KeptThreadTest, AChildOfForkStartsThreadsOfItsOwn) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer does not support starting threads in the child of a "
                  "process that had threads when it forked, which is what this test does";
#endif
  KeptThread warm;
  ASSERT_TRUE(warm.Start([] {}));
  warm.Wait();
  EXPECT_EXIT(
      {
        std::atomic<bool> ran{false};
        KeptThread in_child;
        if (!in_child.Start([&] { ran = true; })) std::_Exit(2);
        in_child.Wait();
        std::_Exit(ran ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PiecePoolTest, ABufferGivenBackIsTheNextOneTakenAndPageAligned) {
  PiecePool& pool = PiecePool::Shared();
  uint8_t* first = pool.Take();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4096, 0u);
  first[0] = 7;
  first[PiecePool::kBufferSize - 1] = 9;
  pool.Give(first);
  const size_t made = pool.buffers_made();
  uint8_t* again = pool.Take();
  EXPECT_EQ(again, first);
  EXPECT_EQ(pool.buffers_made(), made);
  pool.Give(again);
}

TEST(PiecePoolTest, MakingThePoolResidentKeepsEveryByteAndMakesTheStandardSet) {
  PiecePool& pool = PiecePool::Shared();
  uint8_t* held = pool.Take();
  std::memset(held, 0x5C, 3 * 4096);
  pool.MakeResident();
  EXPECT_TRUE(pool.resident());
  EXPECT_GE(pool.buffers_made(), PiecePool::kStandardSet);
  for (size_t i = 0; i < 3 * 4096; ++i) ASSERT_EQ(held[i], 0x5C) << i;
  pool.Give(held);
}

}  // namespace
}  // namespace vornake
