#pragma once

// The command line's grammar:
//
//   vornake tohex [-f] [-q] [-o OUT] FILE...
//   vornake tobin [-f] [-q] [-v] [--strict] [-o OUT] LISTING...
//   vornake check [-q] [-v] [--strict] LISTING...
//   vornake --help | --version
//
// Short options may be bundled (-fq, -oOUT) and may stand among the names;
// each has a long form (--force, --quiet, --verbose, --output=OUT or
// --output OUT), which may be shortened to any prefix that names one option;
// --strict has the long form only.
// "--" ends the options, and "-" is a name (standard input, or with -o
// standard output). -h or --help anywhere asks for the help.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornake::cli {

enum class Command { Help, Version, ToHex, ToBin, Check };

struct Request {
  Command command = Command::Help;
  bool force = false;                 ///< -f: an existing output may be replaced
  bool quiet = false;                 ///< -q
  bool verbose = false;               ///< -v, --verbose: what the reader found (check, tobin)
  bool strict = false;                ///< --strict: a finding fails the listing (check, tobin)
  std::optional<std::string> output;  ///< -o
  std::vector<std::string> inputs;
};

/// A command line that cannot be carried out; nothing has been done.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The request of the arguments after the program's name (at least one).
Request ParseArguments(const std::vector<std::string>& args);

}  // namespace vornake::cli
