/*
 * Checks the code page conversions first on chosen glyphs, then over the whole code range, and
 * last on complete strings, including malformed UTF-8.
 */
#include "base/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace vornake {
namespace {

TEST(Cp437Test, Anchors) {
  struct Case {
    uint8_t code;
    char32_t unicode;
  };
  for (Case c : {Case{0, U' '}, Case{32, U' '}, Case{1, U'\u263A'}, Case{7, U'\u2022'},
                 Case{26, U'\u2192'}, Case{31, U'\u25BC'}, Case{65, U'A'}, Case{127, U'\u2302'},
                 Case{128, U'\u00C7'}, Case{179, U'\u2502'}, Case{219, U'\u2588'},
                 Case{247, U'\u2248'}, Case{254, U'\u25A0'}, Case{255, U'\u00A0'}}) {
    SCOPED_TRACE(int(c.code));
    EXPECT_EQ(Cp437ToUnicode(c.code), c.unicode);
  }
}

TEST(Cp437Test, EveryCodeButTheBlankOfCode0RoundTrips) {
  // The loop starts at 1 because code 0 gives U+0020, which comes back as 32.
  for (int code = 1; code <= 255; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code);
  }
  EXPECT_EQ(UnicodeToCp437(U' '), 32);
}

TEST(Cp437Test, CharactersWithoutACode) {
  // The first four are control characters, whose numbers are glyph codes here; the last two are
  // characters the table does not hold.
  for (char32_t ch : {U'\0', U'\n', U'\x1f', U'\x7f', U'\u20AC', U'\U0001F600'}) {
    EXPECT_EQ(UnicodeToCp437(ch), std::nullopt) << static_cast<uint32_t>(ch);
  }
}

TEST(Cp437Test, Utf8BothWays) {
  EXPECT_EQ(Cp437ToUtf8("A\x1a\xf7 B"), "A\u2192\u2248 B");
  // The explicit length 2 is needed because the literal begins with a NUL, which would otherwise
  // end the string at once.
  EXPECT_EQ(Cp437ToUtf8(std::string("\x00\x7f", 2)), " \u2302");
  std::string out;
  AppendUtf8(out, U'\U0001F600');
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");

  EXPECT_EQ(Utf8ToCp437("Caf\u00e9\u2192"), "Caf\x82\x1a");
  EXPECT_EQ(Utf8ToCp437("a\tb\u20ACc"), "a?b?c");
  // C3 announces two bytes but the text ends after one.
  EXPECT_EQ(Utf8ToCp437("x\xC3"), "x?");  // cut short
  EXPECT_EQ(Utf8ToCp437("\xFF"
                        "y",
                        '_'),
            "_y");  // not UTF-8 at all
}

}  // namespace
}  // namespace vornake
