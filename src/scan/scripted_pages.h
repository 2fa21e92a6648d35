#pragma once

// Scripted recognitions for the tests: a page as the engine would read it,
// written as text, with the characters the engine was unsure of marked.

#include <cstdint>
#include <string>
#include <vector>

#include "scan/recognition.h"

namespace vornake::scan::testing {

/// The character pitch of scripted lines, in pixels.
inline constexpr int kPitch = 20;

/// A line as the engine reads it: every character sure, blanks as blanks,
/// boxes one pitch apart.
inline RecognisedLine Line(const std::string& text) {
  RecognisedLine line;
  int x = 0;
  for (const char c : text) {
    RecognisedChar read;
    read.box = {x, 0, c == ' ' ? x : x + kPitch - 4, 30};
    read.choices = {{c, 99}};
    line.chars.push_back(read);
    x += kPitch;
  }
  return line;
}

/// Makes the character at `index` (blanks counted) unsure: `readings`, the
/// best first.
inline void Unsure(RecognisedLine& line, size_t index, const std::string& readings) {
  RecognisedChar& c = line.chars.at(index);
  c.choices.clear();
  for (const char r : readings) c.choices.push_back({r, c.choices.empty() ? 40.0f : 30.0f});
}

/// The data lines of `bytes`, 32 a line, upper-case digits.
inline std::vector<std::string> DataLines(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::vector<std::string> lines;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 32 == 0) lines.emplace_back();
    lines.back() += digits[bytes[i] >> 4];
    lines.back() += digits[bytes[i] & 15];
  }
  return lines;
}

/// Bytes that differ from line to line, the same in every run.
inline std::vector<uint8_t> SomeBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = 12345;
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  return bytes;
}

inline int Checksum(const std::vector<uint8_t>& bytes) {
  int sum = 0;
  for (const uint8_t b : bytes) sum = (sum + b) % 2048;
  return sum;
}

}  // namespace vornake::scan::testing
