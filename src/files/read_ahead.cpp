#include "files/read_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace vornake {

ReadAhead::ReadAhead(HostFile& file) : file_(file) {
  // Page-aligned and zeroed (see MakePageBytes).
  for (Piece& piece : pieces_) {
    piece.bytes = MakePageBytes(kPieceSize);
    free_.push_back(&piece);
  }
  // The thread takes no signal: they are the main thread's to act on.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    direct_ = true;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ReadAhead::~ReadAhead() {
  Stop();
}

void ReadAhead::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
  stopped_ = true;
}

void ReadAhead::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || (started_ && !done_ && !free_.empty()); });
    if (quit_) return;
    Piece* piece = free_.back();
    free_.pop_back();
    lock.unlock();
    size_t size = 0;
    std::exception_ptr failure;
    try {
      size = file_.Read(piece->bytes.get(), kPieceSize);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    piece->size = size;
    if (size > 0) {
      filled_.push_back(piece);
    } else {
      free_.push_back(piece);
      failure_ = failure;
      done_ = true;
    }
    changed_.notify_all();
  }
}

std::span<const uint8_t> ReadAhead::Peek() {
  if (current_ != nullptr && position_ < current_->size) return Current();
  if (ended_) return {};
  position_ = 0;
  if (direct_) {
    // Every piece read ahead has been consumed: any piece will do.
    if (current_ == nullptr) current_ = &pieces_[0];
    current_->size = 0;
    current_->size = file_.Read(current_->bytes.get(), kPieceSize);
    ended_ = current_->size == 0;
    return Current();
  }
  std::unique_lock lock(mutex_);
  if (current_ != nullptr) free_.push_back(current_);
  current_ = nullptr;
  started_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !filled_.empty() || done_ || stopped_; });
  if (!filled_.empty()) {
    current_ = filled_.front();
    filled_.pop_front();
    return Current();
  }
  if (std::exception_ptr failure = std::exchange(failure_, nullptr)) {
    direct_ = true;
    std::rethrow_exception(failure);
  }
  if (!done_) {
    // The thread was stopped before the end: read on here.
    direct_ = true;
    lock.unlock();
    return Peek();
  }
  ended_ = true;
  return {};
}

void ReadAhead::Consume(size_t n) {
  if (current_ != nullptr) position_ += std::min(n, current_->size - position_);
}

}  // namespace vornake
