#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vornake {

/// Buffered bytes to read: the listing reader's view of a text file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// The bytes buffered at the current position, refilled when empty; an
  /// empty span only at the physical end of the file. Throws ProgramError.
  virtual std::span<const uint8_t> Peek() = 0;
  /// Moves the position past n bytes of the last Peek.
  virtual void Consume(size_t n) = 0;
};

/// Bytes to write: the listing writer's view of a text file.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Appends bytes; may buffer. Throws ProgramError.
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  /// Room in the sink's own buffer for up to `size` bytes, to be built in
  /// place and then committed, which saves a copy; shorter when the buffer
  /// has less room, empty when the sink has no buffer of its own (then use
  /// Write). Throws ProgramError as Write does.
  virtual std::span<uint8_t> Room(size_t size) {
    (void)size;
    return {};
  }
  /// Appends the first `n` bytes built in the span of the last Room.
  virtual void Commit(size_t n) { (void)n; }
};

}  // namespace vornake
