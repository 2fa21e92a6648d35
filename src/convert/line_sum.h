#pragma once

// The sum of a listing line: a 16-bit CRC of the line's byte values, so that
// a typist who types the sums too learns which line holds a slip. It is
// CRC-16 with the polynomial x^16 + x^12 + x^5 + 1 (0x1021), the register
// started at 0xFFFF, each byte taken from its highest bit down, nothing
// reflected and no final xor: "123456789" gives 29B1. A CRC of 16 bits finds
// every error confined to 16 neighbouring bits of the line; a digit replaced,
// a pair replaced and two neighbouring digits swapped (in a pair, or a pair's
// second digit with the next pair's first) each change at most 8 of them.
//
// Lines of 32 values are summed many at a time with carry-less multiply where
// the CPU has it; every path gives the same sums.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vornake {

/// The sum of a line's values (any number of them, a short last line too).
uint16_t LineSum(std::span<const uint8_t> values);

namespace line_sum {

enum class Path { Table, Clmul, Clmul512 };

/// Whether this CPU can run the path (Table always can).
bool Supported(Path path);
/// The fastest supported path; chosen once.
Path BestPath();

/// The sums of `lines` full lines of 32 values each, into `sums`.
void FullLineSums(const uint8_t* values, size_t lines, uint16_t* sums, Path path = BestPath());

}  // namespace line_sum

}  // namespace vornake
