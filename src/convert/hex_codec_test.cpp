#include "convert/hex_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vornake::hex_codec {
namespace {

std::string NameOf(Path path) {
  return path == Path::Scalar ? "scalar" : path == Path::Ssse3 ? "SSSE3" : "AVX2";
}

/// The SIMD paths this CPU runs; each is compared with the scalar path.
std::vector<Path> SimdPaths() {
  std::vector<Path> paths;
  for (Path path : {Path::Ssse3, Path::Avx2}) {
    if (Supported(path)) paths.push_back(path);
  }
  return paths;
}

/// The scalar path, then the SIMD paths this CPU runs.
std::vector<Path> RunnablePaths() {
  std::vector<Path> paths = SimdPaths();
  paths.insert(paths.begin(), Path::Scalar);
  return paths;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

/// Every byte value in order, eight lines of 32.
std::vector<uint8_t> EveryByteValue() {
  std::vector<uint8_t> bytes(256);
  for (int v = 0; v < 256; ++v) bytes[v] = static_cast<uint8_t>(v);
  return bytes;
}

std::vector<uint8_t> Encoded(const std::vector<uint8_t>& bytes, Path path) {
  // One spare byte past the end shows a path that writes too far.
  std::vector<uint8_t> text(bytes.size() / kLineValues * kLineChars + 1, '#');
  EncodeLines(bytes.data(), bytes.size() / kLineValues, text.data(), path);
  return text;
}

std::string AsString(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(HexCodecTest, TheScalarPathIsAlwaysThereAndTheBestPathRuns) {
  EXPECT_TRUE(Supported(Path::Scalar));
  EXPECT_TRUE(Supported(BestPath()));
}

TEST(HexCodecTest, ScalarEncodingIsTwoUpperCaseDigitsAByteAndCrLfALine) {
  std::string expected;
  for (int v = 0; v < 256; ++v) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", v);
    expected += digits;
    if (v % 32 == 31) expected += "\r\n";
  }
  EXPECT_EQ(AsString(Encoded(EveryByteValue(), Path::Scalar)), expected + "#");
}

TEST(HexCodecTest, EveryPathEncodesTheSameBytes) {
  const std::vector<std::vector<uint8_t>> inputs = {
      EveryByteValue(), RandomBytes(32, 1), RandomBytes(24000, 2), RandomBytes(32 * 1001, 3)};
  for (const std::vector<uint8_t>& bytes : inputs) {
    const std::vector<uint8_t> scalar = Encoded(bytes, Path::Scalar);
    for (Path path : SimdPaths()) {
      EXPECT_TRUE(Encoded(bytes, path) == scalar) << NameOf(path) << ", " << bytes.size();
    }
  }
}

struct Decoded {
  size_t lines;
  size_t chars;
  std::vector<uint8_t> values;
  bool operator==(const Decoded&) const = default;
};

Decoded Decode(const std::string& text, size_t max_lines, Path path) {
  // Values past those decoded keep their marker: nothing of a refused line is written.
  std::vector<uint8_t> values(max_lines * kLineValues + 1, 0xEE);
  const DecodedLines done = DecodeWrittenLines(reinterpret_cast<const uint8_t*>(text.data()),
                                               text.size(), max_lines, values.data(), path);
  return {done.lines, done.chars, values};
}

std::string Lines(const std::vector<uint8_t>& bytes) {
  return AsString(Encoded(bytes, Path::Scalar)).substr(0, bytes.size() / kLineValues * kLineChars);
}

TEST(HexCodecTest, DecodingGivesBackWhatWasEncodedOnEveryPath) {
  const std::vector<uint8_t> bytes = RandomBytes(32 * 300, 4);
  std::string text = Lines(bytes);
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (Path path : RunnablePaths()) {
    SCOPED_TRACE(NameOf(path));
    for (const std::string* listing : {&text, &lower}) {
      const Decoded got = Decode(*listing, 300, path);
      EXPECT_EQ(got.lines, 300u);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.values.begin()));
      EXPECT_EQ(got.values.back(), 0xEE);
    }
    // At most max_lines, and only lines that are whole within the size.
    EXPECT_EQ(Decode(text, 7, path).lines, 7u);
    EXPECT_EQ(Decode(text.substr(0, 3 * kLineChars - 1), 300, path).lines, 2u);
    EXPECT_EQ(Decode("", 300, path).lines, 0u);
  }
}

/// The lines that two written lines still give with byte `v` put at `at`.
size_t LinesKept(size_t at, int v) {
  const size_t line = at / kLineChars;
  if (at % kLineChars < kLineDigits) return std::isxdigit(v) ? 2 : line;
  const bool cr = at % kLineChars == kLineDigits;
  if (v == (cr ? '\r' : '\n')) return 2;
  if (cr) {
    // An LF alone ends the line; an LF after it then starts the first line
    // with no digit, and the last one is an empty line after the second.
    return v == '\n' ? 2 - (line == 0) : line;
  }
  // A CR alone ends the line, unless a NUL follows it (the line reader drops
  // NULs before it looks for an LF); the second line then starts with `v`
  // and is 65 characters of digits, with no line end after the 64th.
  if (v == 0) return line;
  return line == 0 ? 1 : 2;
}

/// Every byte value at places of a line where it matters: the first and last
/// digit of each half, the CR and the LF, and in the second line. Only digits
/// there, an LF for the CR or anything but a NUL for the LF keep the line (the
/// line ends then are an LF or a CR alone), the lines before it are decoded,
/// and every path agrees with the scalar one.
TEST(HexCodecTest, EveryPathRefusesTheSameLines) {
  const std::vector<uint8_t> bytes = RandomBytes(64, 5);
  const std::string two_lines = Lines(bytes);
  for (size_t at : {0, 1, 30, 31, 32, 33, 62, 63, 64, 65, 66 + 17, 66 + 64, 66 + 65}) {
    for (int v = 0; v < 256; ++v) {
      std::string text = two_lines;
      text[at] = static_cast<char>(v);
      const Decoded scalar = Decode(text, 2, Path::Scalar);
      EXPECT_EQ(scalar.lines, LinesKept(at, v)) << "byte " << v << " at " << at;
      for (Path path : SimdPaths()) {
        EXPECT_TRUE(Decode(text, 2, path) == scalar)
            << NameOf(path) << ", byte " << v << " at " << at;
      }
    }
  }
}

TEST(HexCodecTest, EveryPathTakesLinesEndedByAnLfOrACrAlone) {
  // Line ends in an order that puts each kind after each kind.
  static const std::string kEnds[] = {"\r\n", "\r\n", "\r", "\r\n", "\n", "\r", "\r", "\n", "\n"};
  const std::vector<uint8_t> bytes = RandomBytes(32 * 300, 7);
  const std::string written = Lines(bytes);
  std::string text;
  for (size_t line = 0; line < 300; ++line) {
    text += written.substr(line * kLineChars, kLineDigits) + kEnds[line % std::size(kEnds)];
  }
  for (Path path : RunnablePaths()) {
    SCOPED_TRACE(NameOf(path));
    // Line 300 ends in a CR alone: only what follows it tells it from CR LF.
    const Decoded got = Decode(text + ";", 300, path);
    EXPECT_EQ(got.lines, 300u);
    EXPECT_EQ(got.chars, text.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.values.begin()));
    EXPECT_EQ(Decode(text, 300, path).lines, 299u);
    EXPECT_EQ(Decode(text + '\0', 300, path).lines, 299u);
    // A line of LF alone, last in the text, is whole.
    const std::string lf = written.substr(0, kLineDigits) + "\n";
    const Decoded one = Decode(lf, 2, path);
    EXPECT_EQ(one.lines, 1u);
    EXPECT_EQ(one.chars, lf.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + kLineValues, one.values.begin()));
  }
}

TEST(HexCodecTest, EveryPathDecodesEveryDigitPairAlike) {
  // All 22 x 22 pairs of digit characters, both cases, 32 to a line.
  const std::string digits = "0123456789ABCDEFabcdef";
  std::string text;
  size_t pairs = 0;
  for (char high : digits) {
    for (char low : digits) {
      text += high;
      text += low;
      if (++pairs % kLineValues == 0) text += "\r\n";
    }
  }
  const size_t lines = pairs / kLineValues;
  const Decoded scalar = Decode(text, lines + 1, Path::Scalar);
  ASSERT_EQ(scalar.lines, lines);
  for (size_t i = 0; i < lines * kLineValues; ++i) {
    const size_t at = i / kLineValues * kLineChars + i % kLineValues * 2;
    EXPECT_EQ(scalar.values[i], std::stoi(text.substr(at, 2), nullptr, 16)) << text.substr(at, 2);
  }
  for (Path path : SimdPaths()) EXPECT_TRUE(Decode(text, lines + 1, path) == scalar);
}

TEST(HexCodecTest, EveryPathSumsTheSameBytes) {
  const std::vector<uint8_t> random = RandomBytes(24000, 6);
  const std::vector<uint8_t> ones(100000, 255);
  for (const std::vector<uint8_t>* bytes : {&random, &ones}) {
    for (size_t count : {0, 1, 15, 16, 17, 31, 32, 33, 100, 24000}) {
      uint64_t expected = 0;
      for (size_t i = 0; i < count; ++i) expected += (*bytes)[i];
      for (Path path : RunnablePaths()) {
        EXPECT_EQ(SumBytes(bytes->data(), count, path), expected) << NameOf(path) << ", " << count;
      }
    }
  }
  for (Path path : RunnablePaths()) {
    EXPECT_EQ(SumBytes(ones.data(), ones.size(), path), 25500000u) << NameOf(path);
  }
}

/// A sums line of 8 values, as the writer makes them, and a line end.
std::string FullSumsLine() {
  return ";sums 0123 4567 89AB CDEF abcd ef01 F00F 9a5C\r\n";
}

TEST(HexCodecTest, EveryPathReadsAFullSumsLineAlike) {
  const std::vector<uint16_t> expected = {0x0123, 0x4567, 0x89ab, 0xcdef,
                                          0xabcd, 0xef01, 0xf00f, 0x9a5c};
  for (Path path : RunnablePaths()) {
    SCOPED_TRACE(NameOf(path));
    const std::string line = FullSumsLine();
    std::vector<uint16_t> sums(8);
    ASSERT_TRUE(DecodeFullSumsLine(reinterpret_cast<const uint8_t*>(line.data()), line.size(),
                                   sums.data(), path));
    EXPECT_EQ(sums, expected);
    // Too few characters at hand for the SIMD reads: left to the caller.
    EXPECT_FALSE(DecodeFullSumsLine(reinterpret_cast<const uint8_t*>(line.data()),
                                    kFullSumsLineChars, sums.data(), path));
  }
  // Every byte value at every place of the line: only a digit where a digit
  // belongs is read, whatever follows the 45 characters, on every path alike.
  for (size_t at = 0; at < kFullSumsLineChars + 1; ++at) {
    for (int v = 0; v < 256; ++v) {
      std::string line = FullSumsLine();
      line[at] = static_cast<char>(v);
      const bool digit_place = at > 5 && (at - 5) % 5 != 0 && at < kFullSumsLineChars;
      const bool keeps = at >= kFullSumsLineChars || line[at] == FullSumsLine()[at] ||
                         (digit_place && std::isxdigit(v));
      std::vector<uint16_t> scalar(8);
      const auto* text = reinterpret_cast<const uint8_t*>(line.data());
      EXPECT_EQ(DecodeFullSumsLine(text, line.size(), scalar.data(), Path::Scalar), keeps)
          << "byte " << v << " at " << at;
      for (Path path : SimdPaths()) {
        std::vector<uint16_t> got(8);
        EXPECT_EQ(DecodeFullSumsLine(text, line.size(), got.data(), path), keeps)
            << NameOf(path) << ", byte " << v << " at " << at;
        if (keeps) {
          EXPECT_EQ(got, scalar) << NameOf(path) << ", byte " << v << " at " << at;
        }
      }
    }
  }
}

/// Groups as the writer makes them: 8 lines and a full sums line each.
std::string Groups(size_t count, uint32_t seed) {
  const std::string lines = Lines(RandomBytes(count * 8 * kLineValues, seed));
  std::string text;
  for (size_t g = 0; g < count; ++g) {
    text += lines.substr(g * 8 * kLineChars, 8 * kLineChars) + FullSumsLine();
  }
  return text;
}

struct DecodedGroupsOf {
  size_t groups = 0, chars = 0;
  std::vector<uint8_t> values;
  std::vector<uint16_t> sums;
  bool operator==(const DecodedGroupsOf&) const = default;
};

DecodedGroupsOf DecodeGroupsOf(const std::string& text, size_t max_groups, Path path) {
  std::vector<uint8_t> values(max_groups * 8 * kLineValues);
  std::vector<uint16_t> sums(max_groups * 8);
  const DecodedGroups done =
      DecodeWrittenGroups(reinterpret_cast<const uint8_t*>(text.data()), text.size(), max_groups,
                          values.data(), sums.data(), path);
  values.resize(done.groups * 8 * kLineValues);
  sums.resize(done.groups * 8);
  return {done.groups, done.chars, values, sums};
}

TEST(HexCodecTest, EveryPathDecodesGroupsAlike) {
  const std::string text = Groups(3, 11);
  const size_t group_chars = 8 * kLineChars + FullSumsLine().size();
  for (Path path : RunnablePaths()) {
    SCOPED_TRACE(NameOf(path));
    // Whole groups only; the last one's CR LF is seen whole.
    EXPECT_EQ(DecodeGroupsOf(text, 5, path).groups, 3u);
    EXPECT_EQ(DecodeGroupsOf(text, 5, path).chars, text.size());
    EXPECT_EQ(DecodeGroupsOf(text, 2, path).chars, 2 * group_chars);
    EXPECT_EQ(DecodeGroupsOf(text.substr(0, text.size() - 1), 5, path).groups, 2u);
    EXPECT_EQ(DecodeGroupsOf(Lines(RandomBytes(9 * kLineValues, 3)), 5, path).groups, 0u);
  }
  // A byte of the second group made another, at each kind of place: every
  // path stops where the scalar one does, with the same values and sums.
  const std::vector<uint8_t> lines = RandomBytes(3 * 8 * kLineValues, 11);
  for (size_t at = group_chars; at < 2 * group_chars; ++at) {
    for (const char v : {'0', 'a', 'G', ' ', '\r', '\n', '\0', ';'}) {
      std::string changed = text;
      changed[at] = v;
      const DecodedGroupsOf scalar = DecodeGroupsOf(changed, 5, Path::Scalar);
      EXPECT_GE(scalar.groups, 1u);
      for (Path path : SimdPaths()) {
        EXPECT_TRUE(DecodeGroupsOf(changed, 5, path) == scalar)
            << NameOf(path) << ", byte " << int{v} << " at " << at;
      }
    }
  }
  const DecodedGroupsOf whole = DecodeGroupsOf(text, 5, Path::Scalar);
  EXPECT_TRUE(std::equal(lines.begin(), lines.end(), whole.values.begin()));
  EXPECT_EQ(whole.sums[8], 0x0123);
  EXPECT_EQ(whole.sums[23], 0x9a5c);
}

}  // namespace
}  // namespace vornake::hex_codec
