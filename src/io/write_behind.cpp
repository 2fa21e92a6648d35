#include "io/write_behind.h"

#include <algorithm>
#include <utility>

#include "base/program_error.h"

namespace vornake {

using error_code::kDiskFull;

WriteBehind::WriteBehind(HostFile& file) : file_(file) {
  static_assert(kCapacity <= PiecePool::kBufferSize && kPieceSize % kAlignment == 0);
  // Page-aligned, from the pool; nothing of it is read before it is written.
  pieces_[0].bytes = TakePageBytes();
  gathering_ = &pieces_[0];
}

WriteBehind::~WriteBehind() {
  Stop();
}

void WriteBehind::BecomeLarge() {
  large_ = true;
  PiecePool::Shared().MakeResident();
  for (size_t i = 1; i < kPieces; ++i) {
    pieces_[i].bytes = TakePageBytes();
    free_.push_back(&pieces_[i]);
  }
  // No thread to be had: Ship writes on the caller's thread.
  threaded_ = thread_.Start([this] { Run(); });
}

void WriteBehind::Stop() {
  if (!thread_.running()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.Wait();
  // Anything still queued would be written here from now on.
  threaded_ = false;
  if (!queued_.empty()) halted_ = true;
}

void WriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || (!queued_.empty() && !halted_); });
    if (quit_) return;
    Piece* piece = queued_.front();
    lock.unlock();
    std::exception_ptr failure;
    try {
      file_.WriteAt(piece->offset, piece->bytes.get(), piece->size);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure) {
      // The piece stays first in the queue, for the caller to write again.
      failure_ = failure;
      halted_ = true;
    } else {
      queued_.pop_front();
      free_.push_back(piece);
    }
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
  gathering_->size += n;
  if (n > 0) fresh_ = true;
}

void WriteBehind::CheckUsable() const {
  if (disk_full_) throw ProgramError(kDiskFull);
}

void WriteBehind::MarkDiskFull() {
  disk_full_ = true;
  gathering_->size = 0;
  fresh_ = false;
}

void WriteBehind::FailQueued(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ProgramError& e) {
    if (e.code() == kDiskFull) {
      // Nothing queued is kept; the thread stays halted.
      for (Piece* piece : queued_) free_.push_back(piece);
      queued_.clear();
      MarkDiskFull();
      throw;  // the host's own failure, with its reason
    }
    halted_ = true;
    throw;
  } catch (...) {
    halted_ = true;
    throw;
  }
}

void WriteBehind::WriteQueued() {
  while (!queued_.empty()) {
    Piece* piece = queued_.front();
    try {
      file_.WriteAt(piece->offset, piece->bytes.get(), piece->size);
    } catch (...) {
      FailQueued(std::current_exception());
    }
    queued_.pop_front();
    free_.push_back(piece);
  }
  halted_ = false;
}

template <typename Ready>
void WriteBehind::AwaitThread(std::unique_lock<std::mutex>& lock, Ready ready) {
  changed_.wait(lock, [&] { return halted_ || ready(); });
  if (!halted_) return;
  if (std::exception_ptr failure = std::exchange(failure_, nullptr)) FailQueued(failure);
  WriteQueued();
}

void WriteBehind::Drain() {
  std::unique_lock lock(mutex_);
  AwaitThread(lock, [this] { return queued_.empty(); });
}

void WriteBehind::Ship() {
  CheckUsable();
  if (!large_) BecomeLarge();
  std::unique_lock lock(mutex_);
  AwaitThread(lock, [this] { return !free_.empty(); });
  Piece* next = free_.back();
  free_.pop_back();
  next->offset = gathering_->offset + gathering_->size;
  next->size = 0;
  queued_.push_back(gathering_);
  gathering_ = next;
  fresh_ = false;
  if (!threaded_) {
    WriteQueued();  // no thread: written here and now
    return;
  }
  lock.unlock();
  changed_.notify_all();
}

void WriteBehind::WriteOut(size_t extra_zeros) {
  CheckUsable();
  Drain();
  std::fill_n(end(), extra_zeros, uint8_t{0});
  try {
    file_.WriteAt(offset(), gathering_->bytes.get(), size() + extra_zeros);
  } catch (const ProgramError& e) {
    if (e.code() == kDiskFull) MarkDiskFull();
    throw;
  }
  fresh_ = false;
}

void WriteBehind::Settle(size_t n) {
  uint8_t* bytes = gathering_->bytes.get();
  std::copy(bytes + n, end(), bytes);
  gathering_->size -= n;
  gathering_->offset += n;
}

}  // namespace vornake
