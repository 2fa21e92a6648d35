#include "io/read_ahead.h"

#include <algorithm>
#include <utility>

namespace vornake {

namespace {

constexpr size_t kPage = 4096;

size_t RoundUpToPage(uint64_t n) {
  return static_cast<size_t>((n + kPage - 1) / kPage * kPage);
}

}  // namespace

ReadAhead::ReadAhead(HostFile& file) : file_(file), known_size_(file.KnownSize()) {}

ReadAhead::~ReadAhead() {
  Stop();
}

void ReadAhead::Stop() {
  if (!thread_.running()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.Wait();
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

void ReadAhead::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || (!done_ && !free_.empty()); });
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

bool ReadAhead::Large() const {
  if (known_size_) return std::max(*known_size_, read_) > kPieceSize;
  return read_ >= kPieceSize;
}

bool ReadAhead::StartThread() {
  // Every byte read here has been consumed: all three pieces are free.
  PiecePool::Shared().MakeResident();
  free_.clear();
  for (Piece& piece : pieces_) {
    if (!piece.bytes) piece.bytes = TakePageBytes();
    piece.size = 0;
    free_.push_back(&piece);
  }
  current_ = nullptr;
  if (thread_.Start([this] { Run(); })) return true;
  free_.clear();
  return false;
}

std::span<const uint8_t> ReadAhead::ReadHere() {
  // Every piece read before has been consumed: any piece will do.
  if (current_ == nullptr) current_ = &pieces_[0];
  if (!current_->bytes) current_->bytes = TakePageBytes();
  // A file of known size is read in a call sized to what is left of it (a
  // page past its end finds the end).
  size_t request = kPieceSize;
  if (known_size_) {
    const uint64_t left = *known_size_ > read_ ? *known_size_ - read_ : 0;
    request = std::min(kPieceSize, RoundUpToPage(std::max<uint64_t>(left, 1)));
  }
  current_->size = 0;
  current_->size = file_.Read(current_->bytes.get(), request);
  read_ += current_->size;
  // A read that stops short of its request just at the known size met the
  // end: no call more to find it. (Short of the size, or at an unknown one,
  // a read may stop short of the end, as on /proc.)
  ended_ =
      current_->size == 0 || (known_size_ && read_ == *known_size_ && current_->size < request);
  return Current();
}

std::span<const uint8_t> ReadAhead::Peek() {
  if (current_ != nullptr && position_ < current_->size) return Current();
  if (ended_) return {};
  position_ = 0;
  if (direct_) {
    if (stay_direct_ || !Large()) return ReadHere();
    if (!StartThread()) {
      stay_direct_ = true;
      return ReadHere();
    }
    direct_ = false;
  }
  std::unique_lock lock(mutex_);
  if (current_ != nullptr) free_.push_back(current_);
  current_ = nullptr;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !filled_.empty() || done_ || stopped_; });
  if (!filled_.empty()) {
    current_ = filled_.front();
    filled_.pop_front();
    return Current();
  }
  if (std::exception_ptr failure = std::exchange(failure_, nullptr)) {
    direct_ = stay_direct_ = true;
    std::rethrow_exception(failure);
  }
  if (!done_) {
    // The thread was stopped before the end: read on here.
    direct_ = stay_direct_ = true;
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
