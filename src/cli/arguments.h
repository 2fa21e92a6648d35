#pragma once

// The command line's grammar:
//
//   vornake tohex|tobin|check [OPTION]... NAME...
//   vornake --help | --version
//
// The options are the rows of Options(), each taken by the commands it
// names. Short options may be bundled (-fq, -oOUT) and may stand among the
// names; every option has a long form (--output=OUT or --output OUT), which
// may be shortened to any prefix that names one option, and some have no
// letter. "--" ends the options, and "-" is a name (standard input, or with
// -o standard output). -h or --help anywhere asks for the help.

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornake::cli {

enum class Command { Help, Version, ToHex, ToBin, Check };

struct Request {
  Command command = Command::Help;
  bool force = false;                 ///< -f: an existing output may be replaced
  bool quiet = false;                 ///< -q
  bool verbose = false;               ///< -v, --verbose: what the reader found (check, tobin)
  bool strict = false;                ///< --strict: a finding fails the listing (check, tobin)
  bool line_sums = false;             ///< --line-sums: a sums line every 8 data lines (tohex)
  std::optional<std::string> output;  ///< -o
  std::vector<std::string> inputs;
};

/// The commands that take an option, as bits.
enum CommandBits : unsigned { kToHexBit = 1, kToBinBit = 2, kCheckBit = 4 };

/// One option of the commands that work on files: the parser reads it, the
/// help prints it, and the manual page and the completion are held to it.
struct OptionRow {
  std::string_view long_name;  ///< after "--"; any prefix that names it alone will do
  char letter = 0;             ///< after "-", bundled or alone; 0 for a long form only
  unsigned commands = 0;       ///< the CommandBits of the commands that take it
  std::string_view help;       ///< its lines in the help, '\n' between them
  /// What it does: sets a flag, or gives a value (once; the value's name in
  /// the help, and what a missing one is called); with neither, it asks for
  /// the help.
  bool Request::*flag = nullptr;
  std::optional<std::string> Request::*value = nullptr;
  std::string_view value_name = {}, value_needed = {};
};

/// Every option, in the order the help gives them.
std::span<const OptionRow> Options();
/// Whether `command` takes `option`.
bool Takes(Command command, const OptionRow& option);

/// A command line that cannot be carried out; nothing has been done.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The request of the arguments after the program's name (at least one).
Request ParseArguments(const std::vector<std::string>& args);

}  // namespace vornake::cli
