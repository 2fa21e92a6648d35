#pragma once

// Lines of a large file encoded on kept threads beside the caller's, so that
// the encoding of a listing keeps ahead of the thread that writes it behind.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "io/kept_thread.h"

namespace vornake {

/// Encodes lines of 32 bytes as 64 digits and CR LF (hex_codec::EncodeLines).
class LineEncoder {
 public:
  virtual ~LineEncoder() = default;
  virtual void EncodeLines(const uint8_t* bytes, size_t lines, uint8_t* text);
};

/// The lines of one call cut into as many slices as there are threads and
/// the caller, each encoded where it goes; a call of few lines is encoded by
/// the caller alone.
class SpreadEncoder : public LineEncoder {
 public:
  explicit SpreadEncoder(int threads);
  /// Stops the threads' work and waits for it.
  ~SpreadEncoder() override;
  SpreadEncoder(const SpreadEncoder&) = delete;
  SpreadEncoder& operator=(const SpreadEncoder&) = delete;
  void EncodeLines(const uint8_t* bytes, size_t lines, uint8_t* text) override;

  /// Lines from which a call is spread.
  static constexpr size_t kSpreadFrom = 2048;

 private:
  struct Slice {
    const uint8_t* bytes = nullptr;
    size_t lines = 0;
    uint8_t* text = nullptr;
  };
  void Work(size_t index);

  std::mutex mutex_;
  std::condition_variable posted_, finished_;
  std::vector<Slice> slices_;  ///< one a thread
  uint64_t round_ = 0;         ///< calls spread so far
  size_t pending_ = 0;         ///< slices of this round not yet encoded
  bool stop_ = false;
  std::vector<std::unique_ptr<KeptThread>> threads_;
};

/// The size from which a file's encoding is spread.
inline constexpr uint64_t kSpreadEncodingFrom = uint64_t{8} << 20;

/// Kept threads worth spreading the encoding of a large file over: the idle
/// cores (by the load average of the last minute) beyond the three that the
/// caller, the reading ahead and the writing behind take, at most three.
int SpreadEncodingThreads();

}  // namespace vornake
