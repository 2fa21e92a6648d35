#pragma once

// The bulk work of the listing: whole digit lines encoded and decoded many at
// a time, and the Checksum summed over many bytes. Each has a plain scalar
// path and SIMD paths for the CPUs that have them; every path gives exactly
// the same bytes, and the fastest one this CPU runs is chosen once.

#include <cstddef>
#include <cstdint>

#include "convert/listing_format.h"

namespace vornake::hex_codec {

enum class Path { Scalar, Ssse3, Avx2 };

/// Whether this CPU can run the path (Scalar always can).
bool Supported(Path path);
/// The fastest supported path; chosen once.
Path BestPath();

/// Writes `lines` whole lines for lines * 32 bytes: 64 upper-case digits and
/// CR LF each, lines * 66 characters in all.
void EncodeLines(const uint8_t* bytes, size_t lines, uint8_t* text, Path path = BestPath());

/// What DecodeWrittenLines took: whole lines, and the characters they held with
/// their line ends.
struct DecodedLines {
  size_t lines = 0;
  size_t chars = 0;
};

/// Decodes lines of exactly 64 hexadecimal digits (either case), each ended
/// by CR LF, by an LF alone or by a CR alone, one after another from the
/// start of `text` (`size` characters), 32 values a line, into `values`; at
/// most `max_lines`. Stops before the first line that is not of that form or
/// is not whole within `size`, and before a line whose CR is the last
/// character within `size` or is followed by a NUL: whether an LF belongs to
/// that line end is told only by what comes after. Nothing of the line it
/// stopped at is written.
DecodedLines DecodeWrittenLines(const uint8_t* text, size_t size, size_t max_lines, uint8_t* values,
                                Path path = BestPath());

/// The characters of a sums line with a value for each of 8 lines, as the
/// writer makes it, before its line end: `;sums` and 8 times a blank and 4
/// digits (of either case).
inline constexpr size_t kFullSumsLineChars =
    kSumsKeywordLength + kLinesPerSumsLine * (kSumDigits + 1);

/// Reads the 8 values of such a line at `text` into `sums` when its first
/// kFullSumsLineChars characters are of that form; `size` (the characters
/// at hand) more than kFullSumsLineChars, since the SIMD paths read one
/// character further. False for anything else (a shorter `size` too): the
/// caller reads it the long way.
bool DecodeFullSumsLine(const uint8_t* text, size_t size, uint16_t* sums, Path path = BestPath());

/// What DecodeWrittenGroups took: whole groups, and the characters they held.
struct DecodedGroups {
  size_t groups = 0;
  size_t chars = 0;
};

/// Decodes groups of 8 lines as DecodeWrittenLines takes them, each followed
/// by a full sums line and its line end (by the same rules), from the start
/// of `text` (`size` characters), at most `max_groups`: each group's 8 * 32
/// values into `values`, its 8 sums into `sums`. Stops before the first
/// group that is not of that form or not whole within `size`; what was
/// written for it means nothing.
DecodedGroups DecodeWrittenGroups(const uint8_t* text, size_t size, size_t max_groups,
                                  uint8_t* values, uint16_t* sums, Path path = BestPath());

/// The sum of the bytes, to be reduced modulo 2048 by the caller.
uint64_t SumBytes(const uint8_t* bytes, size_t count, Path path = BestPath());

}  // namespace vornake::hex_codec
