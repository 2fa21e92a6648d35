#pragma once

// A listing in memory that a reader takes in pieces of changing sizes, so
// that every edge of the reader's buffer falls somewhere in the fuzzed bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "io/byte_stream.h"

namespace vornake::fuzz {

class PieceSource : public ByteSource {
 public:
  /// All the bytes at once.
  explicit PieceSource(std::span<const uint8_t> data) : PieceSource(data, kAll) {}
  /// Pieces of the given sizes in turn, starting at `turn` (a size of 0 shows
  /// all that is left).
  PieceSource(std::span<const uint8_t> data, std::span<const size_t> pieces, size_t turn = 0)
      : data_(data), pieces_(pieces), turn_(turn) {}
  std::span<const uint8_t> Peek() override {
    if (shown_ == 0) {
      const size_t left = data_.size() - pos_;
      const size_t piece = pieces_[turn_++ % pieces_.size()];
      shown_ = piece == 0 ? left : std::min(piece, left);
    }
    return data_.subspan(pos_, shown_);
  }
  void Consume(size_t n) override {
    Check(n <= shown_, "Consume past what the last Peek showed");
    pos_ += n;
    shown_ -= n;
  }

 private:
  static constexpr size_t kAll[] = {0};
  std::span<const uint8_t> data_;
  std::span<const size_t> pieces_;
  size_t turn_;
  size_t pos_ = 0, shown_ = 0;
};

}  // namespace vornake::fuzz
