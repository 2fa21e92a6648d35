#include "base/escaped_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vornake {
namespace {

TEST(EscapedName, ControlBytesAndC1FormsEscapedOtherBytesKept) {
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
      // Other UTF-8 and other high bytes as they are: U+00A0, é, a lone C2, a lone 9B.
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      {"end\xc2", "end\xc2"},
      {"\x9b", "\x9b"},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(EscapedName(name), shown) << shown;
    EXPECT_EQ(NameNeedsEscape(name), name != shown) << shown;
  }
}

}  // namespace
}  // namespace vornake
