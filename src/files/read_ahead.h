#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "files/host_fs.h"
#include "files/page_bytes.h"

namespace vornake {

/// Input read ahead of the caller, in calls of kPieceSize, by a thread of its
/// own, so that the copy out of the page cache overlaps the work done with
/// the bytes before. Nothing is read before the first Peek.
///
/// A failed read stops the thread; its failure comes out, as the ProgramError
/// the host threw, of the Peek that reaches it, after every byte read before
/// it. From then on each Peek reads on the caller's thread, as a retry.
class ReadAhead {
 public:
  static constexpr size_t kPieceSize = size_t{1} << 20;

  explicit ReadAhead(HostFile& file);
  /// Waits for a read in progress; reads nothing more.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// The bytes read and not consumed yet, the next piece once all are
  /// consumed; empty at the end of the file.
  std::span<const uint8_t> Peek();
  void Consume(size_t n);
  /// Ends the reading thread once its read is done: before the file is closed.
  void Stop();

 private:
  struct Piece {
    PageBytes bytes;
    size_t size = 0;
  };
  /// Pieces in all: one consumed while the others are read.
  static constexpr size_t kPieces = 3;

  void Run();
  std::span<const uint8_t> Current() const {
    return {current_->bytes.get() + position_, current_->size - position_};
  }

  HostFile& file_;
  std::array<Piece, kPieces> pieces_;
  Piece* current_ = nullptr;  ///< the piece being consumed
  size_t position_ = 0;
  bool ended_ = false;   ///< the end of the file was reached
  bool direct_ = false;  ///< read here: no thread, or a read failed

  // Shared with the thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece*> filled_;  ///< read, in file order
  std::vector<Piece*> free_;   ///< pieces to read into
  bool started_ = false;       ///< the caller has asked for bytes
  bool done_ = false;          ///< the thread reached the end, or a failure
  std::exception_ptr failure_;
  bool quit_ = false;
  bool stopped_ = false;  ///< the thread has ended
  std::thread thread_;    ///< last: started once everything above exists
};

}  // namespace vornake
