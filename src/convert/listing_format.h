#pragma once

// The hex listing's form, in one place for the writer, the reader, the codec
// and the diagnosis: 32 values a digit line, two upper-case digits a value,
// CR LF after each line, lines of at most 255 characters when read. The
// block and the end mark are the file slots' (files/block_format.h).

#include <array>
#include <cstddef>
#include <cstdint>

#include "files/block_format.h"

namespace vornake {

/// Values of a full digit line, its digits, and its characters with the CR
/// LF the writer ends it with.
inline constexpr size_t kLineValues = 32;
inline constexpr size_t kLineDigits = 2 * kLineValues;
inline constexpr size_t kLineChars = kLineDigits + 2;
/// The longest line the reader takes in one piece, and the values it gives.
inline constexpr size_t kMaxLineLength = 255;
inline constexpr size_t kLineValuesMax = (kMaxLineLength + 1) / 2;

inline constexpr uint8_t kCr = 0x0d, kLf = 0x0a;

/// A sums line: the keyword, then a blank and 4 upper-case digits for each
/// data line since the sums line before; the writer gives one for every 8
/// data lines and one for the last, shorter group.
inline constexpr char kSumsKeyword[] = ";sums";
inline constexpr size_t kSumsKeywordLength = sizeof kSumsKeyword - 1;
inline constexpr size_t kLinesPerSumsLine = 8;
inline constexpr size_t kSumDigits = 4;

/// The digits the writer uses, in value order.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

/// The two upper-case digits of every byte value.
inline constexpr std::array<std::array<uint8_t, 2>, 256> kHexPairs = [] {
  std::array<std::array<uint8_t, 2>, 256> pairs{};
  for (int v = 0; v < 256; ++v) {
    pairs[v] = {static_cast<uint8_t>(kHexDigits[v >> 4]), static_cast<uint8_t>(kHexDigits[v & 15])};
  }
  return pairs;
}();

/// What kDigitValues gives for a character that is no hex digit: a bit no
/// digit's value has, so that the values of a line can be or-ed to test it.
inline constexpr uint8_t kNotADigit = 0x80;

/// The value of every hexadecimal digit of either case; kNotADigit otherwise.
inline constexpr std::array<uint8_t, 256> kDigitValues = [] {
  std::array<uint8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') {
      values[c] = static_cast<uint8_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      values[c] = static_cast<uint8_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      values[c] = static_cast<uint8_t>(c - 'a' + 10);
    } else {
      values[c] = kNotADigit;
    }
  }
  return values;
}();

/// The value of a hex digit of either case; -1 for any other character.
constexpr int HexDigitValue(char c) {
  const uint8_t value = kDigitValues[static_cast<unsigned char>(c)];
  return value == kNotADigit ? -1 : value;
}

}  // namespace vornake
