#pragma once

// How many places in lines of written values would mend a given checksum
// difference by swapping two neighbouring digits. A swap of the two digits of
// a pair, or of a pair's second digit and the next pair's first, changes the
// line's sum by 15 * m, m from -15 to 15; counting every place by its m as the
// listing is read lets the diagnosis say how many swaps fit, whatever the
// difference turns out to be, in memory that does not grow.

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/hex_codec.h"

namespace vornake {

/// The steps of 15 that one swap can change a sum by: m from -15 to 15 is kept
/// at m + kMostSwapSteps.
inline constexpr int kMostSwapSteps = 15;
using SwapCounts = std::array<uint64_t, 2 * kMostSwapSteps + 1>;

/// The change a swap of the digits at `first` and `first + 1` of 32 values'
/// 64 digits makes, in steps of 15 (0 for equal digits); `first` below 63.
int SwapSteps(const uint8_t* values, size_t first);

/// Adds to `counts` every neighbouring pair of digits in `lines` lines of 32
/// values, by the steps its swap makes (equal digits counted at 0 too).
void CountSwaps(const uint8_t* values, size_t lines, SwapCounts& counts,
                hex_codec::Path path = hex_codec::BestPath());

}  // namespace vornake
