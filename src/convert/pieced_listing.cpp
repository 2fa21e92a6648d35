#include "convert/pieced_listing.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vornake {

namespace {

/// Bytes handed out by one Peek, and read before they are let go.
constexpr uint64_t kWindow = uint64_t{1} << 20;
/// Bytes let go at once behind the reading: each time costs every thread's
/// core a flush of its address cache.
constexpr uint64_t kReleased = uint64_t{2} << 20;

}  // namespace

PiecedListing::Cuts Sorted(PiecedListing::Cuts cuts) {
  std::sort(cuts.at.begin(), cuts.at.end());
  return cuts;
}

PiecedListing::PiecedListing(WholeListing& whole, Cuts cuts, int threads, bool compare)
    : whole_(whole), bytes_(whole.bytes()), cuts_(Sorted(std::move(cuts))), compare_(compare) {
  current_end_ = Start(1).first;
  // Room for each thread's piece, the reading's and one more read ahead.
  ring_.resize(static_cast<size_t>(std::max(threads, 0)) + 2);
  for (size_t i = 0; i < ring_.size(); ++i) ring_[i].index = static_cast<size_t>(-1);
  for (int t = 0; t < threads; ++t) {
    auto thread = std::make_unique<KeptThread>();
    if (!thread->Start([this] { Work(); })) break;
    threads_.push_back(std::move(thread));
  }
}

PiecedListing::~PiecedListing() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  for (auto& thread : threads_) thread->Wait();
}

size_t PiecedListing::PieceCount() const {
  if (!cuts_.at.empty()) return cuts_.at.size() + 1;
  if (cuts_.piece == 0) return 1;
  return std::max<size_t>(1, (bytes_.size() + cuts_.piece - 1) / cuts_.piece);
}

std::pair<uint64_t, bool> PiecedListing::Start(size_t i) const {
  if (i == 0) return {0, true};
  if (i >= PieceCount()) return {bytes_.size(), true};
  const uint64_t place = std::min<uint64_t>(
      cuts_.at.empty() ? static_cast<uint64_t>(i) * cuts_.piece : cuts_.at[i - 1], bytes_.size());
  // Looked for in a copy of the bytes after the place, where there is one:
  // a page of the mapping touched would bring the pages around it with it.
  std::array<uint8_t, kScan + 1> near;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(bytes_.size() - place, near.size()));
  const std::optional<uint64_t> end =
      whole_.Copy(place, {near.data(), count})
          ? LineEndAfter(std::span(near.data(), count), place, bytes_.size(), kScan)
          : LineEndAfter(bytes_, place, kScan);
  if (end) return {*end, true};
  return {place, false};
}

void PiecedListing::Read(size_t i, Piece& piece, Buffer& buffer) const {
  const auto [start, start_cut] = Start(i);
  const auto [end, end_cut] = Start(i + 1);
  piece.start = start;
  piece.end = end;
  piece.plain.reset();
  if (!start_cut || !end_cut || end <= start) return;
  // With the byte after the piece: a CR at its end ends a line only so.
  const uint64_t with_next = std::min<uint64_t>(end + 1, bytes_.size());
  try {
    // Copied a buffer at a time, the bytes not yet taken moved to its front:
    // the piece's pages never enter memory here (only those at its ends,
    // where the cuts are looked for, until the reading has passed them).
    if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(kBuffer);
    PlainLinesReader reader(end - start, compare_);
    uint64_t from = start, to = start;  // the bytes in the buffer
    while (to < with_next) {
      const uint64_t taken = start + reader.taken();
      std::memmove(buffer.get(), buffer.get() + (taken - from), to - taken);
      from = taken;
      const uint64_t more = std::min<uint64_t>(kBuffer - (to - from), with_next - to);
      if (!whole_.Copy(to, {buffer.get() + (to - from), static_cast<size_t>(more)})) return;
      if (to == start) {
        // Not the byte after the piece: the reading is never handed that here.
        piece.first_count =
            static_cast<size_t>(std::min<uint64_t>({more, end - start, piece.first.size()}));
        std::copy_n(buffer.get(), piece.first_count, piece.first.begin());
      }
      to += more;
      if (!reader.Feed({buffer.get(), static_cast<size_t>(to - from)}, to == with_next)) return;
    }
    piece.plain = reader.Finish();
  } catch (const std::exception&) {
    // Out of memory for the repeats: the reading reads the piece itself.
  }
}

bool PiecedListing::ReadNextInReach(std::unique_lock<std::mutex>& lock, Buffer& buffer) {
  // Within reach of the reading, and in a slot not still being read for a
  // piece before it.
  if (next_ >= PieceCount() || next_ >= reached_ + ring_.size() ||
      Slot(next_).state == Piece::State::kReading) {
    return false;
  }
  const size_t i = next_++;
  Piece& piece = Slot(i);
  piece.index = i;
  piece.state = Piece::State::kReading;
  lock.unlock();
  Read(i, piece, buffer);
  lock.lock();
  piece.state = Piece::State::kRead;
  return true;
}

void PiecedListing::Work() {
  Buffer buffer;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (ReadNextInReach(lock, buffer)) {
      read_.notify_one();  // the reading may wait for this piece, or for its slot
    } else {
      room_.wait(lock);
    }
  }
}

void PiecedListing::Reached(size_t i) {
  {
    const std::lock_guard lock(mutex_);
    reached_ = std::max(reached_, i);
    next_ = std::max(next_, reached_);
  }
  // A slot is free for a piece further on.
  room_.notify_one();
}

void PiecedListing::MoveOn() {
  while (current_ + 1 < PieceCount() && position_ >= current_end_) {
    ++current_;
    current_start_ = current_end_;
    current_end_ = Start(current_ + 1).first;
    Reached(current_);
  }
}

std::span<const uint8_t> PiecedListing::Peek() {
  if (position_ >= bytes_.size()) return {};
  MoveOn();
  // At the start of a piece that may be taken as a run, its first bytes
  // from the copy: the reading looks at them before it takes the run, and a
  // page of the mapping touched would bring the pages around it with it.
  if (const Piece* piece = PlainHere()) {
    whole_.Readable(position_ + piece->first_count);
    return {piece->first.data(), piece->first_count};
  }
  // Never past the start of the next piece, which may be taken as a run.
  const uint64_t end = std::min(current_end_, position_ + kWindow);
  whole_.Readable(end);
  return bytes_.subspan(position_, end - position_);
}

void PiecedListing::Consume(size_t n) {
  position_ += n;
  Release();
}

void PiecedListing::Release() {
  // Only bytes behind the reading, which no thread touches again: a page
  // touched after it left memory would come back (and with it, where the
  // page cache holds large pages, the pages around it).
  if (position_ - released_ < kReleased) return;
  whole_.Done(released_, position_ - released_);
  released_ = position_;
}

PiecedListing::Piece* PiecedListing::PlainHere() {
  MoveOn();
  // Only at the start of a piece.
  if (position_ != current_start_ || position_ >= bytes_.size()) return nullptr;
  const size_t i = current_;
  Piece* piece = nullptr;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      Piece& slot = Slot(i);
      if (slot.index == i && slot.state == Piece::State::kRead) {
        piece = &slot;
        break;
      }
      // While a thread reads this piece, the next one within reach is read
      // here, as a thread would (this one too, where no thread took it yet).
      if (!ReadNextInReach(lock, own_buffer_)) read_.wait(lock);
    }
  }
  if (!piece->plain || piece->start != position_ || piece->end != current_end_) return nullptr;
  return piece;
}

const PlainLines* PiecedListing::Here() {
  Piece* piece = PlainHere();
  if (piece == nullptr) return nullptr;
  // A failure the reading of these bytes would meet, it meets here.
  whole_.Readable(piece->end);
  return &*piece->plain;
}

void PiecedListing::Skip() {
  position_ = current_end_;
  ++runs_taken_;
  Release();
  MoveOn();
}

int PiecedReadingThreads() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 0;
  return std::clamp(CPU_COUNT(&cores) - 1, 0, 15);
}

}  // namespace vornake
