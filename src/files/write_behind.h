#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "files/host_fs.h"

namespace vornake {

/// Output on its way to one host file. Bytes are gathered in a piece of
/// kPieceSize; a full piece is handed to a thread of its own, which writes it
/// in one call while the next piece is gathered, so that the copy into the
/// page cache overlaps the work that makes the bytes. Every piece starts at a
/// multiple of kPieceSize (or of kAlignment after a WriteOut), so the host gets
/// large writes at page-aligned offsets.
///
/// Failures of the thread's write come out, as the ProgramError the host
/// threw, of the next call on the caller's thread that needs that piece on
/// disk (Ship, WriteOut, Drain). After a full disk (61) nothing is kept: there
/// is no room for it, and every later write fails with 61 at once. After any
/// other failure the piece stays pending, and the next of those calls writes
/// it again, on the caller's thread.
class WriteBehind {
 public:
  /// Bytes of one piece; a multiple of kAlignment.
  static constexpr size_t kPieceSize = size_t{1} << 20;
  /// A multiple of every page size the host may use.
  static constexpr size_t kAlignment = size_t{64} << 10;
  /// Room past a full piece, for the completion of a file (end mark and
  /// filler, or the zero fill of a last block).
  static constexpr size_t kTailRoom = 128;

  explicit WriteBehind(HostFile& file);
  /// Waits for a write in progress; writes nothing more.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  /// The piece being gathered: its bytes from offset() on.
  size_t size() const { return size_; }
  uint64_t offset() const { return offset_; }
  /// Bytes that still fit before the piece must be shipped.
  size_t room() const { return kPieceSize - size_; }
  uint8_t* end() { return gathering_.get() + size_; }
  /// Appends `n` bytes: at most room(), or kTailRoom past it for a completion.
  void Append(const uint8_t* bytes, size_t n);
  void AppendFill(size_t n, uint8_t value);
  /// The next `n` bytes after end() were built in place.
  void Grow(size_t n);
  /// Whether bytes were gathered since the last write of the piece.
  bool fresh() const { return fresh_; }

  /// Throws 61 after a full disk.
  void CheckUsable() const;
  bool disk_full() const { return disk_full_; }

  /// Hands the full piece to the writing thread, once the piece before it is
  /// on disk; gathering goes on in an empty piece after it.
  void Ship();
  /// Puts the piece before this one and then the gathered bytes on disk, with
  /// `extra_zeros` (at most kTailRoom) zero bytes after them in the same call.
  /// The gathered bytes stay in the piece until Settle.
  void WriteOut(size_t extra_zeros = 0);
  /// The first `n` bytes of the piece (a multiple of kAlignment, or all of
  /// them) are on disk for good; the rest moves to the start of the piece.
  void Settle(size_t n);
  /// Waits until nothing is in flight: the piece before this one is on disk.
  void Drain();
  /// Ends the writing thread once its write is done, reporting nothing: before
  /// the file is closed.
  void Stop();

 private:
  /// Bytes of each piece's buffer.
  static constexpr size_t kCapacity = kPieceSize + kTailRoom;

  void Run();
  /// Handles a failed write of the piece in flight and rethrows it.
  [[noreturn]] void FailFlight(std::exception_ptr failure);
  [[noreturn]] void FailDiskFull();

  HostFile& file_;
  std::unique_ptr<uint8_t[]> gathering_;
  size_t size_ = 0;
  uint64_t offset_ = 0;
  bool fresh_ = false;
  bool disk_full_ = false;

  // The piece before: written by the thread, or kept after a failed write.
  std::unique_ptr<uint8_t[]> flight_;
  size_t flight_size_ = 0;
  uint64_t flight_offset_ = 0;
  bool flight_pending_ = false;  ///< the flight's bytes are not known to be on disk
  bool flight_retry_ = false;    ///< its write failed: write it again here

  // Shared with the thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool busy_ = false;  ///< the thread has the flight to write
  bool quit_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  ///< last: started once everything above exists
};

}  // namespace vornake
