#pragma once

// Test data and reference listings that the unit and end-to-end tests of the
// conversions share, built the plain way, apart from the program's code.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vornake::test_support {

/// `n` rounded up to a whole block of 128 bytes.
inline size_t RoundUpTo128(size_t n) {
  return (n + 127) / 128 * 128;
}

/// Bytes of every value, 0x1A, CR and LF among them, in no simple order.
inline std::string SampleBytes(size_t count) {
  std::string bytes(count, '\0');
  uint32_t x = 2024;
  for (char& b : bytes) {
    x = x * 1103515245 + 12345;
    b = static_cast<char>(x >> 23);
  }
  return bytes;
}

/// The bytes zero-filled to a whole 128-byte block, as a binary output holds them.
inline std::string Filled(std::string bytes) {
  bytes.resize(RoundUpTo128(bytes.size()), '\0');
  return bytes;
}

/// The sum of the bytes modulo 2048.
inline int ChecksumOf(std::string_view bytes) {
  int sum = 0;
  for (char b : bytes) sum = (sum + static_cast<uint8_t>(b)) % 2048;
  return sum;
}

/// `bytes` as lines of hex digits, `per_line` bytes to a line, each ending in
/// CR LF; no checksum line.
inline std::string DigitLines(std::string_view bytes, size_t per_line) {
  std::string text;
  text.reserve(bytes.size() * 2 + bytes.size() / per_line * 2 + 256);
  for (size_t i = 0; i < bytes.size(); ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<uint8_t>(bytes[i]));
    text += digits;
    if ((i + 1) % per_line == 0 || i + 1 == bytes.size()) text += "\r\n";
  }
  return text;
}

/// The listing the program writes for `bytes`: the bytes zero-filled to a
/// whole block as lines of 64 hex digits with CR LF, the empty line, the
/// checksum line, the end mark and its 0x1A filler to a whole block.
inline std::string ExpectedListing(const std::string& bytes) {
  const std::string filled = Filled(bytes);
  std::string text = DigitLines(filled, 32);
  text += "\r\n;checksum " + std::to_string(ChecksumOf(filled)) + " \r\n\x1a";
  text.resize(RoundUpTo128(text.size()), '\x1a');
  return text;
}

/// The sum of a line's bytes, bit by bit: CRC-16 with the polynomial 0x1021,
/// started at 0xFFFF, the highest bit of each byte first, no final xor.
inline uint16_t ReferenceLineSum(std::string_view bytes) {
  uint16_t r = 0xffff;
  for (char b : bytes) {
    r ^= static_cast<uint16_t>(static_cast<uint8_t>(b) << 8);
    for (int bit = 0; bit < 8; ++bit) {
      r = static_cast<uint16_t>(r & 0x8000 ? (r << 1) ^ 0x1021 : r << 1);
    }
  }
  return r;
}

/// The sums line of lines of 32 bytes (a shorter last one too), without
/// its line end.
inline std::string SumsLineOf(std::string_view bytes) {
  std::string text = ";sums";
  for (size_t at = 0; at < bytes.size(); at += 32) {
    char sum[6];
    std::snprintf(sum, sizeof sum, " %04X", ReferenceLineSum(bytes.substr(at, 32)));
    text += sum;
  }
  return text;
}

/// The listing `tohex --line-sums` writes: that of ExpectedListing with a
/// sums line after every 8 data lines and after the last group.
inline std::string ExpectedListingWithSums(const std::string& bytes) {
  const std::string filled = Filled(bytes);
  std::string text;
  for (size_t at = 0; at < filled.size(); at += 256) {
    const std::string_view group = std::string_view(filled).substr(at, 256);
    text += DigitLines(group, 32) + SumsLineOf(group) + "\r\n";
  }
  text += "\r\n;checksum " + std::to_string(ChecksumOf(filled)) + " \r\n\x1a";
  text.resize(RoundUpTo128(text.size()), '\x1a');
  return text;
}

}  // namespace vornake::test_support
