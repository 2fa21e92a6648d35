#include "cli/help_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vornake::cli {
namespace {

TEST(HelpText, UsageAndOptionsPrintedFromTheOptionsAsBefore) {
  const std::string help = HelpText();
  EXPECT_TRUE(help.starts_with(
      "Usage: vornake                                  the interactive program\n"
      "       vornake tohex [-f] [-q] [--line-sums] [-o OUT] FILE...\n"
      "                                                each file to its hex listing\n"
      "       vornake tobin [-f] [-q] [-v] [--strict] [-o OUT] LISTING...\n"
      "                                                each listing to its file\n"
      "       vornake check [-q] [-v] [--strict] LISTING...\n"
      "                                                check each listing\n"
      "       vornake scan ARG...                      printed pages to a listing\n"
      "                                                (vornake-scan, where installed)\n"
      "       vornake -h | --help | --version\n"))
      << help;
  EXPECT_NE(
      help.find("\nOptions:\n"
                "  -o, --output=OUT  write to OUT (only with one input); -o - is standard output\n"
                "  -f, --force       replace an existing output (never the input itself);\n"
                "                    tobin: write binary data also to a terminal\n"
                "  -q, --quiet       no progress line; check prints only the lines that are\n"
                "                    not CORRECT\n"
                "  -v, --verbose     check, tobin: after each verdict, what the reader found (a\n"
                "                    letter for a digit, a blank that shifts the pairs, a line\n"
                "                    too short or typed twice...) as NAME:LINE:COLUMN: text,\n"
                "                    and where the checksum disagrees, the edits that mend it\n"
                "                    (without -v, a listing with findings gets one WARNING line)\n"
                "  --strict          check, tobin: a listing with a finding fails (status 1);\n"
                "                    tobin gives no file for a listing that fails\n"
                "  --line-sums       tohex: after every 8 data lines a comment line of their\n"
                "                    sums (;sums and a 4-digit sum a line), which check and\n"
                "                    tobin hold each line to, and -v mends by\n"
                "  -h, --help        this help\n"
                "  --                the arguments after it are names, also those that begin\n"
                "                    with -\n"
                "Long options may be shortened to any prefix that names one of them.\n\n"),
      std::string::npos)
      << help;
  // Every line fits an 80-column terminal, a new option's too.
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
}  // namespace vornake::cli
