#include "convert/plain_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "convert/listing.h"
#include "convert/stream_fakes.h"

namespace vornake {
namespace {

/// A listing of `lines` lines from random bytes, as the writer makes it, with
/// or without sums lines; the end (checksum line, end mark) left off, so
/// that its bytes are written lines alone.
std::string WrittenLines(size_t lines, LineSums sums, uint32_t seed) {
  std::string bytes(lines * kLineValues, '\0');
  for (char& b : bytes) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<char>(seed >> 16);
  }
  // A few lines typed twice, for the repeats.
  for (size_t line = 5; line < lines; line += 13) {
    bytes.replace(line * kLineValues, kLineValues, bytes, (line - 1) * kLineValues, kLineValues);
  }
  testing::TextSink sink;
  HexListingWriter writer(sink, sums);
  writer.WriteChunk(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return sink.text;
}

/// The lines of `text` fed through a buffer of `buffer` bytes, as a piece is
/// read: what was not taken moved to the front, the rest copied after it.
std::optional<PlainLines> ReadThrough(const std::string& text, size_t size, size_t buffer,
                                      bool compare) {
  PlainLinesReader reader(size, compare);
  std::vector<uint8_t> held(buffer);
  size_t from = 0, to = 0;
  while (to < text.size()) {
    const size_t taken = reader.taken();
    std::memmove(held.data(), held.data() + (taken - from), to - taken);
    from = taken;
    const size_t more = std::min(buffer - (to - from), text.size() - to);
    std::memcpy(held.data() + (to - from), text.data() + to, more);
    to += more;
    if (!reader.Feed({held.data(), to - from}, to == text.size())) return std::nullopt;
  }
  return reader.Finish();
}

void ExpectSame(const std::optional<PlainLines>& got, const std::optional<PlainLines>& expected) {
  ASSERT_EQ(got.has_value(), expected.has_value());
  if (!expected) return;
  EXPECT_EQ(got->lines, expected->lines);
  EXPECT_EQ(got->checksum, expected->checksum);
  EXPECT_EQ(got->head, expected->head);
  EXPECT_EQ(got->last, expected->last);
  ASSERT_EQ(got->repeats.size(), expected->repeats.size());
  for (size_t i = 0; i < got->repeats.size(); ++i) {
    EXPECT_EQ(got->repeats[i].index, expected->repeats[i].index);
    EXPECT_EQ(got->repeats[i].sum, expected->repeats[i].sum);
  }
  EXPECT_EQ(got->repeats_total, expected->repeats_total);
  EXPECT_EQ(got->sums_lines, expected->sums_lines);
  EXPECT_EQ(got->lines_before_sums, expected->lines_before_sums);
  EXPECT_EQ(got->first_sums, expected->first_sums);
  EXPECT_EQ(got->first_sums_count, expected->first_sums_count);
  EXPECT_EQ(got->tail_lines, expected->tail_lines);
  EXPECT_EQ(got->tail, expected->tail);
  EXPECT_EQ(got->checksum_before_tail, expected->checksum_before_tail);
}

TEST(PlainLinesReaderTest, FedThroughABufferReadsAsAtOnce) {
  // 300 lines, with and without sums lines, begun inside a group, with a
  // slip in a group, a sums line mistyped, lines left after the last sums
  // line; every buffer size puts its seams at other places of the lines.
  const std::string plain = WrittenLines(300, LineSums::Without, 1);
  const std::string sums = WrittenLines(300, LineSums::With, 2);
  std::string slipped = sums;
  slipped[slipped.size() / 2] = slipped[slipped.size() / 2] == '0' ? '1' : '0';
  std::string mistyped = sums;
  const size_t sums_line = mistyped.find(";sums", mistyped.size() / 3);
  mistyped[sums_line + 6] = mistyped[sums_line + 6] == '0' ? '1' : '0';
  const std::string lf = [&] {
    std::string text;
    for (char c : sums) {
      if (c != '\r') text += c;
    }
    return text;
  }();
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"plain", plain},
      {"sums", sums},
      {"sums, begun inside a group", sums.substr(66 * 3)},
      {"sums, with lines after the last sums line", sums.substr(0, sums.rfind(";sums") - 66 * 2)},
      {"sums, a slip in a group", slipped},
      {"sums, a sums line mistyped", mistyped},
      {"sums, LF line ends", lf},
      {"lines, then a comment", plain.substr(0, 66 * 100) + ";x\r\n" + plain.substr(66 * 100)},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    for (const bool compare : {false, true}) {
      const std::optional<PlainLines> whole = ReadPlainLines(
          {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, text.size(), compare);
      for (const size_t buffer :
           {PlainLinesReader::kLookAhead + 1, PlainLinesReader::kLookAhead + 67, size_t{3000},
            size_t{4711}, text.size() + 1}) {
        SCOPED_TRACE(buffer);
        ExpectSame(ReadThrough(text, text.size(), buffer, compare), whole);
      }
    }
  }
  // The cases that must be read: the slips left to the reading, the rest not.
  const auto Reads = [](const std::string& text) {
    return ReadPlainLines({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, text.size(),
                          false)
        .has_value();
  };
  EXPECT_TRUE(Reads(plain));
  EXPECT_TRUE(Reads(sums));
  EXPECT_FALSE(Reads(slipped));
  EXPECT_FALSE(Reads(mistyped));
}

}  // namespace
}  // namespace vornake
