// The listing reader over arbitrary file bytes: cut into lines, each line
// classified, its pair values taken and its checksum value read; the fast
// road, sums lines too, held to the line reader.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/program_error.h"
#include "convert/hex_codec.h"
#include "convert/line_sum.h"
#include "convert/line_sum_check.h"
#include "convert/listing.h"
#include "fuzz_check.h"

namespace vornake::fuzz {
namespace {

constexpr uint8_t kEndMark = 0x1a;

/// An in-memory text file that hands out its bytes in pieces of changing
/// sizes (or all at once) and stops the run if a byte after the first end
/// mark is ever consumed.
class MemorySource : public ByteSource {
 public:
  MemorySource(std::span<const uint8_t> data, bool in_pieces) : data_(data), in_pieces_(in_pieces) {
    limit_ = std::find(data.begin(), data.end(), kEndMark) - data.begin();
  }
  std::span<const uint8_t> Peek() override {
    // Piece sizes that meet the 255-character limit and the CR LF pair at every offset.
    static constexpr std::array<size_t, 9> kPieces = {1, 2, 3, 7, 254, 255, 256, 64, 5};
    size_t left = data_.size() - pos_;
    shown_ = in_pieces_ ? std::min(left, kPieces[peeks_++ % kPieces.size()]) : left;
    return data_.subspan(pos_, shown_);
  }
  void Consume(size_t n) override {
    Check(n <= shown_, "Consume past what the last Peek showed");
    Check(pos_ + n <= limit_, "a byte after the first end mark was consumed");
    pos_ += n;
    shown_ -= n;
  }
  size_t position() const { return pos_; }
  /// Where the data ends: the first end mark, or the physical end.
  size_t limit() const { return limit_; }

 private:
  std::span<const uint8_t> data_;
  bool in_pieces_;
  size_t pos_ = 0;
  size_t shown_ = 0;
  size_t limit_;
  size_t peeks_ = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void CheckLine(std::string_view line) {
  Check(line.size() <= 255, "a line longer than 255 characters");
  Check(line.find('\0') == std::string_view::npos, "a line holds a NUL");
  Check(line.find_first_of("\r\n") == std::string_view::npos, "a line holds a line end");

  const LineKind kind = ClassifyLine(line);
  Check((kind == LineKind::EmptyLine) == line.empty(), "EmptyLine is not the empty line");
  Check((kind == LineKind::CommentLine) == (!line.empty() && line[0] == ';'),
        "CommentLine is not a line starting with ';'");

  std::vector<uint8_t> values = {0xee};  // PairValues appends: keep one value ahead
  PairValues(line, values);
  Check(values.size() == 1 + (line.size() + 1) / 2, "PairValues did not give ceil(len/2) values");
  Check(values[0] == 0xee, "PairValues changed a value it was not given");
  for (size_t i = 0; i + 1 < line.size(); i += 2) {
    const int high = HexDigit(line[i]), low = HexDigit(line[i + 1]);
    if (high >= 0 && low >= 0) {
      Check(values[1 + i / 2] == high * 16 + low, "a pair of two digits gave another value");
    }
  }

  const std::string_view keyword = line.substr(0, 9);
  const bool is_checksum_line = keyword == ";CHECKSUM" || keyword == ";checksum";
  bool has_value = false;
  const bool overflowed = FailsOnlyWith(error_code::kOverflow,
                                        [&] { has_value = ChecksumLineValue(line).has_value(); });
  Check(!overflowed || is_checksum_line, "ChecksumLineValue overflowed on another line");
  Check(overflowed || has_value == is_checksum_line,
        "ChecksumLineValue has a value exactly for the two keyword forms");
}

/// What a conversion takes from a listing: the values of its data lines, in
/// order, and its comment lines.
struct Content {
  std::vector<uint8_t> values;
  std::vector<Text> comments;
  bool operator==(const Content&) const = default;
};

/// A sums line whose every value reads, by its values alone: the fast road
/// gives no text of the sums lines it takes.
Text SumsValues(const uint16_t* sums, size_t count) {
  Text text = "sums:";
  for (size_t i = 0; i < count; ++i) text += " " + std::to_string(sums[i]);
  return text;
}

Text CommentOf(const Text& line) {
  const std::optional<SumsLineValues> sums = ReadSumsLine(line);
  if (!sums || sums->values.empty()) return line;
  std::vector<uint16_t> values;
  for (const SumsLineValues::Value& value : sums->values) {
    if (!value.sum) return line;
    values.push_back(*value.sum);
  }
  return SumsValues(values.data(), values.size());
}

Content ContentOf(const std::vector<Text>& lines) {
  Content content;
  for (const Text& line : lines) {
    if (ClassifyLine(line) == LineKind::DataLine) PairValues(line, content.values);
    if (ClassifyLine(line) == LineKind::CommentLine) content.comments.push_back(CommentOf(line));
  }
  return content;
}

/// The road of the hex-to-binary job: runs of written lines many at a time,
/// every other line one by one.
Content ReadFast(std::span<const uint8_t> data, bool in_pieces) {
  static constexpr std::array<size_t, 5> kRooms = {1, 750, 2, 7, 3};
  MemorySource source(data, in_pieces);
  HexListingReader reader(source);
  Content content;
  std::vector<uint8_t> values;
  for (size_t turn = 0; !reader.AtListingEnd(); ++turn) {
    const size_t room = kRooms[turn % kRooms.size()];
    values.assign(room * 32, 0);
    const size_t before = source.position();
    const uint64_t number = reader.NextLineNumber();
    if (const size_t lines = reader.ReadWrittenLines(values.data(), room); lines > 0) {
      Check(lines <= room, "ReadWrittenLines read more lines than it was given room for");
      // 64 digits and CR LF, or an LF or a CR alone, each.
      const size_t taken = source.position() - before;
      Check(taken >= lines * 65 && taken <= lines * 66, "a fast line is not 65 or 66 bytes long");
      Check(reader.NextLineNumber() == number + lines, "the fast road miscounts its lines");
      content.values.insert(content.values.end(), values.begin(), values.begin() + lines * 32);
      continue;
    }
    Check(source.position() == before, "ReadWrittenLines consumed bytes but read no line");
    uint16_t sums[kLinesPerSumsLine];
    if (const size_t count = reader.ReadWrittenSumsLine(sums); count > 0) {
      const size_t taken = source.position() - before;
      Check(count <= kLinesPerSumsLine && taken >= 6 + 5 * count && taken <= 7 + 5 * count,
            "a fast sums line is not as long as its values and a line end");
      Check(reader.NextLineNumber() == number + 1, "the fast road miscounts a sums line");
      content.comments.push_back(SumsValues(sums, count));
      continue;
    }
    Check(source.position() == before, "ReadWrittenSumsLine consumed bytes but read no line");
    const Text line = reader.ReadListingLine();
    if (ClassifyLine(line) == LineKind::DataLine) PairValues(line, content.values);
    if (ClassifyLine(line) == LineKind::CommentLine) content.comments.push_back(CommentOf(line));
  }
  Check(source.position() == source.limit(), "the fast road ended before the end of data");
  return content;
}

/// Every line codec path this CPU runs gives the same lines and values, and
/// writes no value of a line it does not take.
void CheckCodecPaths(std::span<const uint8_t> data) {
  using hex_codec::Path;
  const size_t max_lines = data.size() / (kLineDigits + 1) + 1;
  std::vector<uint8_t> scalar(max_lines * 32, 0xee);
  const hex_codec::DecodedLines decoded = hex_codec::DecodeWrittenLines(
      data.data(), data.size(), max_lines, scalar.data(), Path::Scalar);
  const size_t lines = decoded.lines;
  for (size_t i = lines * 32; i < scalar.size(); ++i) {
    Check(scalar[i] == 0xee, "DecodeWrittenLines wrote past the lines it took");
  }
  // The bytes read as values, written again: each path must give them back.
  const size_t encode_lines = data.size() / 32;
  std::vector<uint8_t> scalar_text(encode_lines * kLineChars);
  hex_codec::EncodeLines(data.data(), encode_lines, scalar_text.data(), Path::Scalar);
  const uint64_t scalar_sum = hex_codec::SumBytes(data.data(), data.size(), Path::Scalar);

  for (Path path : {Path::Ssse3, Path::Avx2}) {
    if (!hex_codec::Supported(path)) continue;
    // Exactly as large as the lines taken: a write past them is a heap overflow.
    std::vector<uint8_t> values(lines * 32);
    const hex_codec::DecodedLines taken =
        hex_codec::DecodeWrittenLines(data.data(), data.size(), lines, values.data(), path);
    Check(taken.lines == lines && taken.chars == decoded.chars &&
              std::equal(values.begin(), values.end(), scalar.begin()),
          "a SIMD path decodes other lines or values than the scalar one");
    // Room for one line more than the scalar path took: there is none to take.
    values.resize(values.size() + 32);
    Check(hex_codec::DecodeWrittenLines(data.data(), data.size(), lines + 1, values.data(), path)
                  .lines == lines,
          "a SIMD path takes a line the scalar one does not");
    std::vector<uint8_t> text(scalar_text.size());
    hex_codec::EncodeLines(data.data(), encode_lines, text.data(), path);
    Check(text == scalar_text, "a SIMD path encodes other text than the scalar one");
    Check(hex_codec::SumBytes(data.data(), data.size(), path) == scalar_sum,
          "a SIMD path sums to another value than the scalar one");
  }
  // The bytes as lines of 32 values: every line-sum path gives the table's sums.
  std::vector<uint16_t> table(encode_lines + 1, 0x5a5a);
  line_sum::FullLineSums(data.data(), encode_lines, table.data(), line_sum::Path::Table);
  for (line_sum::Path path : {line_sum::Path::Clmul, line_sum::Path::Clmul512}) {
    if (!line_sum::Supported(path)) continue;
    std::vector<uint16_t> sums(encode_lines + 1, 0x5a5a);
    line_sum::FullLineSums(data.data(), encode_lines, sums.data(), path);
    Check(sums == table, "a carry-less path gives other line sums than the table");
  }
}

std::vector<Text> ReadAllLines(std::span<const uint8_t> data, bool in_pieces) {
  MemorySource source(data, in_pieces);
  HexListingReader reader(source);
  std::vector<Text> lines;
  // Measured before AtListingEnd, which takes in a byte-order mark, or the
  // start of one that the first line then begins with.
  for (size_t before = source.position(); !reader.AtListingEnd(); before = source.position()) {
    Text line = reader.ReadListingLine();
    Check(source.position() > before, "ReadListingLine consumed nothing");
    CheckLine(line);
    lines.push_back(std::move(line));
  }
  Check(source.position() == source.limit(), "the listing ended before its end of data");
  Check(reader.AtListingEnd(), "AtListingEnd changed its mind");
  Check(FailsOnlyWith(error_code::kInputPastEnd, [&] { reader.ReadListingLine(); }),
        "ReadListingLine at the end did not fail with code 62");
  return lines;
}

}  // namespace
}  // namespace vornake::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornake::fuzz;
  std::span<const uint8_t> bytes(data, size);
  const auto whole = ReadAllLines(bytes, false);
  const auto pieces = ReadAllLines(bytes, true);
  Check(whole == pieces, "the lines depend on how the file is buffered");
  const Content content = ContentOf(whole);
  Check(ReadFast(bytes, false) == content, "the fast road reads other values than line by line");
  Check(ReadFast(bytes, true) == content,
        "the fast road reads other values than line by line (in pieces)");
  CheckCodecPaths(bytes);
  return 0;
}
