#include "convert/swap_counts.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vornake {
namespace {

/// Every swap tried on the digits: the change in the line's sum, in steps of 15.
SwapCounts BruteForce(const std::vector<uint8_t>& values) {
  SwapCounts counts{};
  for (size_t line = 0; line < values.size() / 32; ++line) {
    std::vector<int> digits;
    for (size_t i = 0; i < 32; ++i) {
      digits.push_back(values[line * 32 + i] >> 4);
      digits.push_back(values[line * 32 + i] & 15);
    }
    auto sum = [&] {
      int s = 0;
      for (size_t i = 0; i < digits.size(); i += 2) s += digits[i] * 16 + digits[i + 1];
      return s;
    };
    for (size_t i = 0; i + 1 < digits.size(); ++i) {
      const int before = sum();
      std::swap(digits[i], digits[i + 1]);
      const int change = sum() - before;
      std::swap(digits[i], digits[i + 1]);
      ++counts[change / 15 + kMostSwapSteps];
    }
  }
  return counts;
}

TEST(CountSwapsTest, EveryPathCountsAsTheBruteForce) {
  // Random lines, lines of one value, and extremes; counts past a batch of
  // lines, and a line count that leaves a part batch.
  std::mt19937 random(7);
  std::vector<uint8_t> values(300 * 32);
  for (uint8_t& v : values) v = static_cast<uint8_t>(random());
  std::fill(values.begin() + 32 * 10, values.begin() + 32 * 20, 0x0F);
  std::fill(values.begin() + 32 * 20, values.begin() + 32 * 30, 0xF0);
  std::fill(values.begin() + 32 * 30, values.begin() + 32 * 40, 0x00);
  const SwapCounts expected = BruteForce(values);
  for (hex_codec::Path path : {hex_codec::Path::Scalar, hex_codec::Path::Avx2}) {
    if (!hex_codec::Supported(path)) continue;
    for (size_t lines : {size_t{0}, size_t{1}, size_t{127}, size_t{300}}) {
      SwapCounts counts{};
      CountSwaps(values.data(), lines, counts, path);
      const std::vector<uint8_t> part(values.begin(), values.begin() + 32 * lines);
      EXPECT_EQ(counts, BruteForce(part)) << lines << " lines";
    }
    SwapCounts twice{};
    CountSwaps(values.data(), 300, twice, path);
    EXPECT_EQ(twice, expected);
  }
}

TEST(CountSwapsTest, EveryPathCountsBlockEdgesAndLongRunsOfOneStep) {
  // Line counts either side of a block of 8 and of a batch of 128 lines, and
  // runs long enough to overflow any byte counter kept too long: of random
  // values, of the largest steps either way (0x0F, 0xF0) and of equal digits.
  std::mt19937 random(11);
  for (const int fill : {-1, 0x0F, 0xF0, 0x77}) {
    std::vector<uint8_t> values(4100 * 32);
    for (uint8_t& v : values) v = static_cast<uint8_t>(fill < 0 ? random() : fill);
    for (hex_codec::Path path : {hex_codec::Path::Scalar, hex_codec::Path::Avx2}) {
      if (!hex_codec::Supported(path)) continue;
      for (size_t lines : {7, 8, 9, 128, 129, 135, 136, 4100}) {
        SwapCounts counts{};
        CountSwaps(values.data(), lines, counts, path);
        const std::vector<uint8_t> part(values.begin(), values.begin() + 32 * lines);
        EXPECT_EQ(counts, BruteForce(part)) << fill << ", " << lines << " lines";
      }
    }
  }
}

}  // namespace
}  // namespace vornake
