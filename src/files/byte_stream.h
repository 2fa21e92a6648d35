#pragma once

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
};

}  // namespace vornake
