#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "io/host_file.h"
#include "io/kept_thread.h"
#include "io/page_bytes.h"

namespace vornake {

/// Input read in calls of up to kPieceSize into pieces of the process's pool
/// (PiecePool). Nothing is taken or read before the first Peek.
///
/// A file of at most a piece (its size known when opened, HostFile::KnownSize)
/// is read on the caller's thread into one piece, in a call sized to the file
/// and a page past it, which finds its end: no thread, no piece larger than
/// the file, no call that reads nothing. A larger file is read ahead of
/// the caller by a kept thread (KeptThread), three pieces in turn, so that the
/// copy out of the page cache overlaps the work done with the bytes before; a
/// file of unknown size (a pipe) is read on the caller's thread until more
/// than a piece has come, and ahead from then on.
///
/// A failed read stops the reading ahead; its failure comes out, as the
/// ProgramError the host threw, of the Peek that reaches it, after every byte
/// read before it. From then on each Peek reads on the caller's thread, as a
/// retry.
class ReadAhead {
 public:
  explicit ReadAhead(HostFile& file);
  /// Waits for a read in progress; reads nothing more.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// The bytes read and not consumed yet, the next piece once all are
  /// consumed; empty at the end of the file.
  std::span<const uint8_t> Peek();
  void Consume(size_t n);
  /// Ends the reading ahead once its read is done: before the file is closed.
  void Stop();

  /// Whether the file is read ahead by a thread (for tests).
  bool reading_ahead() const { return thread_.running(); }

 private:
  struct Piece {
    PageBytes bytes;
    size_t size = 0;
  };
  /// Pieces in all when reading ahead: one consumed while the others are read.
  static constexpr size_t kPieces = 3;

  void Run();
  /// The next read on the caller's thread.
  std::span<const uint8_t> ReadHere();
  /// Whether the file needs reading ahead: more than a piece of it.
  bool Large() const;
  /// Starts reading ahead; false when no thread can be had.
  bool StartThread();
  std::span<const uint8_t> Current() const {
    return {current_->bytes.get() + position_, current_->size - position_};
  }

  HostFile& file_;
  const std::optional<uint64_t> known_size_;
  std::array<Piece, kPieces> pieces_;
  Piece* current_ = nullptr;  ///< the piece being consumed
  size_t position_ = 0;
  uint64_t read_ = 0;         ///< bytes read here, on the consuming thread
  bool ended_ = false;        ///< the end of the file was reached
  bool direct_ = true;        ///< read here: not (yet) ahead
  bool stay_direct_ = false;  ///< no thread to be had, or a read failed

  // Shared with the thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece*> filled_;  ///< read, in file order
  std::vector<Piece*> free_;   ///< pieces to read into
  bool done_ = false;          ///< the thread reached the end, or a failure
  std::exception_ptr failure_;
  bool quit_ = false;
  bool stopped_ = false;  ///< the thread has ended
  KeptThread thread_;     ///< last: borrowed once everything above exists
};

}  // namespace vornake
