#pragma once

// Settles the characters the engine was unsure of by the listing's own sums:
// where exactly one choice among their readings makes a line's sum agree (a
// sums line's value for it), that line's characters take it; of those left,
// where exactly one choice makes the checksum agree, they take it. Every
// other unsure character stays open, for the user to look at on the page.

#include <cstddef>
#include <optional>
#include <vector>

#include "scan/page_lines.h"

namespace vornake::scan {

/// The most combinations of readings tried for one line against its sum.
inline constexpr size_t kMostLineChoices = 4096;
/// The most tried against the checksum: its 11 bits would let a chance
/// combination agree among more, and a wrong character the engine was sure
/// of be hidden by it.
inline constexpr size_t kMostChecksumChoices = 64;

/// An unsure character, by its line and place among the line's characters.
struct WeighedChar {
  size_t line = 0;
  size_t index = 0;
  bool settled = false;  ///< one choice made the sums agree; `chosen` is it
};

/// Weighs every unsure character of `lines` (in place: `chosen` of a settled
/// one); returns them all, in the listing's order.
std::vector<WeighedChar> Settle(std::vector<ListingLine>& lines);

/// Whether every data line that has a value in a sums line gives that value.
bool LineSumsAgree(const std::vector<ListingLine>& lines);

/// The first data line with no value in a sums line, where the listing has
/// sums lines at all: tohex writes one after each group, so a group without
/// one lost it on the way.
std::optional<size_t> FirstUnsummedLine(const std::vector<ListingLine>& lines);

}  // namespace vornake::scan
