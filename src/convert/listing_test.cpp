#include "convert/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "base/program_error.h"

namespace vornake {
namespace {

using namespace std::string_literals;

/// Keeps everything written, and how many writes it took.
class MemorySink : public ByteSink {
 public:
  void Write(std::span<const uint8_t> bytes) override {
    // The length is passed along, so a NUL or any other byte value is kept as it is.
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++writes;
  }
  std::string data;
  int writes = 0;
};

/// Hands out its bytes in buffers of `piece`, as a file slot does: Peek shows
/// the rest of the current buffer and refills only when all of it is consumed.
/// Remembers how far anything was shown.
class PieceSource : public ByteSource {
 public:
  PieceSource(std::string data, size_t piece) : data_(std::move(data)), piece_(piece) {}
  std::span<const uint8_t> Peek() override {
    // A new buffer opens only once the old one is used up, so a caller that leaves one byte unread
    // keeps seeing just that byte. At the end of the data pos_ and end_ both equal the size, and
    // each further Peek gives an empty span.
    if (pos_ == end_) end_ = std::min(data_.size(), pos_ + piece_);
    seen_ = std::max(seen_, end_);
    return {reinterpret_cast<const uint8_t*>(data_.data()) + pos_, end_ - pos_};
  }
  // There is no bounds check: n must not exceed what the last Peek showed, or pos_ passes end_ and
  // the next span's length wraps around.
  void Consume(size_t n) override { pos_ += n; }
  /// Bytes shown by Peek so far, from the start.
  size_t seen() const { return seen_; }

 private:
  std::string data_;
  size_t piece_;
  size_t pos_ = 0;
  size_t end_ = 0;  ///< end of the current buffer
  size_t seen_ = 0;
};

// Gives 0 when the call throws nothing, so a missing error shows up as a wrong code. Exceptions of
// other types pass through to the test framework.
int16_t ErrorCode(auto&& call) {
  try {
    call();
  } catch (const ProgramError& e) {
    return e.code();
  }
  return 0;
}

// The same seed gives the same bytes on each run, so a failure can be repeated. The seed wraps
// modulo 2^32, and the value is taken from bits 16 to 23 because the lowest bits of such a
// generator repeat after very few steps.
std::vector<uint8_t> Bytes(size_t count, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

/// The listing text of `bytes`, built the plain way, one byte at a time.
std::string ExpectedListing(const std::vector<uint8_t>& bytes) {
  std::string text;
  int16_t checksum = 0;
  // k counts from 1 so that k % 32 == 0 falls after the 32nd byte, as in WriteHexByte. The
  // checksum is reduced at each step, so the sum before reduction is at most 2047 + 255 = 2302.
  for (size_t k = 1; k <= bytes.size(); ++k) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", bytes[k - 1]);
    text += digits;
    if (k % 32 == 0) text += "\r\n";
    checksum = static_cast<int16_t>((checksum + bytes[k - 1]) % 2048);
  }
  // The leading CR LF is written whatever came before. After 33 bytes it ends the short line;
  // after 32 bytes, whose line is already ended, it leaves an empty line. The blanks around the
  // number belong to the format.
  return text + "\r\n;checksum " + std::to_string(checksum) + " \r\n";
}

TEST(ChecksumTest, AddsModulo2048) {
  const uint8_t header[] = {0x4d, 0x5a, 0x90, 0x00};
  // 77 + 90 + 144 + 0 = 311 stays below the modulus. The cases below pass it: 9 * 255 = 2295
  // leaves 247, and 2000 + 255 = 2255 leaves 207. A count of 0 must leave the checksum alone, even
  // with a null pointer.
  EXPECT_EQ(AddToChecksum(0, header, 4), 311);
  const std::vector<uint8_t> nines(9, 255);
  EXPECT_EQ(AddToChecksum(0, nines.data(), nines.size()), 247);
  EXPECT_EQ(AddToChecksum(2047, 1), 0);
  EXPECT_EQ(AddToChecksum(2000, 255), 207);
  EXPECT_EQ(AddToChecksum(5, nullptr, 0), 5);
}

TEST(ChecksumTest, BulkEqualsOneByteAtATime) {
  const std::vector<uint8_t> bytes = Bytes(24000);
  // Starting from a value other than 0 shows that the bulk form carries the earlier checksum into
  // its sum. 24000 random bytes add up to far more than 16 bits hold, so reducing too late or in
  // too narrow a type would show.
  int16_t one_by_one = 1234;
  for (uint8_t b : bytes) one_by_one = AddToChecksum(one_by_one, b);
  EXPECT_EQ(AddToChecksum(1234, bytes.data(), bytes.size()), one_by_one);
}

TEST(HexListingWriterTest, EmptyListingIsTheExactText) {
  MemorySink sink;
  HexListingWriter writer(sink);
  writer.FinishListing(0);
  EXPECT_EQ(sink.data, "\r\n;checksum 0 \r\n");
  EXPECT_EQ(sink.data.size(), 16u);
}

TEST(HexListingWriterTest, LayoutsByByteCount) {
  // The sizes lie around the line length: one short line, one byte less than a line, exactly one
  // line, one byte more, a line and a quarter, two lines, and 750 lines, which is more than one
  // piece of 256 lines.
  for (size_t n : {1, 31, 32, 33, 40, 64, 24000}) {
    const std::vector<uint8_t> bytes = Bytes(n, static_cast<uint32_t>(n));
    MemorySink sink;
    HexListingWriter writer(sink);
    writer.WriteChunk(bytes.data(), bytes.size());
    writer.FinishListing(AddToChecksum(0, bytes.data(), bytes.size()));
    EXPECT_EQ(sink.data, ExpectedListing(bytes)) << n << " bytes";
  }
}

TEST(HexListingWriterTest, ShortLayoutsSpelledOut) {
  MemorySink sink;
  HexListingWriter writer(sink);
  std::vector<uint8_t> bytes(33, 0);
  bytes[0] = 10;  // 0A, never A
  bytes[31] = 0xff;
  bytes[32] = 0x0b;
  writer.WriteChunk(bytes.data(), bytes.size());
  writer.FinishListing(276);
  // Bytes 1 to 30 are zero and give the 60 zeros between 0A and FF. The 33rd byte starts a second
  // line that gets its line end only from FinishListing. The sum is 10 + 255 + 11 = 276.
  EXPECT_EQ(sink.data, "0A" + std::string(60, '0') + "FF\r\n0B\r\n;checksum 276 \r\n");

  MemorySink sink64;
  HexListingWriter writer64(sink64);
  std::vector<uint8_t> zeros(64, 0);
  writer64.WriteChunk(zeros.data(), zeros.size());
  writer64.FinishListing(0);
  const std::string line = std::string(64, '0') + "\r\n";
  EXPECT_EQ(sink64.data, line + line + "\r\n;checksum 0 \r\n");
}

TEST(HexListingWriterTest, ChunksCountPositionsFromOne) {
  // 24000 is 750 full lines, so the second chunk starts on a fresh line and the result equals one
  // continuous listing. A first chunk that is no multiple of 32 would end in a short line, and the
  // second would go on in that same line with its count restarted.
  const std::vector<uint8_t> bytes = Bytes(24000 + 40);
  MemorySink sink;
  HexListingWriter writer(sink);
  writer.WriteChunk(bytes.data(), 24000);
  writer.WriteChunk(bytes.data() + 24000, 40);
  writer.FinishListing(AddToChecksum(0, bytes.data(), bytes.size()));
  EXPECT_EQ(sink.data, ExpectedListing(bytes));
}

TEST(HexListingWriterTest, ChunkIsWrittenInLargePieces) {
  const std::vector<uint8_t> bytes = Bytes(24000);
  MemorySink sink;
  HexListingWriter(sink).WriteChunk(bytes.data(), bytes.size());
  // 750 lines in pieces of at most 256 need three writes (256, 256 and 238 lines). A writer that
  // went line by line would need 750.
  EXPECT_LE(sink.writes, 4);
}

/// A sink with a small buffer of its own, which it hands out through Room and
/// empties into `data` when full, as a file slot does.
class RoomSink : public ByteSink {
 public:
  explicit RoomSink(size_t capacity) : buffer_(capacity) {}
  void Write(std::span<const uint8_t> bytes) override {
    // Goes byte by byte so that one write may be larger than the whole buffer, which is emptied as
    // often as it fills up.
    for (uint8_t b : bytes) {
      if (used_ == buffer_.size()) Empty();
      buffer_[used_++] = b;
    }
  }
  std::span<uint8_t> Room(size_t size) override {
    // Emptying a full buffer first means a positive request gets at least one byte. The span can
    // still be shorter than asked, even shorter than a line, and the writer must then fall back to
    // Write.
    if (used_ == buffer_.size()) Empty();
    return std::span<uint8_t>(buffer_).subspan(used_, std::min(size, buffer_.size() - used_));
  }
  // The bytes already stand in the buffer, put there through the span from Room; this only counts
  // them. A Room whose span is not committed leaves the sink unchanged.
  void Commit(size_t n) override { used_ += n; }
  std::string Text() {
    // Without this the bytes still in the buffer would be left out of the result.
    Empty();
    return data;
  }

 private:
  void Empty() {
    data.append(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(used_));
    used_ = 0;
  }
  std::string data;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
};

TEST(HexListingWriterTest, BuildingInTheSinksRoomGivesTheSameText) {
  const std::vector<uint8_t> bytes = Bytes(24000 + 40);
  MemorySink plain;
  HexListingWriter(plain).WriteChunk(bytes.data(), 24000);
  HexListingWriter(plain).WriteChunk(bytes.data() + 24000, 40);
  // Room for many lines, for a few with a piece of one left over, and for less than a line.
  for (size_t capacity : {size_t{1} << 20, size_t{66 * 3 + 10}, size_t{50}}) {
    RoomSink sink(capacity);
    HexListingWriter writer(sink);
    writer.WriteChunk(bytes.data(), 24000);
    writer.WriteChunk(bytes.data() + 24000, 40);
    EXPECT_EQ(sink.Text(), plain.data) << "room of " << capacity;
  }
}

TEST(HexListingWriterTest, WriteHexByteMatchesWriteChunk) {
  const std::vector<uint8_t> bytes = Bytes(100);
  MemorySink by_byte, by_chunk;
  HexListingWriter writer(by_byte);
  // Position i + 1 counts from 1, so the line ends come after bytes 32, 64 and 96, and the last
  // four bytes stay without one.
  for (size_t i = 0; i < bytes.size(); ++i) writer.WriteHexByte(static_cast<int>(i + 1), bytes[i]);
  HexListingWriter(by_chunk).WriteChunk(bytes.data(), bytes.size());
  EXPECT_EQ(by_byte.data, by_chunk.data);
  MemorySink one;
  HexListingWriter(one).WriteHexByte(32, 10);
  EXPECT_EQ(one.data, "0A\r\n");
}

std::vector<std::string> ReadAllLines(const std::string& data, size_t piece) {
  PieceSource source(data, piece);
  HexListingReader reader(source);
  std::vector<std::string> lines;
  while (!reader.AtListingEnd()) lines.push_back(reader.ReadListingLine());
  return lines;
}

struct ReadCase {
  std::string name;
  // Data with a NUL inside needs the s suffix in the tables, since a plain literal would be cut at
  // its first NUL.
  std::string data;
  std::vector<std::string> lines;
};

TEST(HexListingReaderTest, CutsLines) {
  const std::string d300(300, '1');
  // The 255-character limit is tested from both sides. After 255 characters the piece is returned
  // at once, so a CR LF that follows is read as an empty line. After 254 the loop still looks at
  // the next byte, and an LF there ends the line without an extra empty one.
  const std::string d255(255, '1');
  const std::string d254(254, '1');
  // Some literals are split after a hex escape because the escape would otherwise take in the
  // letters that follow: "\x1aCD" would be read as one overlong escape.
  const ReadCase cases[] = {
      {"empty file", "", {}},
      {"end mark only", "\x1a", {}},
      {"CR LF", "AB\r\nCD\r\n", {"AB", "CD"}},
      {"empty lines", "\r\n\r\n;x\r\n", {"", "", ";x"}},
      {"last line without line end", "AB\r\nCD", {"AB", "CD"}},
      {"CR at the very end", "AB\r", {"AB"}},
      {"NULs dropped anywhere", "A\0B\r\0\nC\0\0D"s, {"AB", "CD"}},
      {"text ending in NULs", "AB\r\n\0\0\0"s, {"AB", ""}},
      {"end mark in the middle",
       "AB\r\n\x1a"
       "CD\r\n",
       {"AB"}},
      {"end mark inside a line",
       "AB\x1a"
       "CD\r\n",
       {"AB"}},
      {"end mark after CR", "AB\r\x1a\n", {"AB"}},
      {"CR without LF", "A\rB\r", {"A", "B"}},
      {"CR CR", "A\r\rB", {"A", "", "B"}},
      {"CR CR LF", "A\r\r\n", {"A", ""}},
      {"LF alone", "A\nB\n", {"A", "B"}},
      {"LF at a line start", "\r\n\nA\r\n", {"", "", "A"}},
      {"LF CR is two line ends", "A\n\rB\r\nC", {"A", "", "B", "C"}},
      {"LF LF CR", "A\n\n\rB\r\n", {"A", "", "", "B"}},
      {"LF CR LF", "A\n\r\nB\r\n", {"A", "", "B"}},
      {"NUL between LF and CR", "A\n\0\rB\r\n"s, {"A", "", "B"}},
      {"NUL between CR and LF", "A\r\0\nB"s, {"A", "B"}},
      {"300 characters", d300 + "\r\n", {d255, std::string(45, '1')}},
      {"line end after 255", d255 + "\r\nX\r\n", {d255, "", "X"}},
      {"CR alone after 255", d255 + "\rX\r", {d255, "", "X"}},
      {"LF after 255", d255 + "\nX\n", {d255, "", "X"}},
      {"LF as 255th", d254 + "\n\rX\r\n", {d254, "", "X"}},
      {"UTF-8 mark",
       "\xef\xbb\xbf"
       "AB\r\n",
       {"AB"}},
      {"UTF-16 LE mark",
       "\xff\xfe"
       "A\0B\0\r\0\n\0C\0"s,
       {"AB", "C"}},
      {"UTF-16 BE mark", "\xfe\xff\0A\0B\0\r\0\n\0C"s, {"AB", "C"}},
      {"a mark alone", "\xef\xbb\xbf", {}},
      {"a mark cut short",
       "\xef\xbb"
       "AB\r\n",
       {"\xef\xbb"
        "AB"}},
      {"a mark cut by the end mark", "\xef\x1a", {"\xef"}},
      {"a mark cut by the end", "\xfe", {"\xfe"}},
      {"two marks",
       "\xff\xfe\xff\xfe"
       "A",
       {"\xff\xfe"
        "A"}},
      {"a mark after the start",
       "AB\r\n\xef\xbb\xbf"
       "CD",
       {"AB",
        "\xef\xbb\xbf"
        "CD"}},
      {"NULs do not count", "A" + std::string(300, '\0') + d254 + "B\r\n", {"A" + d254, "B"}},
  };
  for (const ReadCase& c : cases) {
    // Pieces of 1 put each CR and LF and each byte of a mark into a buffer of its own, pieces of 3
    // show a whole UTF-8 mark at once, and 1000 holds the longest case in one buffer. The lines
    // must not depend on the cut.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{1000}}) {
      EXPECT_EQ(ReadAllLines(c.data, piece), c.lines) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(HexListingReaderTest, NumbersLinesByTheirLineEnds) {
  // Each line read as (number, characters of its line before it, text).
  using Place = std::tuple<uint64_t, size_t, std::string>;
  const std::string d255(255, '1');
  const std::string data =
      "\xef\xbb\xbf"
      "A\r\n\nB\rC\r\r\n" +
      d255 + d255 + "DD\n" + d255 + "\r\n" + std::string(64, 'E') + "\r\nF";
  const std::vector<Place> expected = {
      {1, 0, "A"},
      {2, 0, ""},
      {3, 0, "B"},
      {4, 0, "C"},
      {5, 0, ""},
      {6, 0, d255},
      {6, 255, d255},
      {6, 510, "DD"},
      {7, 0, d255},
      {7, 255, ""},
      {8, 0, std::string(64, 'E')},
      {9, 0, "F"},
  };
  for (size_t piece : {size_t{1}, size_t{2}, size_t{1000}}) {
    PieceSource source(data, piece);
    HexListingReader reader(source);
    std::vector<Place> places;
    while (!reader.AtListingEnd()) {
      const uint64_t number = reader.NextLineNumber();
      const size_t offset = reader.NextColumnOffset();
      places.emplace_back(number, offset, reader.ReadListingLine());
    }
    EXPECT_EQ(places, expected) << "pieces of " << piece;
  }
  // The fast road counts its lines as well.
  const std::string line = std::string(64, 'A') + "\r\n";
  PieceSource source("\n" + line + line + "X", 1000);
  HexListingReader reader(source);
  reader.ReadListingLine();
  uint8_t values[64];
  EXPECT_EQ(reader.ReadWrittenLines(values, 2), 2u);
  EXPECT_EQ(reader.NextLineNumber(), 4u);
}

TEST(HexListingReaderTest, NothingAfterTheEndMarkIsRead) {
  const std::string data =
      "AB\r\n\x1a"
      "CD\r\n";
  // Pieces of 1 let seen() tell exactly how far the reader looked; with a larger piece, bytes
  // after the end mark would be shown along with it.
  PieceSource source(data, 1);
  HexListingReader reader(source);
  EXPECT_EQ(reader.ReadListingLine(), "AB");
  EXPECT_TRUE(reader.AtListingEnd());
  // Asked twice because the answer must hold: the first call sets the ended state, and later ones
  // answer from it without another Peek.
  EXPECT_TRUE(reader.AtListingEnd());
  EXPECT_EQ(ErrorCode([&] { reader.ReadListingLine(); }), error_code::kInputPastEnd);
  EXPECT_EQ(source.seen(), 5u);  // up to and including the end mark
}

TEST(HexListingReaderTest, ReadingAtTheEndFailsWith62) {
  PieceSource empty("", 8);
  HexListingReader reader(empty);
  EXPECT_EQ(ErrorCode([&] { reader.ReadListingLine(); }), error_code::kInputPastEnd);

  PieceSource one_line("AB", 8);
  HexListingReader second(one_line);
  // The last line may lack a line end and is still returned whole; only the read after it fails.
  EXPECT_EQ(second.ReadListingLine(), "AB");
  EXPECT_EQ(ErrorCode([&] { second.ReadListingLine(); }), error_code::kInputPastEnd);
}

TEST(HexListingReaderTest, ReadsWholeLinesInBulk) {
  // A listing line should cost a few Peek calls, not one per character.
  class CountingSource : public PieceSource {
   public:
    using PieceSource::PieceSource;
    std::span<const uint8_t> Peek() override {
      ++peeks;
      return PieceSource::Peek();
    }
    int peeks = 0;
  };
  const std::string line = std::string(64, 'A') + "\r\n";
  CountingSource source(line + line, 4096);
  HexListingReader reader(source);
  reader.ReadListingLine();
  reader.ReadListingLine();
  // The two reads take nine calls: five for the first line, one of them to look for a mark, and
  // four for the second. One call per character would take more than 128.
  EXPECT_LT(source.peeks, 20);
}

/// What a reader makes of a text, line by line: the line's number, then a
/// DataLine as '=' and its values in hex, any other line as itself.
std::string DataToken(uint64_t number, const uint8_t* values, size_t count) {
  // With the number in the token, comparing two token lists checks the line numbering along with
  // the values.
  std::string token = std::to_string(number) + "=";
  for (size_t i = 0; i < count; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", values[i]);
    token += digits;
  }
  return token;
}

std::vector<std::string> GeneralTokens(const std::string& data, size_t piece) {
  PieceSource source(data, piece);
  HexListingReader reader(source);
  std::vector<std::string> tokens;
  while (!reader.AtListingEnd()) {
    const uint64_t number = reader.NextLineNumber();
    const Text line = reader.ReadListingLine();
    if (ClassifyLine(line) != LineKind::DataLine) {
      // The colon keeps these tokens apart from those of data lines, which have an equals sign.
      tokens.push_back(std::to_string(number) + ":" + line);
      continue;
    }
    std::vector<uint8_t> values;
    PairValues(line, values);
    tokens.push_back(DataToken(number, values.data(), values.size()));
  }
  return tokens;
}

/// As a job reads: runs of written lines at most `max_lines` at a time, and
/// the line reader whenever the fast road takes none. `fast_lines` counts the
/// lines the fast road read.
std::vector<std::string> FastTokens(const std::string& data, size_t piece, size_t max_lines,
                                    size_t* fast_lines = nullptr) {
  PieceSource source(data, piece);
  HexListingReader reader(source);
  std::vector<std::string> tokens;
  std::vector<uint8_t> values(32 * max_lines);
  while (!reader.AtListingEnd()) {
    const uint64_t first = reader.NextLineNumber();
    const size_t lines = reader.ReadWrittenLines(values.data(), max_lines);
    EXPECT_LE(lines, max_lines);
    for (size_t i = 0; i < lines; ++i) {
      tokens.push_back(DataToken(first + i, values.data() + 32 * i, 32));
    }
    if (fast_lines) *fast_lines += lines;
    if (lines > 0) continue;
    const Text line = reader.ReadListingLine();
    if (ClassifyLine(line) != LineKind::DataLine) {
      tokens.push_back(std::to_string(first) + ":" + line);
      continue;
    }
    std::vector<uint8_t> line_values;
    PairValues(line, line_values);
    tokens.push_back(DataToken(first, line_values.data(), line_values.size()));
  }
  return tokens;
}

std::string WrittenLine(uint32_t seed) {
  MemorySink sink;
  const std::vector<uint8_t> bytes = Bytes(32, seed);
  HexListingWriter(sink).WriteChunk(bytes.data(), bytes.size());
  return sink.data;
}

TEST(HexListingReaderTest, FastRoadGivesTheLinesOfTheLineReader) {
  const std::string a = WrittenLine(1), b = WrittenLine(2), c = WrittenLine(3);
  const std::string digits = a.substr(0, 64);
  std::string lower = b;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  struct TextCase {
    const char* name;
    std::string data;
  };
  const TextCase cases[] = {
      {"written lines", a + b + c},
      {"63 digits", a + digits.substr(0, 63) + "\r\n" + b},
      {"65 digits", a + digits + "7\r\n" + b},
      {"lower case", a + lower + c},
      {"CR without LF", a + digits + "\r" + b + c},
      {"LF without CR", a + digits + "\n" + b},
      {"LF line ends", digits + "\n" + digits + "\n" + b},
      {"a mark before written lines", "\xef\xbb\xbf" + a + b},
      {"a mark cut short before written lines", "\xef" + a + b},
      {"CR CR LF", a + digits + "\r\r\n" + b},
      {"NUL inside", a + digits.substr(0, 10) + "\0"s + digits.substr(10) + "\r\n" + b},
      {"NUL before the LF", a + digits + "\r\0\n"s + b},
      {"end mark inside", a + digits.substr(0, 40) + "\x1a" + digits.substr(40) + "\r\n" + b},
      {"end mark after a line", a + b + "\x1a" + c},
      {"end mark for CR", a + digits + "\x1a\n" + b},
      {"blank inside", a + digits.substr(0, 63) + " \r\n" + b},
      {"not a digit", a + "G" + digits.substr(1) + "\r\n" + b},
      {"comment and empty lines", a + ";checksum 5 \r\n\r\n" + b + ";x\r\n" + c},
      {"last line without line end", a + b + digits},
      {"last line without LF", a + b + digits + "\r"},
      {"text ending in NULs", a + b + "\0\0\0"s},
      {"long line then written ones", std::string(300, 'A') + a + b},
      {"LF at a line start", a + "\n" + b + c},
      {"CR line ends", digits + "\r" + digits + "\r" + digits + "\r;\r"},
      {"mixed line ends",
       digits + "\n" + digits + "\r" + a + digits + "\n\r" + digits + "\r\r\n" + b},
      {"CR then a line of LF", digits + "\r" + digits + "\n" + digits + "\r\n"},
      {"CR before the end mark", a + digits + "\r\x1a" + b},
      {"NUL after a CR alone", a + digits + "\r\0"s + b},
      {"lower case, LF", digits + "\n" + lower.substr(0, 64) + "\n" + digits + "\n"},
  };
  // Pieces that put line ends and Peek() boundaries everywhere, and whole buffers.
  for (const TextCase& test : cases) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{65}, size_t{66}, size_t{67}, size_t{131},
                         size_t{132}, size_t{4096}}) {
      for (size_t max_lines : {size_t{1}, size_t{2}, size_t{750}}) {
        EXPECT_EQ(FastTokens(test.data, piece, max_lines), GeneralTokens(test.data, piece))
            << test.name << ", pieces of " << piece << ", " << max_lines << " lines at most";
      }
    }
  }
}

TEST(HexListingReaderTest, FastRoadTakesWrittenLinesAcrossRefills) {
  std::string text;
  for (uint32_t seed = 1; seed <= 100; ++seed) text += WrittenLine(seed);
  // Pieces of a whole number of lines: every line goes the fast road.
  size_t fast = 0;
  EXPECT_EQ(FastTokens(text, 66 * 7, 750, &fast), GeneralTokens(text, 66 * 7));
  EXPECT_EQ(fast, 100u);
  // A piece that cuts a line: that line alone goes to the line reader.
  fast = 0;
  EXPECT_EQ(FastTokens(text, 66 * 50 + 33, 750, &fast), GeneralTokens(text, 66 * 50 + 33));
  EXPECT_EQ(fast, 99u);
}

TEST(HexListingReaderTest, FastRoadTakesLinesOfEveryLineEndAcrossRefills) {
  struct Case {
    std::string end;
    size_t piece;
    size_t fast;  ///< lines the fast road takes of the 100
  };
  const Case cases[] = {
      // Pieces of whole lines: a CR alone at the end of a piece cannot be told
      // from the CR of a CR LF there, so each such line goes to the line reader.
      {"\r\n", 66 * 7, 100},
      {"\n", 65 * 7, 100},
      {"\r", 65 * 7, 100 - 14},
      // A piece that cuts a line in two.
      {"\r\n", 66 * 50 + 33, 99},
      {"\n", 65 * 50 + 33, 99},
      {"\r", 65 * 50 + 33, 99},
      // A CR last in a piece, its LF first in the next.
      {"\r\n", 66 * 50 + 65, 99},
  };
  for (const Case& test : cases) {
    std::string text;
    for (uint32_t seed = 1; seed <= 100; ++seed) text += WrittenLine(seed).substr(0, 64) + test.end;
    text += ";";
    size_t fast = 0;
    EXPECT_EQ(FastTokens(text, test.piece, 750, &fast), GeneralTokens(text, test.piece))
        << test.end.size() << " " << test.piece;
    EXPECT_EQ(fast, test.fast) << test.end.size() << " " << test.piece;
  }
}

TEST(HexListingReaderTest, FastRoadAgreesOnDamagedListings) {
  // A written listing with a few bytes changed into the ones that matter.
  const std::vector<uint8_t> bytes = Bytes(32 * 60, 9);
  MemorySink sink;
  HexListingWriter writer(sink);
  writer.WriteChunk(bytes.data(), bytes.size());
  writer.FinishListing(AddToChecksum(0, bytes.data(), bytes.size()));
  // The same listing saved with CR LF, LF and CR line ends, in turn.
  std::string listings[3] = {sink.data};
  for (char c : sink.data) {
    if (c != '\r') listings[1] += c;
    if (c != '\n') listings[2] += c;
  }
  // A list of single characters, not a string literal, so sizeof counts exactly the ten entries
  // and the NUL among them is one of the choices.
  const char replacements[] = {'\r', '\n', '\0', '\x1a', ' ', 'g', 'a', ';', '\t', '0'};
  uint32_t seed = 7;
  for (int round = 0; round < 450; ++round) {
    // Each round damages a new copy, so changes do not pile up, while the seed runs on and gives
    // each round other places. The remainder shares the 450 rounds evenly among the three line
    // ends.
    std::string text = listings[round % 3];
    for (int change = 0; change < 3; ++change) {
      seed = seed * 1103515245 + 12345;
      const size_t at = (seed >> 8) % text.size();
      text[at] = replacements[(seed >> 4) % sizeof replacements];
    }
    // A buffer of 97 holds at most one whole line, 1000 holds several, and 4096 holds the whole
    // text.
    for (size_t piece : {size_t{97}, size_t{1000}, size_t{4096}}) {
      ASSERT_EQ(FastTokens(text, piece, 16), GeneralTokens(text, piece))
          << "round " << round << ", pieces of " << piece;
    }
  }
}

TEST(ClassifyLineTest, Kinds) {
  EXPECT_EQ(ClassifyLine(""), LineKind::EmptyLine);
  EXPECT_EQ(ClassifyLine(";"), LineKind::CommentLine);
  EXPECT_EQ(ClassifyLine(";checksum 5"), LineKind::CommentLine);
  EXPECT_EQ(ClassifyLine("4D5A"), LineKind::DataLine);
  // Only the very first character decides, so a blank before the semicolon makes the line data.
  EXPECT_EQ(ClassifyLine(" ;"), LineKind::DataLine);
  EXPECT_EQ(ClassifyLine("\0"s), LineKind::DataLine);
}

TEST(PairValuesTest, OneValuePerPairByPosition) {
  // Pairs are cut by position, not at blanks: "00 11 22" falls into "00", " 1", "1 " and "22",
  // giving 00, 01, 01 and 22. Blanks, tabs and LFs within a pair are skipped, while another
  // non-digit ends the pair: "G1" gives 0 and "1G" gives 1.
  const std::pair<std::string, std::vector<uint8_t>> cases[] = {
      {"", {}},
      {"00 11 22", {0x00, 0x01, 0x01, 0x22}},
      {"4D4d", {77, 77}},
      {"F  F", {15, 15}},
      {"    ", {0, 0}},
      {"G11G", {0, 1}},
      {"g11g", {0, 1}},  // the letter just past f, in lower case
      {"7", {7}},
      {"ABC", {0xab, 0x0c}},
      {"\t1\n2", {1, 2}},
      {"A\nB", {10, 11}},
      {"ff0a", {255, 10}},
      {"-1;x", {0, 0}},
  };
  for (const auto& [line, values] : cases) {
    std::vector<uint8_t> got;
    PairValues(line, got);
    EXPECT_EQ(got, values) << '"' << line << '"';
  }
  // The 9 must stay in front, since callers collect the values of many lines in one vector.
  std::vector<uint8_t> appended = {9};
  PairValues("0102", appended);
  EXPECT_EQ(appended, (std::vector<uint8_t>{9, 1, 2}));
}

TEST(ChecksumLineValueTest, KeywordFormsAndValues) {
  // The keyword counts only in all upper or all lower case. A line shorter than its nine
  // characters fails the comparison before the rest is cut off, which would throw for such a line.
  // With nothing after the keyword the value is 0, which differs from no value at all.
  const std::pair<std::string, std::optional<int16_t>> cases[] = {
      {";checksum 567", 567},
      {";CHECKSUM 567", 567},
      {";checksum567", 567},
      {";CHECKSUM  567  ", 567},
      {";checksum 2047 ", 2047},
      {";checksum", 0},
      {";checksum   ", 0},
      {";checksum 7X", 7},
      {";checksum 12.5", 13},
      {";checksum -5", -5},
      {";checksum\t5", 5},
      {";checksum 5 6", 56},
      {";checksum &H10", 16},
      {";Checksum 567", std::nullopt},
      {";cHECKSUM 567", std::nullopt},
      {";checksu", std::nullopt},
      {"; checksum 5", std::nullopt},
      {";comment", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, value] : cases) {
    EXPECT_EQ(ChecksumLineValue(line), value) << '"' << line << '"';
  }
  // 40000 lies above 32767, -32769 is one below the smallest 16-bit value, and 1E400 is beyond
  // even the range of a double; all three must give the same error code.
  for (const char* line : {";checksum 40000", ";CHECKSUM -32769", ";checksum 1E400"}) {
    EXPECT_EQ(ErrorCode([&] { ChecksumLineValue(line); }), error_code::kOverflow) << line;
  }
}

TEST(HexListingRoundTripTest, WrittenListingReadsBack) {
  const std::vector<uint8_t> bytes = Bytes(24000 + 128);
  MemorySink sink;
  HexListingWriter writer(sink);
  writer.WriteChunk(bytes.data(), 24000);
  writer.WriteChunk(bytes.data() + 24000, 128);
  const int16_t checksum = AddToChecksum(0, bytes.data(), bytes.size());
  writer.FinishListing(checksum);
  // Adds 1 to 128 bytes, never 0: a size that is already a multiple of 128 gets a full block more,
  // so the end mark is present in any case.
  sink.data += std::string(128 - sink.data.size() % 128, '\x1a');  // end mark and filler

  PieceSource source(sink.data, 7);
  HexListingReader reader(source);
  std::vector<uint8_t> values;
  std::optional<int16_t> found;
  while (!reader.AtListingEnd()) {
    const Text line = reader.ReadListingLine();
    // PairValues appends, so the values of all data lines join into the original bytes. The empty
    // line before the checksum is neither data nor comment and adds nothing.
    if (ClassifyLine(line) == LineKind::DataLine) PairValues(line, values);
    if (ClassifyLine(line) == LineKind::CommentLine) found = ChecksumLineValue(line);
  }
  EXPECT_EQ(values, bytes);
  EXPECT_EQ(found, checksum);
}

}  // namespace
}  // namespace vornake
