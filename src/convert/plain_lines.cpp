#include "convert/plain_lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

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
  return LineEndAfter(bytes.subspan(from), from, bytes.size(), scan);
}

std::optional<uint64_t> LineEndAfter(std::span<const uint8_t> near, uint64_t from, uint64_t size,
                                     size_t scan) {
  if (from == 0) return 0;
  const uint64_t last = std::min<uint64_t>(size, from + scan);
  for (uint64_t at = from + 1; at <= last; ++at) {
    if (at == size) return at;
    const uint8_t before = near[at - 1 - from];
    if (before == kLf) return at;
    if (before == kCr && near[at - from] != kLf && near[at - from] != 0) return at;
  }
  return std::nullopt;
}

PlainLinesReader::PlainLinesReader(uint64_t size, bool compare) : size_(size), compare_(compare) {}

bool PlainLinesReader::Flush() {
  if (checked_lines_ == 0) return true;
  std::array<uint16_t, kCheckedLines> given;
  line_sum::FullLineSums(checked_.data(), checked_lines_, given.data());
  uint16_t differ = 0;  // a loop the compiler runs many sums at a time
  for (size_t i = 0; i < checked_lines_; ++i) differ |= given[i] ^ checked_sums_[i];
  sum_ += hex_codec::SumBytes(checked_.data(), checked_lines_ * kLineValues);
  checked_lines_ = 0;
  return differ == 0;
}

void PlainLinesReader::Take(const uint8_t* lines, size_t count) {
  // What the reading needs of the lines, but their sum.
  if (count == 0) return;
  PlainLines& plain = plain_;
  if (plain.lines < PlainLines::kHeadLines) {
    const size_t head = std::min<size_t>(count, PlainLines::kHeadLines - plain.lines);
    std::copy_n(lines, head * kLineValues, plain.head.begin() + plain.lines * kLineValues);
  }
  if (compare_) {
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
}

bool PlainLinesReader::Feed(std::span<const uint8_t> bytes, bool last) {
  if (failed_) return false;
  const auto Fail = [&] {
    failed_ = true;
    return false;
  };
  PlainLines& plain = plain_;
  // Within the bytes: where the lines end, and where a step may start.
  const size_t size = static_cast<size_t>(size_ - taken_);
  const size_t steps_end =
      last ? size : std::min(size, bytes.size() > kLookAhead ? bytes.size() - kLookAhead : 0);
  size_t at = 0;
  while (at < steps_end) {
    if (in_groups_) {
      // Groups of 8 lines and their sums lines, as the writer makes them:
      // as many as there is room for at once, each whole within the piece.
      const hex_codec::DecodedGroups groups = hex_codec::DecodeWrittenGroups(
          bytes.data() + at, std::min(bytes.size(), size) - at,
          (kCheckedLines - checked_lines_) / kLinesPerSumsLine,
          checked_.data() + checked_lines_ * kLineValues, checked_sums_.data() + checked_lines_);
      if (groups.groups > 0) {
        const size_t lines = groups.groups * kLinesPerSumsLine;
        Take(checked_.data() + checked_lines_ * kLineValues, lines);
        checked_lines_ += lines;
        plain.sums_lines += groups.groups;
        at += groups.chars;
        if (checked_lines_ == kCheckedLines && !Flush()) return Fail();
        continue;
      }
      // One group at a time where those do not: its end, or any other lines.
      uint8_t* group = checked_.data() + checked_lines_ * kLineValues;
      const hex_codec::DecodedLines decoded = hex_codec::DecodeWrittenLines(
          bytes.data() + at, bytes.size() - at, kLinesPerSumsLine, group);
      if (at + decoded.chars > size) return Fail();
      Take(group, decoded.lines);
      at += decoded.chars;
      size_t count = 0, chars = 0;
      if (decoded.lines == kLinesPerSumsLine) {
        chars = WrittenSumsLineAt(bytes.subspan(at), checked_sums_.data() + checked_lines_, count);
      }
      if (chars != 0 && count == kLinesPerSumsLine && at + chars <= size) {
        checked_lines_ += kLinesPerSumsLine;
        ++plain.sums_lines;
        at += chars;
        if (checked_lines_ == kCheckedLines && !Flush()) return Fail();
        continue;
      }
      // Anything else: the lines since the last sums line are read on as
      // lines, and no later sums line can close a group of 8 of them.
      if (!Flush()) return Fail();
      plain.checksum_before_tail = static_cast<int16_t>(sum_ % kChecksumModulus);
      std::copy_n(group, decoded.lines * kLineValues, plain.tail.begin());
      plain.tail_lines = decoded.lines;
      sum_ += hex_codec::SumBytes(group, decoded.lines * kLineValues);
      in_groups_ = false;
      continue;
    }
    const hex_codec::DecodedLines decoded =
        hex_codec::DecodeWrittenLines(bytes.data() + at, bytes.size() - at, kBatch, values_.data());
    if (decoded.lines == 0) {
      // A sums line: the first one's values are the reading's; after it, the
      // groups are read as groups, and a sums line met here closes none.
      if (plain.sums_lines > 0) return Fail();
      uint16_t sums[kLinesPerSumsLine];
      size_t count = 0;
      const size_t chars = WrittenSumsLineAt(bytes.subspan(at), sums, count);
      if (chars == 0 || at + chars > size) return Fail();
      plain.lines_before_sums = plain.lines;
      std::copy_n(sums, count, plain.first_sums.begin());
      plain.first_sums_count = count;
      plain.sums_lines = 1;
      plain.tail_lines = 0;
      plain.checksum_before_tail = static_cast<int16_t>(sum_ % kChecksumModulus);
      at += chars;
      in_groups_ = true;
      continue;
    }
    // Not a written line, or one that reaches past the piece.
    if (at + decoded.chars > size) return Fail();
    if (plain.tail_lines < PlainLines::kHeadLines) {
      const size_t kept =
          std::min<size_t>(decoded.lines, PlainLines::kHeadLines - plain.tail_lines);
      std::copy_n(values_.begin(), kept * kLineValues,
                  plain.tail.begin() + plain.tail_lines * kLineValues);
    }
    plain.tail_lines += decoded.lines;
    sum_ += hex_codec::SumBytes(values_.data(), decoded.lines * kLineValues);
    Take(values_.data(), decoded.lines);
    at += decoded.chars;
  }
  taken_ += at;
  return true;
}

std::optional<PlainLines> PlainLinesReader::Finish() {
  if (failed_ || taken_ != size_ || !Flush()) return std::nullopt;
  if (in_groups_) plain_.checksum_before_tail = static_cast<int16_t>(sum_ % kChecksumModulus);
  if (plain_.lines == 0) return std::nullopt;
  plain_.checksum = static_cast<int16_t>(sum_ % kChecksumModulus);
  return std::move(plain_);
}

std::optional<PlainLines> ReadPlainLines(std::span<const uint8_t> bytes, size_t size,
                                         bool compare) {
  const auto reader = std::make_unique<PlainLinesReader>(size, compare);
  if (!reader->Feed(bytes, true)) return std::nullopt;
  return reader->Finish();
}

}  // namespace vornake
