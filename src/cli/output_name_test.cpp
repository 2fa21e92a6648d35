/*
 * Runs DefaultOutputPath over a table of inputs and expected outputs, among them names without an
 * extension, names that start with dots and a folder with a dot.
 */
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
  // The old extension plays no part in the choice of the new one.
  EXPECT_EQ(DefaultOutputPath("prog.hex", "EXE"), "prog.EXE");
}

}  // namespace
}  // namespace vornake::cli
