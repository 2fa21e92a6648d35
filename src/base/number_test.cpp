/*
 * Pins down how numbers are written, read and rounded. Tables of inputs and expected results cover
 * the ordinary and the odd spellings, and separate tests cover exact decimal conversion,
 * independence from the locale and the overflow error. The last test chains parsing and rounding,
 * since a typed answer passes through both.
 */
#include "base/number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>
#include <string_view>

#include "base/program_error.h"

namespace vornake {
namespace {

// Gives the code of whichever ProgramError the call raises, not just overflow, and 0 when it
// returns normally. An expectation of kOverflow therefore fails both on a missing error and on a
// different code.
int16_t OverflowCode(auto&& call) {
  try {
    call();
  } catch (const ProgramError& e) {
    return e.code();
  }
  return 0;
}

TEST(FormatIntegerTest, SignPlaceDigitsAndTrailingBlank) {
  EXPECT_EQ(FormatInteger(0), " 0 ");
  EXPECT_EQ(FormatInteger(2047), " 2047 ");
  EXPECT_EQ(FormatInteger(-5), "-5 ");
  EXPECT_EQ(FormatInteger(32767), " 32767 ");
  // The magnitude 32768 does not fit in 16 bits, so this case fails if the value is negated
  // without widening it first.
  EXPECT_EQ(FormatInteger(-32768), "-32768 ");
}

struct ParseCase {
  std::string text;
  double value;
};

TEST(ParseNumberTest, Values) {
  // Reading stops at the first character that cannot continue the number, and what was read so far
  // counts. "+-1" is 0 because one sign is taken and no digit follows it; "-&H1" is 0 because '&'
  // has a meaning only at the start. "&18" is octal and stops at the 8, giving 1, while "&17" is
  // 1*8+7 = 15. "&HFFFF" is 65535, which reads as -1 in 16 bits.
  const ParseCase cases[] = {
      {"", 0},
      {"ABC", 0},
      {" 3", 3},
      {"1 2", 12},
      {"\t1\n2 .\t5", 12.5},
      {"2X", 2},
      {"-4", -4},
      {"+1", 1},
      {"- 4", -4},
      {"+-1", 0},
      {"1E2", 100},
      {"1e2", 100},
      {"1D2", 100},
      {"2.5E-1", 0.25},
      {"1E+2", 100},
      {"1E", 1},
      {"1E-", 1},
      {"E5", 0},
      {".5", 0.5},
      {"5.", 5},
      {".", 0},
      {"1.2.3", 1.2},
      {"1E2.5", 100},
      {"12%3", 12},
      {"12#3", 12},
      {"12!3", 12},
      {"1,5", 1},
      {"1E-400", 0},
      {"0E999999", 0},
      // hexadecimal and octal: 16 bits, two's complement
      {"&H1F", 31},
      {"&h1f", 31},
      {"& H 1 F", 31},
      {"&H3", 3},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H0000FFFF", -1},
      {"&H", 0},
      {"&HG", 0},
      {"&H1G", 1},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&9", 0},
      {"&O177777", -1},
      {"&", 0},
      {"&X1", 0},
      {"-&H1", 0},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ParseNumberTest, DecimalDigitsConvertExactly) {
  // Multiplying digit by digit would drift in the last place for these.
  EXPECT_EQ(ParseNumber("0.1"), 0.1);
  // This is above 2^53, where a double no longer holds each integer, so the result must be rounded
  // once, from the full digit string.
  EXPECT_EQ(ParseNumber("123456789012345678"), 123456789012345678.0);
  EXPECT_EQ(ParseNumber("1.7976931348623157E308"), 1.7976931348623157e308);
  // The smallest positive double: a range error reported for so tiny a result must not be taken
  // for overflow.
  EXPECT_EQ(ParseNumber("4.9406564584124654E-324"), 4.9406564584124654e-324);
}

TEST(ParseNumberTest, DecimalPointDoesNotDependOnLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because a later setlocale call may overwrite the string that the pointer
  // refers to.
  std::string saved = old ? old : "C";
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
    // setlocale returns null for a locale that is not installed; the decimal point is checked too,
    // as the test proves nothing without a comma.
    if (std::setlocale(LC_NUMERIC, name) &&
        std::string_view(std::localeconv()->decimal_point) == ",") {
      comma = name;
      break;
    }
  }
  if (comma == nullptr) {
    // A candidate may have been set and then rejected for its decimal point, so the locale is put
    // back before skipping as well.
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed (de_DE, fr_FR, nl_NL or ru_RU, "
                    "UTF-8), so there is none to parse under";
  }
  SCOPED_TRACE(comma);
  double value = ParseNumber("2.5");
  // The locale belongs to the whole process, so it is restored before the result is judged.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(value, 2.5);
}

TEST(ParseNumberTest, OverflowRaisesCode6) {
  // "&H10000" and "&O200000" are both 65536, one above the 16-bit limit, and 1.8E308 lies just
  // above the largest double.
  for (const char* text : {"&H10000", "&HFFFFF", "&O200000", "&1000000", "1E400", "-1E400", "1D309",
                           "1.8E308", "1E99999999999999999999"}) {
    EXPECT_EQ(OverflowCode([&] { ParseNumber(text); }), error_code::kOverflow) << text;
  }
}

TEST(RoundToIntegerTest, NearestWithHalvesAwayFromZero) {
  // 0.49999999999999994 is the largest double below one half; adding 0.5 and rounding down would
  // turn it into 1. -32768.4 is below the 16-bit range but rounds to -32768, so the range has to
  // be tested after rounding.
  const std::pair<double, int16_t> cases[] = {
      {0.5, 1},           {0.49, 0},          {4.5, 5},
      {4.49, 4},          {2.5, 3},           {-2.5, -3},
      {-0.5, -1},         {-0.49, 0},         {0.49999999999999994, 0},
      {-0.0, 0},          {1.2, 1},           {32767.4, 32767},
      {-32768.4, -32768}, {-32767.5, -32768},
  };
  for (const auto& [x, expected] : cases) {
    EXPECT_EQ(RoundToInteger(x), expected) << x;
  }
}

TEST(RoundToIntegerTest, OutOfRangeRaisesCode6) {
  // NaN fails both range comparisons, so it is rejected only by a check written as "not inside the
  // range".
  for (double x : {32767.5, -32768.5, 40000.0, -1e300, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(OverflowCode([&] { RoundToInteger(x); }), error_code::kOverflow) << x;
  }
}

// The menu reads its choice as RoundToInteger(ParseNumber(answer)).
TEST(MenuAnswerTest, ChoiceOfTheTypedAnswer) {
  const std::pair<std::string, int16_t> cases[] = {
      {"1", 1}, {"1.2", 1}, {"0.5", 1}, {"1X", 1},  {"+1", 1},   {" 1", 1}, {"4.49", 4}, {"4.5", 5},
      {"5", 5}, {"0", 0},   {"-1", -1}, {"ABC", 0}, {"1 2", 12}, {"", 0},   {"&H3", 3},
  };
  for (const auto& [answer, choice] : cases) {
    EXPECT_EQ(RoundToInteger(ParseNumber(answer)), choice) << '"' << answer << '"';
  }
  EXPECT_EQ(OverflowCode([] { RoundToInteger(ParseNumber("40000")); }), error_code::kOverflow);
}

}  // namespace
}  // namespace vornake
