#include "io/kept_thread.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vornake {

struct KeptThread::Worker {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> work;  ///< set while busy
  bool done = true;
  std::thread thread;

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return static_cast<bool>(work); });
      std::function<void()> job = std::move(work);
      lock.unlock();
      job();  // the work reports its own failures
      job = nullptr;
      lock.lock();
      work = nullptr;
      done = true;
      changed.notify_all();
    }
  }
};

namespace {

/// The idle threads; never destroyed, like the threads.
struct Idle {
  std::mutex mutex;
  std::vector<KeptThread::Worker*> workers;
  int started = 0;
  int works = 0;
};

Idle*& IdlePointer();

/// A child of fork has none of the threads: it starts its own when it needs one.
extern "C" void ForgetThreadsInChild() {
  IdlePointer() = new Idle();
}

Idle*& IdlePointer() {
  static Idle* idle = [] {
    ::pthread_atfork(nullptr, nullptr, ForgetThreadsInChild);
    return new Idle();
  }();
  return idle;
}

Idle& Idlers() {
  return *IdlePointer();
}

}  // namespace

bool KeptThread::Start(std::function<void()> work) {
  Wait();
  Idle& idle = Idlers();
  Worker* worker = nullptr;
  {
    std::lock_guard lock(idle.mutex);
    if (!idle.workers.empty()) {
      worker = idle.workers.back();
      idle.workers.pop_back();
    }
  }
  if (worker == nullptr) {
    auto fresh = std::make_unique<Worker>();
    // Every signal is the main thread's but a fault's: a fault is delivered to
    // the thread that made it and cannot wait, so it must reach the crash
    // handler here too. A write to a closed pipe then fails with EPIPE.
    sigset_t all, before;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
      sigdelset(&all, fault);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      Worker* w = fresh.get();
      fresh->thread = std::thread([w] { w->Run(); });
    } catch (const std::system_error&) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      return false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    worker = fresh.release();  // kept for the life of the process
    std::lock_guard lock(idle.mutex);
    ++idle.started;
  }
  {
    std::lock_guard lock(idle.mutex);
    ++idle.works;
  }
  {
    std::lock_guard lock(worker->mutex);
    worker->done = false;
    worker->work = std::move(work);
  }
  worker->changed.notify_all();
  worker_ = worker;
  return true;
}

void KeptThread::Wait() {
  Worker* worker = std::exchange(worker_, nullptr);
  if (worker == nullptr) return;
  {
    std::unique_lock lock(worker->mutex);
    worker->changed.wait(lock, [worker] { return worker->done; });
  }
  Idle& idle = Idlers();
  std::lock_guard lock(idle.mutex);
  idle.workers.push_back(worker);
}

int KeptThread::threads_started() {
  Idle& idle = Idlers();
  std::lock_guard lock(idle.mutex);
  return idle.started;
}

int KeptThread::works_started() {
  Idle& idle = Idlers();
  std::lock_guard lock(idle.mutex);
  return idle.works;
}

}  // namespace vornake
