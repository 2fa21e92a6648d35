#pragma once

// The listing read from the pages, written as tohex writes it, and what the
// user is told of it: each choice the sums made, each character left to look
// at (in the positions of check -v, so that an editor steps through them),
// and, after reading it back as check does, its verdict.

#include <cstddef>
#include <string>
#include <vector>

#include "convert/engine.h"
#include "scan/page_lines.h"
#include "scan/settling.h"

namespace vornake::scan {

struct ScannedListing {
  /// CR LF line ends, the empty line, the checksum line, the end mark and fill.
  std::string text;
  /// Each listing line's line in `text`, from 1; 0 for one not written (a
  /// checksum line before the last).
  std::vector<size_t> line_numbers;
};

/// The data and sums lines in reading order, then the empty line and the
/// last checksum line.
ScannedListing WriteListing(const std::vector<ListingLine>& lines);

/// The column (from 1) of character `index` of a listing line as written.
size_t ColumnOf(const ListingLine& line, size_t index);

/// A note a line, in the listing's order: with `verbose` each choice the
/// sums made and each line left out, and always each character left open.
std::vector<std::string> Notes(const std::string& name, const std::vector<ListingLine>& lines,
                               const std::vector<WeighedChar>& weighed,
                               const ScannedListing& listing,
                               const std::vector<LeftOutLine>& left_out, bool verbose);

/// The listing read back as check reads it.
struct Verification {
  ListingOutcome outcome;
  std::vector<std::string> findings;  ///< check -v's lines, with `verbose`
  uint64_t finding_count = 0;
  /// The verdict check prints: CHECKSUM CORRECT, INCORRECT (...) or NO CHECKSUM LINE.
  std::string Verdict() const;
  bool Agrees() const;
};
Verification Verify(const std::string& name, const std::string& text, bool verbose);

}  // namespace vornake::scan

namespace vornake::scan {

/// The listing of the pages' lines, settled, written and read back.
struct ScanOutcome {
  ScannedListing listing;
  std::vector<std::string> notes;  ///< Notes, then with `verbose` check -v's findings
  Verification verification;
  size_t open = 0;  ///< characters left to look at
  /// The listing's sums agree and nothing is left to look at.
  bool verified = false;
};
/// `lines` and `left_out` in reading order across the pages; `name` the
/// output's, for the notes.
ScanOutcome SettleListing(std::vector<ListingLine> lines, const std::vector<LeftOutLine>& left_out,
                          const std::string& name, bool verbose);

}  // namespace vornake::scan
