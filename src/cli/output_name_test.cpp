#include "cli/output_name.h"

#include <gtest/gtest.h>

namespace vornake::cli {
namespace {

TEST(DefaultOutputPath, ExtensionReplacedOrAddedInTheInputsFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"prog.com", "prog.HEX"},
      {"PROG.EXE", "PROG.HEX"},
      {"ls", "ls.HEX"},
      {"README", "README.HEX"},
      {"a.b.c", "a.b.HEX"},
      {"name.", "name.HEX"},
      {".bashrc", ".bashrc.HEX"},
      {"..hidden", "..hidden.HEX"},
      {".config.json", ".config.HEX"},
      {"dir.d/file", "dir.d/file.HEX"},
      {"/abs/dir/x.bin", "/abs/dir/x.HEX"},
      {"src/.profile", "src/.profile.HEX"},
  };
  for (const auto& [input, output] : cases) {
    EXPECT_EQ(DefaultOutputPath(input, "HEX"), output) << input;
  }
  EXPECT_EQ(DefaultOutputPath("prog.hex", "EXE"), "prog.EXE");
}

TEST(ShownName, NewlinesAndBackslashesEscapedAsChecksumToolsDo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain.hex", "plain.hex"},
      {"two\nlines.hex", "two\\nlines.hex"},
      {"back\\slash", "back\\\\slash"},
      {"", "''"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(ShownName(name), shown) << name;
  EXPECT_EQ(VerdictLine("a.hex", "CHECKSUM CORRECT"), "a.hex: CHECKSUM CORRECT\n");
  EXPECT_EQ(VerdictLine("a\nb.hex", "NO CHECKSUM LINE"), "\\a\\nb.hex: NO CHECKSUM LINE\n");
  EXPECT_EQ(VerdictLine("a\\b", "CHECKSUM CORRECT"), "\\a\\\\b: CHECKSUM CORRECT\n");
}

}  // namespace
}  // namespace vornake::cli
