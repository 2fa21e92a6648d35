#pragma once

// The bulk work of the listing: whole digit lines encoded and decoded many at
// a time, and the Checksum summed over many bytes. Each has a plain scalar
// path and SIMD paths for the CPUs that have them; every path gives exactly
// the same bytes, and the fastest one this CPU runs is chosen once.

#include <cstddef>
#include <cstdint>

namespace vornake::hex_codec {

/// Bytes in a full digit line, and characters of that line with its CR LF.
inline constexpr size_t kLineValues = 32;
inline constexpr size_t kLineChars = 2 * kLineValues + 2;

enum class Path { Scalar, Ssse3, Avx2 };

/// Whether this CPU can run the path (Scalar always can).
bool Supported(Path path);
/// The fastest supported path; chosen once.
Path BestPath();

/// Writes `lines` whole lines for lines * 32 bytes: 64 upper-case digits and
/// CR LF each, lines * 66 characters in all.
void EncodeLines(const uint8_t* bytes, size_t lines, uint8_t* text, Path path = BestPath());

/// Decodes lines of exactly 64 hexadecimal digits (either case) followed by CR
/// LF, one after another from the start of `text` (`size` characters), 32
/// values a line, into `values`; at most `max_lines`. Stops before the first
/// line that is not of that form or is not whole within `size`. Returns how
/// many lines it decoded; nothing of the line it stopped at is written.
size_t DecodeLines(const uint8_t* text, size_t size, size_t max_lines, uint8_t* values,
                   Path path = BestPath());

/// The sum of the bytes, to be reduced modulo 2048 by the caller.
uint64_t SumBytes(const uint8_t* bytes, size_t count, Path path = BestPath());

}  // namespace vornake::hex_codec
