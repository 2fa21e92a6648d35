#include "cli/arguments.h"

// GCC 12 sees a member of <regex>'s own states as maybe uninitialised when the
// sanitizers instrument it (a false positive in the library, not in this file).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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
  const std::vector<Case> cases = {
      {{"tohex", "a.com"}, false, false, std::nullopt, {"a.com"}},
      {{"tohex", "-fq", "a", "b"}, true, true, std::nullopt, {"a", "b"}},
      {{"tobin", "a.hex", "-o", "out"}, false, false, "out", {"a.hex"}},
      {{"tobin", "-qoout", "a.hex"}, false, true, "out", {"a.hex"}},
      {{"tohex", "-o", "-", "-"}, false, false, "-", {"-"}},
      {{"check", "-q", "--", "-f", "-"}, false, true, std::nullopt, {"-f", "-"}},
      {{"tohex", "--force", "--quiet", "--output=o", "a"}, true, true, "o", {"a"}},
      {{"tobin", "--f", "--qu", "--output", "o", "a"}, true, true, "o", {"a"}},
      {{"tobin", "--o=x", "a"}, false, false, "x", {"a"}},
      {{"tohex", "--", "--force"}, false, false, std::nullopt, {"--force"}},
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ(ParseArguments({"tohex", "x", "--help"}).command, Command::Help);
  EXPECT_EQ(ParseArguments({"--version"}).command, Command::Version);
  EXPECT_EQ(ParseArguments({"-h"}).command, Command::Help);
  EXPECT_EQ(ParseArguments({"--vers"}).command, Command::Version);
  EXPECT_EQ(ParseArguments({"check", "-qh"}).command, Command::Help);
  EXPECT_EQ(ParseArguments({"tohex", "--he", "x"}).command, Command::Help);
  EXPECT_TRUE(ParseArguments({"check", "--verb", "x"}).verbose);
  EXPECT_TRUE(ParseArguments({"tobin", "--verbose", "x"}).verbose);
  EXPECT_TRUE(ParseArguments({"check", "--strict", "x"}).strict);
  EXPECT_TRUE(ParseArguments({"tobin", "x", "--st"}).strict);
  EXPECT_FALSE(ParseArguments({"check", "-qv", "x"}).strict);
}

TEST(ParseArguments, UsageErrorsNameWhatIsWrong) {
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
      {{"tohex", "-o", "", "x"}, "tohex: -o needs an output name, not ''"},
      {{"tobin", "--output=", "x"}, "tobin: --output needs an output name, not ''"},
      {{"tobin", "--out", "", "x"}, "tobin: --output needs an output name, not ''"},
      // What was typed is shown escaped: a name from a glob may hold anything.
      {{"check", "--x\x1b]0;pwned\a\x1b[2J.HEX"},
       "check: unknown option '--x\\x1b]0;pwned\\x07\\x1b[2J.HEX'"},
      {{"check", "-\x9b"}, "check: unknown option '-\\x9b'"},
      {{"tohex", "-q\xc3\xa9"}, "tohex: unknown option '-\\xc3'"},
      {{"\x1b[2J"}, "unknown command '\\x1b[2J'"},
      {{"--help", "a\nb"}, "unexpected argument 'a\\nb'"},
  };
  for (const auto& [args, message] : cases) {
    try {
      ParseArguments(args);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

std::string SourceText(const std::string& name) {
  std::ifstream file(VORNAKE_SOURCE_DIR "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_TRUE(file.good()) << name;
  return text.str();
}

const std::vector<std::pair<Command, std::string>> kCommands = {
    {Command::ToHex, "tohex"}, {Command::ToBin, "tobin"}, {Command::Check, "check"}};

TEST(Options, EachIsOneRowThatTheParserTheManualAndTheCompletionKnow) {
  // The parser: each row's forms set what it sets, for the commands that
  // take it, and are unknown to the others.
  for (const auto& [command, word] : kCommands) {
    for (const OptionRow& option : Options()) {
      SCOPED_TRACE(word + " --" + std::string(option.long_name));
      std::vector<Args> forms = {{word, "--" + std::string(option.long_name)}};
      if (option.letter) forms.push_back({word, std::string("-") + option.letter});
      for (Args args : forms) {
        const std::string given = args[1];
        if (option.value) args.push_back("V");
        args.push_back("x");
        if (!Takes(command, option)) {
          EXPECT_THROW(ParseArguments(args), UsageError) << given;
          continue;
        }
        const Request request = ParseArguments(args);
        if (option.flag) {
          EXPECT_TRUE(request.*option.flag) << given;
        } else if (option.value) {
          EXPECT_EQ(request.*option.value, "V") << given;
        } else {
          EXPECT_EQ(request.command, Command::Help) << given;
        }
      }
    }
  }

  // The manual page: an entry under Options for each row, with its letter
  // and long form, and the synopsis of each command lists what it takes.
  std::string manual = SourceText("doc/vornake.1");
  const size_t options_at = manual.find(".SS Options\n");
  ASSERT_NE(options_at, std::string::npos);
  const std::string options =
      manual.substr(options_at, manual.find("\n.SS ", options_at + 1) - options_at);
  std::set<std::pair<char, std::string>> entries, rows;
  for (size_t at = 0; (at = options.find(".TP\n", at)) != std::string::npos;) {
    at += 4;
    const std::string tag = options.substr(at, options.find('\n', at) - at);
    std::smatch long_form, letter;
    // A hyphen inside a long name is written \- too, as roff wants it.
    const std::regex long_re(R"(\\-\\-([a-z](?:[a-z-]|\\-)*))"),
        letter_re(R"((^|[^-])\\-([a-z])(?![a-z]))");
    if (!std::regex_search(tag, long_form, long_re)) continue;  // "--" alone
    const char named = std::regex_search(tag, letter, letter_re) ? letter.str(2)[0] : 0;
    entries.insert({named, std::regex_replace(long_form.str(1), std::regex(R"(\\-)"), "-")});
  }
  for (const OptionRow& option : Options())
    rows.insert({option.letter, std::string(option.long_name)});
  EXPECT_EQ(entries, rows) << "the entries under Options in doc/vornake.1";

  const size_t synopsis_at = manual.find(".SH SYNOPSIS\n");
  const std::string synopsis =
      manual.substr(synopsis_at, manual.find("\n.SH ", synopsis_at + 1) - synopsis_at);
  const std::string completion = SourceText("doc/vornake.bash-completion");
  for (const auto& [command, word] : kCommands) {
    SCOPED_TRACE(word);
    std::set<std::string> listed, taken, completed, offered = {"--"};
    const size_t from = synopsis.find(".B vornake " + word + "\n");
    ASSERT_NE(from, std::string::npos);
    const std::string lines = synopsis.substr(from, synopsis.find(".br", from) - from);
    const std::regex option_re(R"(\[ \\-(\\-[a-z](?:[a-z-]|\\-)*|[a-z]))");
    for (auto it = std::sregex_iterator(lines.begin(), lines.end(), option_re);
         it != std::sregex_iterator(); ++it) {
      std::string name = std::regex_replace((*it)[1].str(), std::regex(R"((.)\\-)"), "$1-");
      if (name.starts_with("\\-")) name = "-" + name.substr(2);
      listed.insert("-" + name);
    }
    for (const OptionRow& option : Options()) {
      if (!Takes(command, option)) continue;
      const std::string long_name = "--" + std::string(option.long_name);
      const std::string letter = option.letter ? std::string("-") + option.letter : "";
      if (option.flag || option.value) taken.insert(letter.empty() ? long_name : letter);
      offered.insert(long_name);
      if (!letter.empty()) offered.insert(letter);
      if (option.value) {
        // Its value is a file name to complete.
        EXPECT_NE(completion.find("$prev == " + long_name), std::string::npos) << long_name;
        if (!letter.empty()) {
          EXPECT_NE(completion.find("$prev == " + letter), std::string::npos) << letter;
        }
      }
    }
    EXPECT_EQ(listed, taken) << "the synopsis of doc/vornake.1";

    const std::string key = "    " + word + ") options=$'";
    const size_t at = completion.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string words = completion.substr(
        at + key.size(), completion.find('\'', at + key.size()) - at - key.size());
    for (size_t start = 0, end; start <= words.size(); start = end + 2) {
      end = words.find("\\n", start);
      if (end == std::string::npos) end = words.size();
      completed.insert(words.substr(start, end - start));
    }
    EXPECT_EQ(completed, offered) << "the options of doc/vornake.bash-completion";
  }
}

}  // namespace
}  // namespace vornake::cli
