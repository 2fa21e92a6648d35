#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/mapped_fault.h"

namespace vornake {

/// A regular file mapped whole, read-only, for a check that reads its pieces
/// on several threads at once: the page cache's bytes, with no copy. Pages
/// that are read leave memory again when released, so memory does not grow
/// with the file.
///
/// A page that cannot be read (the file was cut short meanwhile, or the disk
/// failed) would end the process with SIGBUS, on whichever thread touched it.
/// Instead the mapping reads as zeros from that page on, and Readable fails
/// for bytes from there: with InputChanged when the file is now shorter than
/// it was, with a media error otherwise (MappedFault).
class MappedFile {
 public:
  /// Fails with HostFailure.
  MappedFile(int fd, uint64_t size);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const uint8_t> bytes() const { return {data_, size_}; }
  /// The whole pages of [offset, offset + length) leave memory; read again,
  /// they come back from the page cache. Any thread.
  void Release(uint64_t offset, uint64_t length) const;
  /// Reads the file's bytes from `offset` into `into` as a read would, with
  /// no page of the mapping touched; false where they could not all be read
  /// (an error, the file cut short). Any thread.
  bool Copy(uint64_t offset, std::span<uint8_t> into) const;
  /// Fails, as above, when some page before `end` could not be read.
  void Readable(uint64_t end) const;

 private:
  int fd_;
  uint64_t size_;
  const uint8_t* data_ = nullptr;
  MappedFault guard_;
};

}  // namespace vornake
