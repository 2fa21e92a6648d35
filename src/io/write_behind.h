#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "io/host_file.h"
#include "io/kept_thread.h"
#include "io/page_bytes.h"

namespace vornake {

/// Output on its way to one host file. Bytes are gathered in a piece of
/// kPieceSize, a buffer of the process's pool (PiecePool) that costs the pages
/// its bytes reach: an output of at most a piece is gathered in that one piece
/// and written by WriteOut on the caller's thread, with no thread and nothing
/// else taken. Once a piece is full and more comes (Ship), the output is
/// large: two more pieces are taken, and full pieces are queued for a kept
/// thread (KeptThread), which writes each piece in one call while the next
/// ones are gathered, so that the copy into the page cache overlaps the work
/// that makes the bytes. Every piece starts at a multiple of kPieceSize (or of
/// kAlignment after a WriteOut), so the host gets large writes at page-aligned
/// offsets.
///
/// A failed write stops the thread, and the failure comes out, as the
/// ProgramError the host threw, of the next call on the caller's thread that
/// needs room or the pieces on disk (Ship, WriteOut, Drain). After a full disk
/// (61) nothing is kept: there is no room for it, and every later write fails
/// with 61 at once. After any other failure the failed piece and those after
/// it stay pending, and the next of those calls writes them again, in order,
/// on the caller's thread.
class WriteBehind {
 public:
  /// A multiple of every page size the host may use; pieces (kPieceSize)
  /// are a multiple of it.
  static constexpr size_t kAlignment = size_t{64} << 10;
  /// Room past a full piece, for the completion of a file (end mark and
  /// filler, or the zero fill of a last block): at least the slots' block,
  /// which file_slots.cpp holds it to.
  static constexpr size_t kTailRoom = 128;

  explicit WriteBehind(HostFile& file);
  /// Waits for a write in progress; writes nothing more.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  /// The piece being gathered: its bytes from offset() on.
  size_t size() const { return gathering_->size; }
  uint64_t offset() const { return gathering_->offset; }
  /// Bytes that still fit before the piece must be shipped.
  size_t room() const { return kPieceSize - gathering_->size; }
  uint8_t* end() { return gathering_->bytes.get() + gathering_->size; }
  /// Appends `n` bytes: at most room(), or kTailRoom past it for a completion.
  void Append(const uint8_t* bytes, size_t n);
  void AppendFill(size_t n, uint8_t value);
  /// The next `n` bytes after end() were built in place.
  void Grow(size_t n);
  /// Whether bytes were gathered since the piece was last written.
  bool fresh() const { return fresh_; }

  /// Throws 61 after a full disk.
  void CheckUsable() const;
  bool disk_full() const { return disk_full_; }

  /// Queues the full piece for the writing thread and goes on gathering in an
  /// empty piece after it, once one is free.
  void Ship();
  /// Puts the queued pieces and then the gathered bytes on disk, with
  /// `extra_zeros` (at most kTailRoom) zero bytes after them in the same call.
  /// The gathered bytes stay in the piece until Settle.
  void WriteOut(size_t extra_zeros = 0);
  /// The first `n` bytes of the piece (a multiple of kAlignment, or all of
  /// them) are on disk for good; the rest moves to the start of the piece.
  void Settle(size_t n);
  /// Waits until every queued piece is on disk.
  void Drain();
  /// Ends the writing behind once its write is done, reporting nothing: before
  /// the file is closed.
  void Stop();

  /// Whether full pieces go to a thread (for tests).
  bool writing_behind() const { return thread_.running(); }

 private:
  struct Piece {
    PageBytes bytes;
    size_t size = 0;
    uint64_t offset = 0;
  };
  /// Pieces in all: one gathered while the others are queued.
  static constexpr size_t kPieces = 3;
  /// Bytes of each piece's buffer.
  static constexpr size_t kCapacity = kPieceSize + kTailRoom;

  void Run();
  /// At the first full piece: the other pieces, and the thread.
  void BecomeLarge();
  /// Waits until `ready` holds or the thread stopped at a failure; then
  /// reports that failure, or writes again what a failure left queued.
  template <typename Ready>
  void AwaitThread(std::unique_lock<std::mutex>& lock, Ready ready);
  /// Writes the queued pieces here, in order (under the lock, thread halted).
  void WriteQueued();
  /// Handles a failure of a queued piece's write and rethrows it.
  [[noreturn]] void FailQueued(std::exception_ptr failure);
  /// After a full disk: nothing is kept, and the output takes no more writes.
  void MarkDiskFull();

  HostFile& file_;
  std::array<Piece, kPieces> pieces_;
  Piece* gathering_;
  bool fresh_ = false;
  bool disk_full_ = false;

  // Shared with the thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece*> queued_;   ///< shipped, not yet on disk; the thread writes the first
  std::vector<Piece*> free_;    ///< pieces to gather in
  bool halted_ = false;         ///< a write failed: the caller writes the queue itself
  std::exception_ptr failure_;  ///< the failure not reported yet
  bool quit_ = false;
  bool threaded_ = false;
  bool large_ = false;  ///< more than a piece was gathered
  KeptThread thread_;   ///< last: borrowed once everything above exists
};

}  // namespace vornake
