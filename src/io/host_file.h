#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vornake {

/// What makes two names the same file: device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// One open host file. Every failure throws ProgramError with the table's code.
/// Read and WriteAt may be called from a thread other than the one that opened
/// the file (the slots read ahead and write behind), never two calls at once.
class HostFile {
 public:
  virtual ~HostFile() = default;
  /// Up to `size` bytes from the current read position; 0 at the end.
  virtual size_t Read(uint8_t* buffer, size_t size) = 0;
  /// Writes all bytes at `offset`. On failure what was written stays written
  /// and ProgramError is thrown (61 when the disk is full).
  virtual void WriteAt(uint64_t offset, const uint8_t* data, size_t size) = 0;
  virtual FileIdentity Identity() const = 0;
  virtual void Close() = 0;
  /// The size of a regular file opened for reading, as it was when opened;
  /// none for a file whose size cannot be known (a pipe, a device) or that
  /// was created. It only sizes the reads: the end is where Read returns 0.
  virtual std::optional<uint64_t> KnownSize() const { return std::nullopt; }
};

}  // namespace vornake
