#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "io/byte_stream.h"

namespace vornake {

/// A regular file read from its start with pread, in pieces of a small
/// buffer, without moving the descriptor's offset: the bytes stay unread for
/// whoever reads the descriptor next (tobin reads a listing's first line so
/// and then converts the listing from the start). Fails with HostFailure.
class FirstLineSource : public ByteSource {
 public:
  explicit FirstLineSource(int fd) : fd_(fd) {}
  std::span<const uint8_t> Peek() override;
  void Consume(size_t n) override { position_ += n; }

 private:
  int fd_;
  uint8_t bytes_[4096];
  uint64_t offset_ = 0;  ///< of the end of what the buffer holds
  size_t position_ = 0, length_ = 0;
};

}  // namespace vornake
