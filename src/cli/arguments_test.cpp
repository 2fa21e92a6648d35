/*
 * Checks the command line grammar from both sides. One test compares the requests built from valid
 * lines, with options bundled, shortened, spread among the names or cut off by "--". The other
 * gives faulty lines and compares the complete message of the error, so a change of wording in the
 * parser has to be made here too.
 */
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornake::cli {
namespace {

using Args = std::vector<std::string>;

TEST(ParseArguments, OptionsBundledSpreadAndEnded) {
  struct Case {
    Args args;
    bool force, quiet;
    std::optional<std::string> output;
    Args inputs;
  };
  // "-qoout" is quiet plus the output "out", since 'o' takes the rest of its bundle. "--o="
  // expects an empty output, which is not the same as nullopt. After "--" even "-f" and "--force"
  // are inputs, and "-" is a name with or without it.
  const std::vector<Case> cases = {
      {{"tohex", "a.com"}, false, false, std::nullopt, {"a.com"}},
      {{"tohex", "-fq", "a", "b"}, true, true, std::nullopt, {"a", "b"}},
      {{"tobin", "a.hex", "-o", "out"}, false, false, "out", {"a.hex"}},
      {{"tobin", "-qoout", "a.hex"}, false, true, "out", {"a.hex"}},
      {{"tohex", "-o", "-", "-"}, false, false, "-", {"-"}},
      {{"check", "-q", "--", "-f", "-"}, false, true, std::nullopt, {"-f", "-"}},
      {{"tohex", "--force", "--quiet", "--output=o", "a"}, true, true, "o", {"a"}},
      {{"tobin", "--f", "--qu", "--output", "o", "a"}, true, true, "o", {"a"}},
      {{"tobin", "--o=", "a"}, false, false, "", {"a"}},
      {{"tohex", "--", "--force"}, false, false, std::nullopt, {"--force"}},
  };
  for (const Case& c : cases) {
    // The trace shows the second argument, so each row needs at least two.
    SCOPED_TRACE(c.args[1]);
    const Request r = ParseArguments(c.args);
    EXPECT_EQ(r.force, c.force);
    EXPECT_EQ(r.quiet, c.quiet);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.inputs, c.inputs);
  }
  EXPECT_EQ(ParseArguments({"check", "x"}).command, Command::Check);
  EXPECT_TRUE(ParseArguments({"check", "-qv", "x"}).verbose);
  EXPECT_TRUE(ParseArguments({"tobin", "x", "-v"}).verbose);
  EXPECT_FALSE(ParseArguments({"tobin", "x"}).verbose);
  // Help is found even after an input name, and the request that comes back no longer carries the
  // command typed.
  EXPECT_EQ(ParseArguments({"tohex", "x", "--help"}).command, Command::Help);
  EXPECT_EQ(ParseArguments({"--version"}).command, Command::Version);
  EXPECT_EQ(ParseArguments({"-h"}).command, Command::Help);
  EXPECT_EQ(ParseArguments({"--vers"}).command, Command::Version);
  // 'q' is accepted first, then 'h' ends the parsing; no listing is given, yet that is not
  // reported.
  EXPECT_EQ(ParseArguments({"check", "-qh"}).command, Command::Help);
  EXPECT_EQ(ParseArguments({"tohex", "--he", "x"}).command, Command::Help);
  EXPECT_TRUE(ParseArguments({"check", "--verb", "x"}).verbose);
  EXPECT_TRUE(ParseArguments({"tobin", "--verbose", "x"}).verbose);
  EXPECT_TRUE(ParseArguments({"check", "--strict", "x"}).strict);
  EXPECT_TRUE(ParseArguments({"tobin", "x", "--st"}).strict);
  EXPECT_FALSE(ParseArguments({"check", "-qv", "x"}).strict);
}

TEST(ParseArguments, UsageErrorsNameWhatIsWrong) {
  // A bad first word that starts with '-' is an unexpected argument, other bad first words are
  // unknown commands. "-fz" is refused at the 'z' although 'f' is valid, and "--fork" fails
  // because it is no prefix of "force". "--out=a" with "-ob" shows that both spellings set the
  // same output, so the second is refused.
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"--help", "extra"}, "unexpected argument 'extra'"},
      {{"--version", "-q"}, "unexpected argument '-q'"},
      {{"-x"}, "unexpected argument '-x'"},
      {{"PROG.COM"}, "unknown command 'PROG.COM'"},
      {{"tohex"}, "tohex: no FILE given"},
      {{"check", "-q"}, "check: no LISTING given"},
      {{"check", "-f", "x"}, "check: unknown option '-f'"},
      {{"check", "-o", "y", "x"}, "check: unknown option '-o'"},
      {{"tohex", "-fz", "x"}, "tohex: unknown option '-z'"},
      {{"check", "--force", "x"}, "check: unknown option '--force'"},
      {{"tohex", "--verbose", "x"}, "tohex: unknown option '--verbose'"},
      {{"tohex", "--strict", "x"}, "tohex: unknown option '--strict'"},
      {{"check", "--strict=yes", "x"}, "check: option '--strict' takes no value"},
      {{"tohex", "--fork", "x"}, "tohex: unknown option '--fork'"},
      {{"tohex", "--force=yes", "x"}, "tohex: option '--force' takes no value"},
      {{"tohex", "x", "--output"}, "tohex: --output needs an output name"},
      {{"tohex", "--out=a", "-ob", "x"}, "tohex: -o given twice"},
      {{"tohex", "-v", "x"}, "tohex: unknown option '-v'"},
      {{"tohex", "x", "-o"}, "tohex: -o needs an output name"},
      {{"tohex", "-o", "a", "-o", "b", "x"}, "tohex: -o given twice"},
      {{"tobin", "-o", "out", "a", "b"}, "tobin: -o takes one input, not 2"},
  };
  for (const auto& [args, message] : cases) {
    try {
      ParseArguments(args);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test through the framework.
      ADD_FAILURE() << "accepted: " << message;
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace
}  // namespace vornake::cli
