#include "convert/line_sum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/listing.h"
#include "convert/listing_format.h"

namespace vornake {
namespace {

uint16_t SumOfDigits(const std::string& digits) {
  std::vector<uint8_t> values;
  PairValues(digits, values);
  return LineSum(values);
}

std::string Digits(const std::vector<uint8_t>& values) {
  std::string text;
  for (uint8_t v : values) text.append(reinterpret_cast<const char*>(kHexPairs[v].data()), 2);
  return text;
}

TEST(LineSumTest, IsTheCrcItsDefinitionNames) {
  const std::string nine = "123456789";
  EXPECT_EQ(LineSum({reinterpret_cast<const uint8_t*>(nine.data()), nine.size()}), 0x29b1);
  EXPECT_EQ(LineSum({}), 0xffff);
  // The worked example of the README.
  EXPECT_EQ(SumOfDigits("C67E816B4BFBE2FB54F6BDDF7C1CE18701BF31DE56720F4767668759AA883C59"),
            0xE254);
}

TEST(LineSumTest, EveryPathGivesTheTableSums) {
  // The sum of a full line is the start's share xor a linear function of its
  // bits: paths that agree on the zero line and on every single bit agree on
  // every line. Random lines and odd counts of lines show the batching.
  std::vector<std::vector<uint8_t>> lines(1, std::vector<uint8_t>(kLineValues, 0));
  for (size_t bit = 0; bit < 8 * kLineValues; ++bit) {
    lines.emplace_back(kLineValues, 0);
    lines.back()[bit / 8] = static_cast<uint8_t>(0x80 >> bit % 8);
  }
  std::mt19937 random(7);
  for (int i = 0; i < 45; ++i) {
    lines.emplace_back(kLineValues);
    for (uint8_t& v : lines.back()) v = static_cast<uint8_t>(random());
  }
  std::vector<uint8_t> values;
  for (const auto& line : lines) values.insert(values.end(), line.begin(), line.end());
  for (auto path : {line_sum::Path::Table, line_sum::Path::Clmul, line_sum::Path::Clmul512}) {
    if (!line_sum::Supported(path)) continue;
    for (size_t count : {lines.size(), size_t{1}, size_t{7}, size_t{9}}) {
      std::vector<uint16_t> sums(count + 1, 0x5a5a);
      line_sum::FullLineSums(values.data(), count, sums.data(), path);
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(sums[i], LineSum(lines[i])) << "path " << int(path) << ", line " << i;
      }
      EXPECT_EQ(sums[count], 0x5a5a) << "written past the last line";
    }
  }
}

TEST(LineSumTest, EverySlipOfALineChangesItsSum) {
  // Every line length, every place: each digit replaced by each other digit,
  // each two neighbouring digits of every two values swapped (in a pair and
  // across pairs), each pair replaced by every other pair. The sum is linear,
  // so what an edit changes depends on the bits it flips alone, not on the
  // rest of the line; two unlike backgrounds show it.
  std::mt19937 random(11);
  for (size_t length = 1; length <= kLineValues; ++length) {
    for (int background = 0; background < 2; ++background) {
      std::vector<uint8_t> values(length);
      for (uint8_t& v : values) v = background == 0 ? 0 : static_cast<uint8_t>(random());
      const std::string line = Digits(values);
      for (size_t i = 0; i < line.size(); ++i) {
        for (char digit : std::string_view(kHexDigits, 16)) {
          std::string typed = line;
          typed[i] = digit;
          if (typed != line) {
            ASSERT_NE(SumOfDigits(typed), SumOfDigits(line)) << typed;
          }
          if (i + 1 == line.size()) continue;
          for (char other : std::string_view(kHexDigits, 16)) {
            if (other == digit) continue;
            std::string right = line, swapped = line;
            right[i] = swapped[i + 1] = digit;
            right[i + 1] = swapped[i] = other;
            ASSERT_NE(SumOfDigits(swapped), SumOfDigits(right)) << right << " / " << swapped;
          }
        }
      }
      for (size_t pair = 0; pair < length; ++pair) {
        for (int v = 0; v < 256; ++v) {
          std::vector<uint8_t> typed = values;
          typed[pair] = static_cast<uint8_t>(v);
          if (typed != values) {
            ASSERT_NE(LineSum(typed), LineSum(values)) << Digits(typed);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vornake
