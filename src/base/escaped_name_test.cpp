#include "base/escaped_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vornake {
namespace {

TEST(EscapedName, ControlsBidiControlsAndBytesNotUtf8EscapedOtherUtf8Kept) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain.hex", "plain.hex"},
      {"x\x1b]0;pwned\x07.HEX", "x\\x1b]0;pwned\\x07.HEX"},
      {"\x1b[2J", "\\x1b[2J"},
      {"a\rb\tc\nd", "a\\rb\\tc\\nd"},
      {"back\\slash", "back\\\\slash"},
      {"del\x7f", "del\\x7f"},
      {"\x01\x1f", "\\x01\\x1f"},
      {"csi\xc2\x9b"
       "1m",
       "csi\\xc2\\x9b1m"},
      {"\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
      // Other valid UTF-8 as it is: U+00A0, é, a CJK letter, an emoji, U+FEFF.
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      {"\xe6\x96\x87\xf0\x9f\x98\x80\xef\xbb\xbf", "\xe6\x96\x87\xf0\x9f\x98\x80\xef\xbb\xbf"},
      // The bidirectional controls, and their neighbours kept: U+2029, U+202F, U+2065, U+206A.
      {"a\xe2\x80\xae"
       "b",
       "a\\xe2\\x80\\xaeb"},
      {"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x80\\xaa\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
      {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // Each byte that is not part of valid UTF-8: a lone lead byte or continuation
      // byte, a sequence cut short, overlong forms, a surrogate, past U+10FFFF.
      {"end\xc2", "end\\xc2"},
      {"\x9b", "\\x9b"},
      {"\xe2\x80"
       "a",
       "\\xe2\\x80a"},
      {"\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80\xf5\xff", "\\xf4\\x90\\x80\\x80\\xf5\\xff"},
      {"\xf0\x9f\x98", "\\xf0\\x9f\\x98"},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(EscapedName(name), shown) << shown;
    EXPECT_EQ(NameNeedsEscape(name), name != shown) << shown;
  }
}

}  // namespace
}  // namespace vornake
