#pragma once

// The listing's lines among what a page holds: data lines of hex digits, the
// sums lines and the checksum line, each character kept with the readings it
// may have. Every other line (a heading, a page number, a paragraph) is left
// out and named.

#include <cstddef>
#include <string>
#include <vector>

#include "scan/recognition.h"

namespace vornake::scan {

/// Below this confidence a character's reading is not taken on trust.
inline constexpr float kSureConfidence = 80;
/// Another reading the engine gave a character is weighed from this confidence.
inline constexpr float kWeighedConfidence = 10;

/// One character of a listing line as read.
struct ReadChar {
  /// The readings it may have in its place (hex digits in data and sums
  /// lines, decimal ones in the checksum's number), the engine's best first.
  std::vector<char> candidates;
  char chosen = '0';    ///< the one written
  bool unsure = false;  ///< the engine was not sure of it: its candidates are weighed
  size_t digit = 0;     ///< its place in the line on the page, from 1, blanks not counted
};

enum class LineRole { kData, kSums, kChecksum };

struct ListingLine {
  LineRole role = LineRole::kData;
  size_t page = 0;  ///< from 1, across all images
  size_t line = 0;  ///< the page's text line, from 1
  std::vector<ReadChar> chars;
};

/// A text line of a page that is not a listing line.
struct LeftOutLine {
  size_t page = 0;
  size_t line = 0;
  std::string text;
};

/// The listing lines of one page, page number `page`, in reading order; the
/// other lines go to `left_out`.
std::vector<ListingLine> FindListingLines(const PageRecognition& page, size_t page_number,
                                          std::vector<LeftOutLine>& left_out);

/// The number of single-character edits that make `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace vornake::scan
