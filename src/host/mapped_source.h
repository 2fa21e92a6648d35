#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/mapped_fault.h"
#include "io/byte_stream.h"
#include "io/page_bytes.h"

namespace vornake {

/// A regular file read through windows of the page cache mapped one after
/// another, for check: the listing is decoded where it lies, with no copy
/// into a buffer, and only one window is mapped at a time, so memory stays
/// fixed.
///
/// A page that cannot be read (the file was cut short meanwhile, or the disk
/// failed) would end the process with SIGBUS. Instead the rest of the window
/// reads as zeros, and the next Peek fails: with InputChanged when the file
/// is now shorter than it was, with a media error otherwise, so the check of
/// that file fails with a message. A SIGBUS sent by another process is no
/// fault of the window: it goes to the handler from before, and the window
/// stays guarded (MappedFault).
class MappedSource : public ByteSource {
 public:
  /// Bytes of a window (the last may be shorter): a read piece of the slot
  /// forms.
  static constexpr uint64_t kWindow = kPieceSize;

  MappedSource(int fd, uint64_t size);
  ~MappedSource() override;
  MappedSource(const MappedSource&) = delete;
  MappedSource& operator=(const MappedSource&) = delete;

  /// Maps the first window: false, with nothing read, where the file cannot
  /// be read this way (its file system maps nothing, or its size says 0,
  /// as a file of /proc may while it holds more).
  bool Start();

  std::span<const uint8_t> Peek() override;
  void Consume(size_t n) override { position_ += n; }
  /// Bytes of the file consumed so far.
  uint64_t done() const { return offset_ - length_ + position_; }

 private:
  void Unmap();
  /// Maps the window after the current one; false, with errno, on failure.
  bool MapNext();

  int fd_;
  uint64_t size_;
  uint64_t offset_ = 0;  ///< file offset of the end of the current window
  const uint8_t* window_ = nullptr;
  size_t length_ = 0;
  size_t position_ = 0;
  MappedFault guard_;
};

}  // namespace vornake
