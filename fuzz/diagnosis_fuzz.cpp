// What check -v finds, over arbitrary file bytes: no crash, a bounded report,
// and the same report however the file is cut into buffered pieces (the fast
// road takes written lines only when a buffer holds them whole).
//
// The same bytes are also a recipe for a listing as tohex writes it, of up
// to 400 lines, with one typo made in it (two digits swapped, a digit changed
// or dropped): the swaps and the edits the report names are held to a brute
// force that tries every swap of neighbouring digits and every single edit.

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

using Lines = std::vector<std::string>;

constexpr int kModulus = 2048;
constexpr char kDigits[] = "0123456789ABCDEF";

int Mod(int n) {
  return (n % kModulus + kModulus) % kModulus;
}

int DigitValue(char c) {
  return c <= '9' ? c - '0' : c - 'A' + 10;
}

/// The bytes of a data line as the reader takes them: pairs, and a digit
/// alone at the end as a pair of its own.
int LineSum(const std::string& line) {
  int sum = 0;
  for (size_t i = 0; i < line.size(); i += 2) {
    sum += i + 1 < line.size() ? DigitValue(line[i]) * 16 + DigitValue(line[i + 1])
                               : DigitValue(line[i]);
  }
  return sum;
}

/// The recipe's bytes, zeros past its end.
struct Recipe {
  std::span<const uint8_t> data;
  uint32_t At(size_t k) const { return k < data.size() ? data[k] : 0; }
};

/// A listing of whole blocks of random lines, its checksum line that of the
/// lines before the typo, and the typo made in one line.
struct Typed {
  Lines lines;
  int value = 0;
  size_t typed = 0;  ///< the line with the typo
  int mode = 0;      ///< 0 a swap, 1 a digit changed, 2 a digit dropped
};

Typed Make(const Recipe& recipe) {
  Typed listing;
  listing.mode = static_cast<int>(recipe.At(0) % 3);
  const size_t count = 4 * (1 + (recipe.At(1) | recipe.At(2) << 8) % 100);
  uint32_t state = recipe.At(3) | recipe.At(4) << 8 | recipe.At(5) << 16 | recipe.At(6) << 24;
  state |= 1;
  // Some listings have no place where a swap lowers the sum by 225 (no F0
  // within a pair, no 0 before an F across pairs) but the typo's own: the
  // one change of a swap whose places are still kept while every other one
  // is only counted.
  const bool lone_down = recipe.At(11) % 2 == 1;
  for (size_t l = 0; l < count; ++l) {
    std::string line;
    while (line.size() < 64) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const uint32_t digit = (state >> 20) & 15;
      const bool within_pair = line.size() % 2 == 1;
      if (lone_down && !line.empty() && within_pair && line.back() == 'F' && digit == 0) continue;
      if (lone_down && !line.empty() && !within_pair && line.back() == '0' && digit == 15) continue;
      line += kDigits[digit];
    }
    listing.lines.push_back(line);
  }
  // Not the last line for a dropped digit: that one is exempt from the lengths.
  const size_t lines_open = listing.mode == 2 ? count - 1 : count;
  listing.typed = (recipe.At(7) | recipe.At(8) << 8) % lines_open;
  std::string& line = listing.lines[listing.typed];
  size_t at = recipe.At(9) % (listing.mode == 0 ? 63 : 64);
  if (listing.mode == 0 && lone_down) {
    at = at / 2 * 2;
    line.replace(at, 2, "0F");
  }
  int sum = 0;
  for (const std::string& written : listing.lines) sum += LineSum(written);
  listing.value = sum % kModulus;
  if (listing.mode == 0) std::swap(line[at], line[at + 1]);
  if (listing.mode == 1) line[at] = kDigits[recipe.At(10) % 16];
  if (listing.mode == 2) line.erase(at, 1);
  return listing;
}

std::string Text(const Typed& listing) {
  std::string text;
  for (const std::string& line : listing.lines) text += line + "\r\n";
  return text + "\r\n;checksum " + std::to_string(listing.value) + " \r\n\x1a";
}

/// The report's lines that name a swap or an edit, or count them.
Lines Mendings(const Lines& report) {
  Lines found;
  for (const std::string& line : report) {
    if (line.find("the checksum agrees") != std::string::npos ||
        line.find("make the checksum agree") != std::string::npos) {
      found.push_back(line);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

/// What the brute force expects of those lines: every mending swap in a
/// listing that reads cleanly, every mending insertion into the one line of
/// 63 digits; more than eight counted instead.
Lines Expected(const Typed& listing, int sum) {
  int d = Mod(sum - listing.value);
  if (d > kModulus / 2) d -= kModulus;
  if (d == 0) return {};
  Lines named;
  std::string count;
  const std::string place = "F:" + std::to_string(listing.typed + 1) + ":";
  if (listing.mode == 2) {
    const std::string& line = listing.lines[listing.typed];
    const int rest = sum - LineSum(line);
    std::vector<std::string> seen;
    for (size_t i = 0; i <= line.size(); ++i) {
      for (const char digit : std::string_view(kDigits, 16)) {
        std::string edited = line;
        edited.insert(i, 1, digit);
        if (Mod(rest + LineSum(edited)) != listing.value) continue;
        if (std::find(seen.begin(), seen.end(), edited) != seen.end()) continue;
        seen.push_back(edited);
        named.push_back(place + std::to_string(i + 1) + ": note: with '" + digit +
                        "' inserted here the checksum agrees");
      }
    }
    count = place + " note: " + std::to_string(named.size()) +
            " single edits of this line make the checksum agree";
  } else {
    const int size = d < 0 ? -d : d;
    if (size % 15 != 0 || size / 15 > 15) return {};
    for (size_t l = 0; l < listing.lines.size(); ++l) {
      const std::string& line = listing.lines[l];
      const int line_sum = LineSum(line);
      for (size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] == line[i + 1]) continue;
        std::string swapped = line;
        std::swap(swapped[i], swapped[i + 1]);
        if (Mod(sum - line_sum + LineSum(swapped)) != listing.value) continue;
        named.push_back("F:" + std::to_string(l + 1) + ":" + std::to_string(i + 1) +
                        ": note: with '" + swapped.substr(i, 2) + "' for '" + line.substr(i, 2) +
                        "' the checksum agrees");
      }
    }
    count = "F: note: " + std::to_string(named.size()) +
            " swaps of two neighbouring digits make the checksum agree";
  }
  if (named.size() > 8) return {count};
  std::sort(named.begin(), named.end());
  return named;
}

/// The generated listing's report against the brute force.
void CheckTyped(std::span<const uint8_t> data) {
  const Typed listing = Make(Recipe{data});
  // Two neighbouring lines alike would be a line typed twice, whose note
  // stands in for the others: random lines so alike are left out.
  for (size_t l = 1; l < listing.lines.size(); ++l) {
    if (listing.lines[l] == listing.lines[l - 1]) return;
  }
  int sum = 0;
  for (const std::string& line : listing.lines) sum += LineSum(line);
  sum %= kModulus;
  const std::string text = Text(listing);
  PieceSource source(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ConversionObserver quiet;
  ListingDiagnosis diagnosis;
  CheckListing(source, quiet, &diagnosis);
  Check(Mendings(diagnosis.Report("F")) == Expected(listing, sum),
        "the swaps or edits named are not those a brute force finds");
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
  CheckTyped(bytes);
  return 0;
}
