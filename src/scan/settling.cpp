#include "scan/settling.h"

#include <algorithm>
#include <optional>

#include "convert/line_sum.h"
#include "convert/listing.h"
#include "convert/listing_format.h"

namespace vornake::scan {

namespace {

/// A data line and the value its sums line gives for it.
struct SummedLine {
  size_t data = 0;
  size_t sums = 0;
  size_t value = 0;  ///< the value's place in the sums line
};

std::vector<SummedLine> SummedLines(const std::vector<ListingLine>& lines) {
  std::vector<SummedLine> summed;
  std::vector<size_t> group;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].role == LineRole::kData) group.push_back(i);
    if (lines[i].role != LineRole::kSums) continue;
    const size_t values = lines[i].chars.size() / 4;
    for (size_t k = 0; k < group.size() && k < values; ++k) summed.push_back({group[k], i, k});
    group.clear();
  }
  return summed;
}

/// The byte values of a data line's chosen digits; none for an odd count.
std::optional<std::vector<uint8_t>> LineBytes(const ListingLine& line) {
  if (line.chars.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < line.chars.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(HexDigitValue(line.chars[i].chosen) * 16 +
                                         HexDigitValue(line.chars[i + 1].chosen)));
  }
  return bytes;
}

uint16_t SumsValue(const ListingLine& sums, size_t k) {
  unsigned value = 0;
  for (size_t i = 4 * k; i < 4 * k + 4; ++i)
    value = value * 16 + HexDigitValue(sums.chars[i].chosen);
  return static_cast<uint16_t>(value);
}

bool SumAgrees(const std::vector<ListingLine>& lines, const SummedLine& s) {
  const std::optional<std::vector<uint8_t>> bytes = LineBytes(lines[s.data]);
  return bytes && LineSum(*bytes) == SumsValue(lines[s.sums], s.value);
}

/// Whether the bytes of every data line sum to the checksum line's value.
bool ChecksumAgrees(const std::vector<ListingLine>& lines, size_t checksum_line) {
  int16_t sum = 0;
  for (const ListingLine& line : lines) {
    if (line.role != LineRole::kData) continue;
    const std::optional<std::vector<uint8_t>> bytes = LineBytes(line);
    if (!bytes) return false;
    sum = AddToChecksum(sum, bytes->data(), bytes->size());
  }
  int value = 0;
  for (const ReadChar& c : lines[checksum_line].chars) value = value * 10 + (c.chosen - '0');
  return value == sum;
}

/// Tries every combination of the readings of `chars` (at most `most`),
/// `agrees` judging each. Exactly one agreeing: it is chosen and true.
/// Otherwise each keeps its first reading.
template <typename Agrees>
bool SettleBy(std::vector<ListingLine>& lines, std::vector<WeighedChar*>& chars, size_t most,
              Agrees agrees) {
  if (chars.empty()) return false;
  size_t combinations = 1;
  for (const WeighedChar* w : chars) {
    combinations *= lines[w->line].chars[w->index].candidates.size();
    if (combinations > most) return false;
  }
  std::optional<size_t> found;
  for (size_t n = 0; n < combinations; ++n) {
    size_t rest = n;
    for (WeighedChar* w : chars) {
      ReadChar& c = lines[w->line].chars[w->index];
      c.chosen = c.candidates[rest % c.candidates.size()];
      rest /= c.candidates.size();
    }
    if (!agrees()) continue;
    if (found) {
      found.reset();
      combinations = 0;  // two agree: neither is taken
      break;
    }
    found = n;
  }
  size_t rest = found.value_or(0);
  for (WeighedChar* w : chars) {
    ReadChar& c = lines[w->line].chars[w->index];
    c.chosen = c.candidates[rest % c.candidates.size()];
    rest /= c.candidates.size();
    w->settled = found.has_value();
  }
  return found.has_value();
}

}  // namespace

std::vector<WeighedChar> Settle(std::vector<ListingLine>& lines) {
  std::vector<WeighedChar> weighed;
  std::optional<size_t> checksum_line;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].role == LineRole::kChecksum) checksum_line = i;
    for (size_t j = 0; j < lines[i].chars.size(); ++j) {
      if (lines[i].chars[j].unsure) weighed.push_back({i, j, false});
    }
  }
  auto of_lines = [&](auto keep) {
    std::vector<WeighedChar*> chars;
    for (WeighedChar& w : weighed) {
      if (!w.settled && keep(w.line)) chars.push_back(&w);
    }
    return chars;
  };
  // Each line with a sum settles on its own, with the digits of its sum.
  const std::vector<SummedLine> summed = SummedLines(lines);
  auto settle_lines = [&] {
    for (const SummedLine& s : summed) {
      std::vector<WeighedChar*> chars;
      for (WeighedChar& w : weighed) {
        const bool in_value = w.line == s.sums && w.index / 4 == s.value;
        if (!w.settled && (w.line == s.data || in_value)) chars.push_back(&w);
      }
      SettleBy(lines, chars, kMostLineChoices, [&] { return SumAgrees(lines, s); });
    }
  };
  settle_lines();
  // The checksum settles what is left of the data lines and its own number.
  // Only the last checksum line counts, as for the reader.
  if (checksum_line) {
    std::vector<WeighedChar*> chars = of_lines(
        [&](size_t line) { return lines[line].role == LineRole::kData || line == *checksum_line; });
    // Once the checksum settled a line's digits, its sum's unsure digits
    // have one value to agree with.
    if (SettleBy(lines, chars, kMostChecksumChoices,
                 [&] { return ChecksumAgrees(lines, *checksum_line); }))
      settle_lines();
  }
  return weighed;
}

bool LineSumsAgree(const std::vector<ListingLine>& lines) {
  for (const SummedLine& s : SummedLines(lines)) {
    if (!SumAgrees(lines, s)) return false;
  }
  return true;
}

std::optional<size_t> FirstUnsummedLine(const std::vector<ListingLine>& lines) {
  const bool any_sums = std::any_of(lines.begin(), lines.end(),
                                    [](const ListingLine& l) { return l.role == LineRole::kSums; });
  if (!any_sums) return std::nullopt;
  std::vector<bool> summed(lines.size(), false);
  for (const SummedLine& s : SummedLines(lines)) summed[s.data] = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].role == LineRole::kData && !summed[i]) return i;
  }
  return std::nullopt;
}

}  // namespace vornake::scan
