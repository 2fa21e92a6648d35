#pragma once

// In-memory byte sources and sinks for the conversion tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "files/file_slots.h"
#include "io/byte_stream.h"

namespace vornake::testing {

/// The input's bytes zero-filled to a whole block, as the record form reads them.
class BytesInput : public RecordInput {
 public:
  explicit BytesInput(std::string bytes) : bytes_(std::move(bytes)) {
    bytes_.resize((bytes_.size() + 127) / 128 * 128, '\0');
  }
  size_t Take(uint8_t* out, size_t max) override {
    const size_t n = std::min(max, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, out);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

/// A listing in pieces of `piece` bytes (whole by default), so that lines can
/// be made to cross buffer edges.
class TextSource : public ByteSource {
 public:
  explicit TextSource(std::string text, size_t piece = std::numeric_limits<size_t>::max())
      : text_(std::move(text)), piece_(piece) {}
  std::span<const uint8_t> Peek() override {
    const size_t room = piece_ - at_ % piece_;
    const size_t end = at_ + std::min(text_.size() - at_, room);
    return {reinterpret_cast<const uint8_t*>(text_.data()) + at_, end - at_};
  }
  void Consume(size_t n) override { at_ += n; }

 private:
  std::string text_;
  size_t piece_;
  size_t at_ = 0;
};

/// Gathers what is written.
class TextSink : public ByteSink {
 public:
  void Write(std::span<const uint8_t> bytes) override { text.append(bytes.begin(), bytes.end()); }
  std::string text;
};

/// Gathers the records written; the engine leaves flushing to the output.
class RecordBytes : public RecordOutput {
 public:
  void WriteOutputRecord(uint8_t first, uint8_t second) override {
    bytes.push_back(static_cast<char>(first));
    bytes.push_back(static_cast<char>(second));
  }
  void WriteRecords(const uint8_t* values, size_t count) override {
    bytes.append(values, values + count);
    if (count % 2 == 1) bytes.push_back('\0');
  }
  std::string bytes;
};

}  // namespace vornake::testing
