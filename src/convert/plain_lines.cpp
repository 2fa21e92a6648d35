#include "convert/plain_lines.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "convert/hex_codec.h"
#include "convert/line_sum.h"
#include "convert/listing.h"

namespace vornake {

bool CountsAsRepeat(const uint8_t* line, const uint8_t* before, size_t width) {
  if (std::memcmp(line, before, width) != 0) return false;
  return !std::all_of(line, line + width, [&](uint8_t v) { return v == line[0]; });
}

std::optional<uint64_t> LineEndAfter(std::span<const uint8_t> bytes, uint64_t from, size_t scan) {
  if (from == 0) return 0;
  // Only bytes from `from` on are read: those before may have left memory.
  const uint64_t last = std::min<uint64_t>(bytes.size(), from + scan);
  for (uint64_t at = from + 1; at <= last; ++at) {
    if (at == bytes.size()) return at;
    const uint8_t before = bytes[at - 1];
    if (before == kLf) return at;
    if (before == kCr && bytes[at] != kLf && bytes[at] != 0) return at;
  }
  return std::nullopt;
}

std::optional<PlainLines> ReadPlainLines(std::span<const uint8_t> bytes, size_t size,
                                         bool compare) {
  // Decoded a batch at a time into a buffer of our own: only the sum, the
  // first and last lines and the repeats are kept.
  constexpr size_t kBatch = 512;
  uint8_t values[kBatch * kLineValues];
  PlainLines plain;
  uint64_t sum = 0;
  size_t at = 0;
  // After the first sums line, the groups that began within the piece: each
  // decoded where it is checked, and checked and summed many at a time.
  constexpr size_t kCheckedLines = 64 * kLinesPerSumsLine;
  std::array<uint8_t, kCheckedLines * kLineValues> checked;
  std::array<uint16_t, kCheckedLines> checked_sums, given;
  size_t checked_lines = 0;
  bool in_groups = false;
  const auto Flush = [&] {
    if (checked_lines == 0) return true;
    line_sum::FullLineSums(checked.data(), checked_lines, given.data());
    bool agree = true;
    for (size_t i = 0; i < checked_lines; ++i) agree &= given[i] == checked_sums[i];
    sum += hex_codec::SumBytes(checked.data(), checked_lines * kLineValues);
    checked_lines = 0;
    return agree;
  };
  // What the reading needs of `count` lines decoded at `lines`, but their sum.
  const auto Take = [&](const uint8_t* lines, size_t count) {
    if (count == 0) return;
    if (plain.lines < PlainLines::kHeadLines) {
      const size_t head = std::min<size_t>(count, PlainLines::kHeadLines - plain.lines);
      std::copy_n(lines, head * kLineValues, plain.head.begin() + plain.lines * kLineValues);
    }
    if (compare) {
      for (size_t k = 0; k < count; ++k) {
        const uint8_t* line = lines + k * kLineValues;
        const uint8_t* before = k > 0 ? line - kLineValues : plain.last.data();
        if ((k > 0 || plain.lines > 0) && CountsAsRepeat(line, before, kLineValues)) {
          if (plain.repeats.size() < kFindingsShown) {
            int line_sum = 0;
            for (size_t i = 0; i < kLineValues; ++i) line_sum += line[i];
            plain.repeats.push_back({plain.lines + k, line_sum});
          }
          ++plain.repeats_total;
        }
      }
    }
    std::copy_n(lines + (count - 1) * kLineValues, kLineValues, plain.last.begin());
    plain.lines += count;
  };
  while (at < size) {
    if (in_groups) {
      // A group of 8 lines and its sums line, as the writer makes them.
      uint8_t* group = checked.data() + checked_lines * kLineValues;
      const hex_codec::DecodedLines decoded = hex_codec::DecodeWrittenLines(
          bytes.data() + at, bytes.size() - at, kLinesPerSumsLine, group);
      if (at + decoded.chars > size) return std::nullopt;
      Take(group, decoded.lines);
      at += decoded.chars;
      size_t count = 0, chars = 0;
      if (decoded.lines == kLinesPerSumsLine) {
        chars = WrittenSumsLineAt(bytes.subspan(at), checked_sums.data() + checked_lines, count);
      }
      if (chars != 0 && count == kLinesPerSumsLine && at + chars <= size) {
        checked_lines += kLinesPerSumsLine;
        ++plain.sums_lines;
        at += chars;
        if (checked_lines == kCheckedLines && !Flush()) return std::nullopt;
        continue;
      }
      // Anything else: the lines since the last sums line are read on as
      // lines, and no later sums line can close a group of 8 of them.
      if (!Flush()) return std::nullopt;
      plain.checksum_before_tail = static_cast<int16_t>(sum % kChecksumModulus);
      std::copy_n(group, decoded.lines * kLineValues, plain.tail.begin());
      plain.tail_lines = decoded.lines;
      sum += hex_codec::SumBytes(group, decoded.lines * kLineValues);
      in_groups = false;
      continue;
    }
    const hex_codec::DecodedLines decoded =
        hex_codec::DecodeWrittenLines(bytes.data() + at, bytes.size() - at, kBatch, values);
    if (decoded.lines == 0) {
      // A sums line: the first one's values are the reading's; after it, the
      // groups are read as groups, and a sums line met here closes none.
      if (plain.sums_lines > 0) return std::nullopt;
      uint16_t sums[kLinesPerSumsLine];
      size_t count = 0;
      const size_t chars = WrittenSumsLineAt(bytes.subspan(at), sums, count);
      if (chars == 0 || at + chars > size) return std::nullopt;
      plain.lines_before_sums = plain.lines;
      std::copy_n(sums, count, plain.first_sums.begin());
      plain.first_sums_count = count;
      plain.sums_lines = 1;
      plain.tail_lines = 0;
      plain.checksum_before_tail = static_cast<int16_t>(sum % kChecksumModulus);
      at += chars;
      in_groups = true;
      continue;
    }
    // Not a written line, or one that reaches past the piece.
    if (at + decoded.chars > size) return std::nullopt;
    if (plain.tail_lines < PlainLines::kHeadLines) {
      const size_t kept =
          std::min<size_t>(decoded.lines, PlainLines::kHeadLines - plain.tail_lines);
      std::copy_n(values, kept * kLineValues, plain.tail.begin() + plain.tail_lines * kLineValues);
    }
    plain.tail_lines += decoded.lines;
    sum += hex_codec::SumBytes(values, decoded.lines * kLineValues);
    Take(values, decoded.lines);
    at += decoded.chars;
  }
  if (!Flush()) return std::nullopt;
  if (in_groups) plain.checksum_before_tail = static_cast<int16_t>(sum % kChecksumModulus);
  if (plain.lines == 0) return std::nullopt;
  plain.checksum = static_cast<int16_t>(sum % kChecksumModulus);
  return plain;
}

}  // namespace vornake
