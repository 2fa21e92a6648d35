#include "files/write_behind.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/program_error.h"

namespace vornake {

using error_code::kDiskFull;

WriteBehind::WriteBehind(HostFile& file)
    : file_(file),
      // Zeroed, so that both pieces are resident from the start: memory stays
      // the same whatever the length of the output.
      gathering_(std::make_unique<uint8_t[]>(kCapacity)),
      flight_(std::make_unique<uint8_t[]>(kCapacity)) {
  // The thread takes no signal: they are the main thread's to act on, and a
  // key wait there must be woken by them.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread to be had: Ship writes on the caller's thread.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

WriteBehind::~WriteBehind() {
  Stop();
}

void WriteBehind::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return busy_ || quit_; });
    // A flight handed over is written even when asked to quit.
    if (!busy_) return;
    lock.unlock();
    std::exception_ptr failure;
    try {
      file_.WriteAt(flight_offset_, flight_.get(), flight_size_);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    failure_ = failure;
    busy_ = false;
    changed_.notify_all();
  }
}

void WriteBehind::Append(const uint8_t* bytes, size_t n) {
  std::copy_n(bytes, n, end());
  Grow(n);
}

void WriteBehind::AppendFill(size_t n, uint8_t value) {
  std::fill_n(end(), n, value);
  Grow(n);
}

void WriteBehind::Grow(size_t n) {
  size_ += n;
  if (n > 0) fresh_ = true;
}

void WriteBehind::CheckUsable() const {
  if (disk_full_) throw ProgramError(kDiskFull);
}

void WriteBehind::FailDiskFull() {
  disk_full_ = true;
  size_ = 0;
  fresh_ = false;
  flight_pending_ = false;
  flight_retry_ = false;
  throw ProgramError(kDiskFull);
}

void WriteBehind::FailFlight(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ProgramError& e) {
    if (e.code() == kDiskFull) FailDiskFull();
    flight_retry_ = true;
    throw;
  } catch (...) {
    flight_retry_ = true;
    throw;
  }
}

void WriteBehind::Drain() {
  if (!flight_pending_) return;
  if (flight_retry_) {
    try {
      file_.WriteAt(flight_offset_, flight_.get(), flight_size_);
    } catch (...) {
      FailFlight(std::current_exception());
    }
  } else {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (std::exception_ptr failure = std::exchange(failure_, nullptr)) {
      lock.unlock();
      FailFlight(failure);
    }
  }
  flight_pending_ = false;
  flight_retry_ = false;
}

void WriteBehind::Ship() {
  CheckUsable();
  Drain();
  std::swap(gathering_, flight_);
  flight_size_ = size_;
  flight_offset_ = offset_;
  flight_pending_ = true;
  offset_ += size_;
  size_ = 0;
  fresh_ = false;
  if (!thread_.joinable()) {
    flight_retry_ = true;  // written here and now, as a retry is
    Drain();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    busy_ = true;
  }
  changed_.notify_all();
}

void WriteBehind::WriteOut(size_t extra_zeros) {
  CheckUsable();
  Drain();
  std::fill_n(end(), extra_zeros, uint8_t{0});
  try {
    file_.WriteAt(offset_, gathering_.get(), size_ + extra_zeros);
  } catch (const ProgramError& e) {
    if (e.code() == kDiskFull) FailDiskFull();
    throw;
  }
  fresh_ = false;
}

void WriteBehind::Settle(size_t n) {
  std::copy(gathering_.get() + n, end(), gathering_.get());
  size_ -= n;
  offset_ += n;
}

}  // namespace vornake
