#include "convert/listing.h"

#include <algorithm>
#include <array>

#include "console/number.h"
#include "errors/program_error.h"

namespace vornake {

namespace {

constexpr uint8_t kCr = 0x0d, kLf = 0x0a, kEndMark = 0x1a;
constexpr size_t kBytesPerLine = 32;
constexpr size_t kMaxLineLength = 255;

/// The two upper-case digits of every byte value.
constexpr std::array<std::array<uint8_t, 2>, 256> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<uint8_t, 2>, 256> pairs{};
  for (int v = 0; v < 256; ++v) {
    pairs[v] = {static_cast<uint8_t>(kDigits[v >> 4]), static_cast<uint8_t>(kDigits[v & 15])};
  }
  return pairs;
}();

/// Bytes that interrupt a run of ordinary line characters.
constexpr std::array<bool, 256> kLineBreakers = [] {
  std::array<bool, 256> table{};
  table[0] = table[kCr] = table[kLf] = table[kEndMark] = true;
  return table;
}();

void WriteText(ByteSink& out, std::string_view text) {
  out.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int16_t AddToChecksum(int16_t checksum, uint8_t value) {
  // Unsigned wrap-around keeps the mathematical residue, as 2048 divides 2^32.
  return static_cast<int16_t>((static_cast<uint32_t>(checksum) + value) % kChecksumModulus);
}

int16_t AddToChecksum(int16_t checksum, const uint8_t* bytes, size_t count) {
  // Reducing once at the end gives the same residue as reducing after every byte.
  uint64_t sum = static_cast<uint32_t>(checksum);
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<int16_t>(sum % kChecksumModulus);
}

void HexListingWriter::WriteHexByte(int position, uint8_t value) {
  const auto& pair = kHexPairs[value];
  uint8_t text[4] = {pair[0], pair[1], kCr, kLf};
  out_.Write({text, position % kBytesPerLine == 0 ? 4u : 2u});
}

void HexListingWriter::WriteChunk(const uint8_t* bytes, size_t count) {
  // Whole lines are encoded into one buffer and written at once, a piece at a time.
  constexpr size_t kLinesPerPiece = 256;
  constexpr size_t kLineBytes = 2 * kBytesPerLine + 2;
  std::array<uint8_t, kLinesPerPiece * kLineBytes> text;
  size_t done = 0;
  while (done < count) {
    size_t piece = std::min(count - done, kLinesPerPiece * kBytesPerLine);
    uint8_t* at = text.data();
    for (size_t i = 0; i < piece; ++i) {
      const auto& pair = kHexPairs[bytes[done + i]];
      *at++ = pair[0];
      *at++ = pair[1];
      // Positions count from 1 within the chunk, and pieces hold whole lines.
      if ((i + 1) % kBytesPerLine == 0) {
        *at++ = kCr;
        *at++ = kLf;
      }
    }
    out_.Write({text.data(), static_cast<size_t>(at - text.data())});
    done += piece;
  }
}

void HexListingWriter::FinishListing(int16_t checksum) {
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

bool HexListingReader::AtListingEnd() {
  return Data().empty();
}

void HexListingReader::DropNuls(std::span<const uint8_t> bytes) {
  size_t n = 0;
  while (n < bytes.size() && bytes[n] == 0) ++n;
  in_.Consume(n);
}

Text HexListingReader::ReadListingLine() {
  if (AtListingEnd()) throw ProgramError(error_code::kInputPastEnd);
  Text line;
  // An LF that is part of the line makes a CR right after it part of the line as well.
  enum class State { Ordinary, AfterLineFeed } state = State::Ordinary;
  while (line.size() < kMaxLineLength) {
    std::span<const uint8_t> bytes = Data();
    if (bytes.empty()) return line;
    size_t limit = std::min(bytes.size(), kMaxLineLength - line.size());
    size_t run = 0;
    while (run < limit && !kLineBreakers[bytes[run]]) ++run;
    if (run > 0) {
      line.append(reinterpret_cast<const char*>(bytes.data()), run);
      in_.Consume(run);
      state = State::Ordinary;
      continue;
    }
    switch (bytes[0]) {
      case 0:
        DropNuls(bytes);  // NULs count nowhere, so they change no state either
        break;
      case kLf:
        line.push_back('\n');
        in_.Consume(1);
        state = State::AfterLineFeed;
        break;
      case kCr:
        in_.Consume(1);
        if (state == State::AfterLineFeed) {
          line.push_back('\r');
          state = State::Ordinary;
          break;
        }
        SkipLineFeedAfterCr();
        return line;
      default:  // never the end mark: Data() stops before it
        break;
    }
  }
  return line;  // 255 characters: whatever follows starts the next line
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

}  // namespace vornake
