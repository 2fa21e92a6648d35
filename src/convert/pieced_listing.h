#pragma once

// A listing that lies whole in memory (a mapped file) read as one stream by
// the check, while its pieces, cut at line ends, are read ahead on kept
// threads: a piece of written lines alone is then taken by the check as one
// run (engine.h, PlainLinesAhead), so that the work of a large listing is
// spread over the cores, and the check still reads every other byte itself,
// in order, with one reader: its verdict, findings, notes and failures are
// those of one reading.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "convert/engine.h"
#include "convert/plain_lines.h"
#include "io/byte_stream.h"
#include "io/kept_thread.h"

namespace vornake {

/// The bytes of the whole listing, and what may be done with them.
class WholeListing {
 public:
  virtual ~WholeListing() = default;
  virtual std::span<const uint8_t> bytes() const = 0;
  /// Bytes that may leave memory (a mapping's pages): a piece read ahead,
  /// and the bytes behind the reading. Read again, they must read the same.
  virtual void Done(uint64_t offset, uint64_t length) {
    (void)offset;
    (void)length;
  }
  /// Copies the bytes from `offset` into `into`, where it can without
  /// touching bytes() (a mapping's pages then never enter this process's
  /// memory); false where they cannot be read so: the reading then reads
  /// them itself, and meets what it meets. Any thread.
  virtual bool Copy(uint64_t offset, std::span<uint8_t> into) {
    const std::span<const uint8_t> from = bytes().subspan(offset, into.size());
    std::copy(from.begin(), from.end(), into.begin());
    return true;
  }
  /// Before the reading is handed bytes up to `end`: fails as reading them
  /// would (a file cut short meanwhile, a failing disk). Any thread may call
  /// it; only the reading's calls may fail.
  virtual void Readable(uint64_t end) { (void)end; }
};

class PiecedListing : public ByteSource, public PlainLinesAhead {
 public:
  /// Where the pieces are cut: every `piece` bytes, moved on to the next
  /// line end; or (for tests) at the places `cuts`, moved on alike.
  struct Cuts {
    uint64_t piece = 0;
    std::vector<uint64_t> at;
  };
  /// `threads` kept threads read ahead (none: the pieces are read as the
  /// reading reaches them, on its own thread); `compare` for a diagnosis
  /// that compares each line with the one before.
  PiecedListing(WholeListing& whole, Cuts cuts, int threads, bool compare);
  /// Stops the threads' work and waits for it.
  ~PiecedListing() override;
  PiecedListing(const PiecedListing&) = delete;
  PiecedListing& operator=(const PiecedListing&) = delete;

  std::span<const uint8_t> Peek() override;
  void Consume(size_t n) override;
  const PlainLines* Here() override;
  void Skip() override;

  /// Bytes of the listing consumed so far.
  uint64_t done() const { return position_; }
  /// Runs taken from the pieces so far, for tests.
  uint64_t runs_taken() const { return runs_taken_; }

  /// Bytes a line end is looked for after a place to cut; a piece whose end
  /// has none within them is read by the reading itself.
  static constexpr size_t kScan = 4096;
  /// Bytes of a piece copied at a time, into a buffer of the thread that
  /// reads it.
  static constexpr size_t kBuffer = size_t{128} << 10;

 private:
  /// A piece read ahead.
  struct Piece {
    enum class State { kFree, kReading, kRead } state = State::kFree;
    size_t index = 0;
    uint64_t start = 0, end = 0;
    std::optional<PlainLines> plain;
    /// Its first bytes, handed out at its start in place of the mapping's.
    std::array<uint8_t, 64> first{};
    size_t first_count = 0;
  };

  size_t PieceCount() const;
  /// Where piece `i` starts, and whether that is a line end.
  std::pair<uint64_t, bool> Start(size_t i) const;
  Piece& Slot(size_t i) { return ring_[i % ring_.size()]; }
  using Buffer = std::unique_ptr<uint8_t[]>;
  /// Reads piece `i` into `piece` through `buffer` (no lock held).
  void Read(size_t i, Piece& piece, Buffer& buffer) const;
  /// Claims the next piece within reach of the reading, where its slot is
  /// free, and reads it (the lock let go meanwhile); false where none is.
  bool ReadNextInReach(std::unique_lock<std::mutex>& lock, Buffer& buffer);
  void Work();
  /// The piece the position is at the start of, once read, where it is one
  /// of written lines alone and as the reading cuts it.
  Piece* PlainHere();
  /// Keeps `current_` the piece the position is in.
  void MoveOn();
  /// The reading is past every piece before `i`.
  void Reached(size_t i);
  /// Lets go of the bytes behind the reading, some at a time.
  void Release();

  WholeListing& whole_;
  const std::span<const uint8_t> bytes_;
  const Cuts cuts_;
  const bool compare_;
  uint64_t position_ = 0;
  uint64_t released_ = 0;  ///< bytes before this are Done
  size_t current_ = 0;     ///< the piece the position is in, from its start to its end
  uint64_t current_start_ = 0, current_end_ = 0;
  uint64_t runs_taken_ = 0;

  std::mutex mutex_;
  std::condition_variable room_;  ///< the threads wait for a piece within reach
  std::condition_variable read_;  ///< the reading waits for its piece
  std::vector<Piece> ring_;       ///< pieces from current_ on
  size_t next_ = 0;               ///< the next piece to read ahead
  size_t reached_ = 0;            ///< pieces before it are past
  bool stop_ = false;
  std::vector<std::unique_ptr<KeptThread>> threads_;
  Buffer own_buffer_;  ///< the reading's, for a piece it reads as a thread would
};

/// The pieces a file is cut into, and the size from which a file is read so.
inline constexpr uint64_t kReadingPiece = uint64_t{2} << 20;
inline constexpr uint64_t kPiecedReadingFrom = 4 * kReadingPiece;

/// Kept threads a pieced reading can use beside the reading's own: one fewer
/// than the cores the process may run on.
int PiecedReadingThreads();

}  // namespace vornake
