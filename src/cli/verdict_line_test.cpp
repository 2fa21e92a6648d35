/*
 * Checks how names with newlines and backslashes come out, alone and in a verdict line.
 */
#include "cli/verdict_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vornake::cli {
namespace {

TEST(ShownName, NewlinesAndBackslashesEscapedAsChecksumToolsDo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain.hex", "plain.hex"},
      {"two\nlines.hex", "two\\nlines.hex"},
      {"back\\slash", "back\\\\slash"},
      {"", "''"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(ShownName(name), shown) << name;
  EXPECT_EQ(VerdictLine("a.hex", "CHECKSUM CORRECT"), "a.hex: CHECKSUM CORRECT\n");
  // The first backslash marks the whole line as escaped; the second belongs to the name's own
  // escaped newline. A reader needs the mark to undo the escaping.
  EXPECT_EQ(VerdictLine("a\nb.hex", "NO CHECKSUM LINE"), "\\a\\nb.hex: NO CHECKSUM LINE\n");
  EXPECT_EQ(VerdictLine("a\\b", "CHECKSUM CORRECT"), "\\a\\\\b: CHECKSUM CORRECT\n");
}

}  // namespace
}  // namespace vornake::cli
