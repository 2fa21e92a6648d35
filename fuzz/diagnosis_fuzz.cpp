// What check -v finds, over arbitrary file bytes: no crash, a bounded report,
// and the same report however the file is cut into buffered pieces (the fast
// road takes written lines only when a buffer holds them whole).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/diagnosis.h"
#include "convert/engine.h"
#include "fuzz_check.h"
#include "piece_source.h"

namespace vornake::fuzz {
namespace {

/// The report, or the line of a checksum value out of range.
struct Result {
  std::vector<std::string> report;
  std::optional<uint64_t> overflow;
  bool operator==(const Result&) const = default;
};

Result Diagnose(std::span<const uint8_t> data, std::span<const size_t> pieces) {
  PieceSource source(data, pieces);
  ConversionObserver quiet;
  ListingDiagnosis diagnosis;
  Result result;
  try {
    CheckListing(source, quiet, &diagnosis);
  } catch (const ChecksumOverflow& overflow) {
    result.overflow = overflow.line;
    return result;
  }
  result.report = diagnosis.Report("F\n\\");
  return result;
}

}  // namespace
}  // namespace vornake::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornake::fuzz;
  static constexpr std::array<size_t, 1> kWhole = {0};
  static constexpr std::array<size_t, 7> kCut = {1, 66, 3, 255, 67, 2, 132};
  static constexpr std::array<size_t, 1> kBytes = {1};
  const std::span<const uint8_t> bytes(data, size);
  const Result whole = Diagnose(bytes, kWhole);
  Check(Diagnose(bytes, kCut) == whole, "the findings depend on how the file is cut");
  Check(Diagnose(bytes, kBytes) == whole, "the findings differ byte by byte");
  // At most 100 findings and a count, 100 notes of repeated lines and a count,
  // the checksum note, eight edits or swaps (or their count) and the checksum line's note,
  // and 100 notes of the line sums.
  Check(whole.report.size() <= 320, "the report is not bounded");
  for (const std::string& line : whole.report) {
    Check(line.starts_with("F\\n\\\\:"), "a line does not begin with the escaped name");
    Check(line.size() < 400, "a line of the report is too long");
    Check(line.find('\n') == std::string::npos, "a line of the report holds a line end");
  }
  return 0;
}
