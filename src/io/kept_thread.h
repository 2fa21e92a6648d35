#pragma once

#include <functional>

namespace vornake {

/// Work run on a thread that the process starts once and keeps: a file that
/// needs a thread to read ahead or write behind borrows one for as long as it
/// is open, and the next file that needs one gets the same thread back, so no
/// file starts a thread of its own. The threads take no signal but those of
/// a fault they make themselves (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS), which
/// go to the crash handler as on the main thread. Every other signal, SIGPIPE
/// included, is the main thread's to act on, so that a part of the program
/// that blocks them there is never cut short by another thread taking one; a
/// write to a closed pipe here fails with EPIPE instead, for the main thread
/// to end on. Kept threads are never ended: they wait, idle, until the
/// process exits.
class KeptThread {
 public:
  KeptThread() = default;
  /// Waits for the work, as Wait does.
  ~KeptThread() { Wait(); }
  KeptThread(const KeptThread&) = delete;
  KeptThread& operator=(const KeptThread&) = delete;

  /// Runs `work` on a kept thread (an idle one, or one started for it); false
  /// when no thread can be had, and then nothing runs.
  bool Start(std::function<void()> work);
  /// Waits until the work has returned; the thread goes back to the idle ones.
  void Wait();
  bool running() const { return worker_ != nullptr; }

  /// Threads started in the process so far, and works run on them, for tests.
  static int threads_started();
  static int works_started();

  struct Worker;

 private:
  Worker* worker_ = nullptr;
};

}  // namespace vornake
