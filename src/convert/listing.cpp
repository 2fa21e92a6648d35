#include "convert/listing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/number.h"
#include "base/program_error.h"
#include "convert/hex_codec.h"
#include "convert/line_sum.h"
#include "convert/listing_format.h"

namespace vornake {

namespace {

/// Bytes that interrupt a run of ordinary line characters.
constexpr std::array<bool, 256> kLineBreakers = [] {
  std::array<bool, 256> table{};
  table[0] = table[kCr] = table[kLf] = table[kEndMark] = true;
  return table;
}();

void WriteText(ByteSink& out, std::string_view text) {
  out.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace

int16_t AddToChecksum(int16_t checksum, uint8_t value) {
  // Unsigned wrap-around keeps the mathematical residue, as 2048 divides 2^32.
  return static_cast<int16_t>((static_cast<uint32_t>(checksum) + value) % kChecksumModulus);
}

int16_t AddToChecksum(int16_t checksum, const uint8_t* bytes, size_t count) {
  // Reducing once at the end gives the same residue as reducing after every byte.
  const uint64_t sum = static_cast<uint32_t>(checksum) + hex_codec::SumBytes(bytes, count);
  return static_cast<int16_t>(sum % kChecksumModulus);
}

void HexListingWriter::WriteHexByte(int position, uint8_t value) {
  const auto& pair = kHexPairs[value];
  uint8_t text[4] = {pair[0], pair[1], kCr, kLf};
  out_.Write({text, position % kLineValues == 0 ? 4u : 2u});
}

void HexListingWriter::WriteChunk(const uint8_t* bytes, size_t count) {
  if (!sums_wanted_) return WriteLines(bytes, count);
  // The lines of each group are written as one run, then its sums line.
  while (count >= kLineValues) {
    const size_t lines = std::min(count / kLineValues, kLinesPerSumsLine - group_);
    WriteLines(bytes, lines * kLineValues);
    line_sum::FullLineSums(bytes, lines, sums_.data() + group_);
    group_ += lines;
    bytes += lines * kLineValues;
    count -= lines * kLineValues;
    if (group_ == kLinesPerSumsLine) WriteSumsLine();
  }
  if (count == 0) return;
  WriteLines(bytes, count);
  sums_[group_++] = LineSum({bytes, count});
  short_line_ = true;
}

void HexListingWriter::WriteSumsLine() {
  std::array<uint8_t, kSumsKeywordLength + kLinesPerSumsLine*(kSumDigits + 1) + 2> text;
  uint8_t* at = std::copy_n(kSumsKeyword, kSumsKeywordLength, text.data());
  for (size_t i = 0; i < group_; ++i) {
    *at++ = ' ';
    for (int shift = 12; shift >= 0; shift -= 4) *at++ = kHexDigits[(sums_[i] >> shift) & 15];
  }
  *at++ = kCr;
  *at++ = kLf;
  out_.Write({text.data(), static_cast<size_t>(at - text.data())});
  group_ = 0;
}

void HexListingWriter::WriteLines(const uint8_t* bytes, size_t count) {
  // Whole lines are encoded many at a time: straight into the sink's buffer
  // when it has room for a line, else into a piece of our own that is written
  // at once. Positions count from 1 within the chunk, so a short line can only
  // stand at its end.
  constexpr size_t kLinesPerPiece = 256;
  std::array<uint8_t, kLinesPerPiece * kLineChars> piece;
  while (count >= kLineValues) {
    size_t lines = count / kLineValues;
    if (const std::span<uint8_t> room = out_.Room(lines * kLineChars); room.size() >= kLineChars) {
      lines = std::min(lines, room.size() / kLineChars);
      hex_codec::EncodeLines(bytes, lines, room.data());
      out_.Commit(lines * kLineChars);
    } else {
      lines = std::min(lines, kLinesPerPiece);
      hex_codec::EncodeLines(bytes, lines, piece.data());
      out_.Write({piece.data(), lines * kLineChars});
    }
    bytes += lines * kLineValues;
    count -= lines * kLineValues;
  }
  if (count == 0) return;
  uint8_t* at = piece.data();
  for (size_t i = 0; i < count; ++i, at += 2) std::copy_n(kHexPairs[bytes[i]].data(), 2, at);
  out_.Write({piece.data(), 2 * count});
}

void HexListingWriter::FinishListing(int16_t checksum) {
  if (group_ > 0) {
    // A short last line is ended before its sums line, which then stands
    // where that line end stood: the rest is as without sums.
    if (short_line_) WriteText(out_, "\r\n");
    WriteSumsLine();
    if (short_line_) return WriteText(out_, ";checksum" + FormatInteger(checksum) + "\r\n");
  }
  WriteText(out_, "\r\n;checksum" + FormatInteger(checksum) + "\r\n");
}

std::span<const uint8_t> HexListingReader::Data() {
  if (ended_) return {};
  std::span<const uint8_t> bytes = in_.Peek();
  if (!bytes.empty() && bytes[0] == kEndMark) {
    ended_ = true;  // nothing after the end mark is ever read
    return {};
  }
  return bytes;
}

void HexListingReader::Start() {
  if (started_) return;
  started_ = true;
  static constexpr std::string_view kMarks[] = {"\xef\xbb\xbf", "\xff\xfe", "\xfe\xff"};
  // The mark's bytes are taken one at a time, since a source may hand out
  // fewer bytes than a mark has; none of them is a NUL or an end mark.
  Text seen;
  for (;;) {
    const std::span<const uint8_t> bytes = in_.Peek();
    if (bytes.empty()) break;
    const Text next = seen + static_cast<char>(bytes[0]);
    bool prefix = false;
    for (std::string_view mark : kMarks) prefix = prefix || mark.starts_with(next);
    if (!prefix) break;
    in_.Consume(1);
    seen = next;
    for (std::string_view mark : kMarks) {
      if (seen == mark) return;
    }
  }
  pending_ = seen;
}

bool HexListingReader::AtListingEnd() {
  Start();
  return pending_.empty() && Data().empty();
}

void HexListingReader::DropNuls(std::span<const uint8_t> bytes) {
  size_t n = 0;
  while (n < bytes.size() && bytes[n] == 0) ++n;
  in_.Consume(n);
}

Text HexListingReader::ReadListingLine() {
  if (AtListingEnd()) throw ProgramError(error_code::kInputPastEnd);
  Text line = std::move(pending_);
  pending_.clear();
  auto line_ended = [this] {
    ++next_line_number_;
    next_column_offset_ = 0;
  };
  while (line.size() < kMaxLineLength) {
    std::span<const uint8_t> bytes = Data();
    if (bytes.empty()) return line;
    size_t limit = std::min(bytes.size(), kMaxLineLength - line.size());
    size_t run = 0;
    while (run < limit && !kLineBreakers[bytes[run]]) ++run;
    if (run > 0) {
      line.append(reinterpret_cast<const char*>(bytes.data()), run);
      in_.Consume(run);
      continue;
    }
    switch (bytes[0]) {
      case 0:
        DropNuls(bytes);
        break;
      case kLf:
        in_.Consume(1);
        line_ended();
        return line;
      case kCr:
        in_.Consume(1);
        SkipLineFeedAfterCr();
        line_ended();
        return line;
      default:  // never the end mark: Data() stops before it
        break;
    }
  }
  // 255 characters: whatever follows starts the next piece of the same line.
  next_column_offset_ += line.size();
  return line;
}

size_t HexListingReader::ReadWrittenLines(uint8_t* values, size_t max_lines) {
  Start();
  if (!pending_.empty()) return 0;
  size_t done = 0;
  while (done < max_lines) {
    // Data() refills only when everything buffered is consumed, exactly as the
    // line reader would at this position.
    const std::span<const uint8_t> bytes = Data();
    const hex_codec::DecodedLines decoded = hex_codec::DecodeWrittenLines(
        bytes.data(), bytes.size(), max_lines - done, values + done * kLineValues);
    if (decoded.lines == 0) break;
    in_.Consume(decoded.chars);
    done += decoded.lines;
  }
  if (done > 0) {
    next_line_number_ += done;
    next_column_offset_ = 0;
  }
  return done;
}

size_t WrittenSumsLineAt(std::span<const uint8_t> bytes, uint16_t* sums, size_t& count) {
  constexpr size_t kValueChars = kSumDigits + 1;
  count = 0;
  if (bytes.size() <= kSumsKeywordLength + kValueChars || bytes[0] != ';' || bytes[1] != 's' ||
      bytes[2] != 'u' || bytes[3] != 'm' || bytes[4] != 's') {
    return 0;
  }
  size_t at = kSumsKeywordLength;
  // The writer's line of 8 values, read at once; any other, value by value.
  if (hex_codec::DecodeFullSumsLine(bytes.data(), bytes.size(), sums)) {
    count = kLinesPerSumsLine;
    at = hex_codec::kFullSumsLineChars;
  }
  for (; count < kLinesPerSumsLine && at + kValueChars < bytes.size() && bytes[at] == ' ';
       ++count, at += kValueChars) {
    uint8_t flags = 0;
    uint16_t sum = 0;
    for (size_t i = 1; i <= kSumDigits; ++i) {
      const uint8_t digit = kDigitValues[bytes[at + i]];
      flags |= digit;
      sum = static_cast<uint16_t>(sum << 4 | (digit & 15));
    }
    if (flags & kNotADigit) return 0;
    sums[count] = sum;
  }
  // The line end, by the rules of the fast road: a CR whose LF may come in
  // the next bytes, or after NULs, is left to the line reader.
  if (count == 0 || at >= bytes.size()) return 0;
  size_t end = 0;
  if (bytes[at] == kLf) {
    end = 1;
  } else if (bytes[at] == kCr && at + 1 < bytes.size() && bytes[at + 1] != 0) {
    end = bytes[at + 1] == kLf ? 2 : 1;
  }
  return end == 0 ? 0 : at + end;
}

size_t HexListingReader::ReadWrittenSumsLine(uint16_t* sums) {
  Start();
  if (!pending_.empty()) return 0;
  size_t count = 0;
  const size_t chars = WrittenSumsLineAt(Data(), sums, count);
  if (chars == 0) return 0;
  in_.Consume(chars);
  ++next_line_number_;
  next_column_offset_ = 0;
  return count;
}

void HexListingReader::SkipLineFeedAfterCr() {
  for (;;) {
    std::span<const uint8_t> bytes = Data();
    if (bytes.empty()) return;
    if (bytes[0] == 0) {
      DropNuls(bytes);
      continue;
    }
    if (bytes[0] == kLf) in_.Consume(1);
    return;
  }
}

LineKind ClassifyLine(std::string_view line) {
  if (line.empty()) return LineKind::EmptyLine;
  return line[0] == ';' ? LineKind::CommentLine : LineKind::DataLine;
}

uint8_t PairValue(std::string_view pair) {
  unsigned value = 0;
  for (char c : pair) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    int digit = HexDigitValue(c);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return static_cast<uint8_t>(value);
}

void PairValues(std::string_view line, std::vector<uint8_t>& out) {
  out.reserve(out.size() + (line.size() + 1) / 2);
  for (size_t i = 0; i < line.size(); i += 2) out.push_back(PairValue(line.substr(i, 2)));
}

std::optional<int16_t> ChecksumLineValue(std::string_view line) {
  constexpr size_t kKeywordLength = 9;
  std::string_view keyword = line.substr(0, kKeywordLength);
  if (keyword != ";CHECKSUM" && keyword != ";checksum") return std::nullopt;
  return RoundToInteger(ParseNumber(line.substr(kKeywordLength)));
}

Text BinaryExtensionFor(std::string_view first_line) {
  return first_line.starts_with("4D5A") ? "EXE" : "COM";
}

}  // namespace vornake
