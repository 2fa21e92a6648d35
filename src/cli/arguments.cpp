/*
 * Turns the words after the program's name into a Request or throws a UsageError with the text to
 * show. The first word selects the command; help and version are settled at once, while the other
 * commands hand the full list to a parser that walks it from left to right. Which options exist
 * depends on the command, so the same word can be valid for one and unknown for another. Rules
 * about the request as a whole are checked after the walk, because options may follow names.
 */
#include "cli/arguments.h"

#include <algorithm>

namespace vornake::cli {

namespace {

[[noreturn]] void Unexpected(const std::string& arg) {
  throw UsageError("unexpected argument '" + arg + "'");
}

/// The long option that `word` (without its leading "--" and any "=value")
/// names among `names`: itself, or the one name it is a prefix of.
std::optional<std::string> LongOption(const std::string& context, const std::string& word,
                                      const std::vector<std::string>& names) {
  // An exact match wins at once, even if it is also a prefix of another name. In the lists used
  // here no two names share a first letter, so "--f" is enough for "force"; adding a name such as
  // "format" would make "--fo" ambiguous.
  std::vector<std::string> matches;
  for (const std::string& name : names) {
    if (name == word) return name;
    if (!word.empty() && name.starts_with(word)) matches.push_back(name);
  }
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) return std::nullopt;
  std::string text = context + "option '--" + word + "' is ambiguous; possibilities:";
  for (const std::string& m : matches) text += " '--" + m + "'";
  throw UsageError(text);
}

std::optional<Command> CommandNamed(const std::string& word) {
  if (word == "tohex") return Command::ToHex;
  if (word == "tobin") return Command::ToBin;
  if (word == "check") return Command::Check;
  if (word == "-h") return Command::Help;
  if (word.starts_with("--")) {
    const auto option = LongOption("", word.substr(2), {"help", "version"});
    if (option == "help") return Command::Help;
    if (option == "version") return Command::Version;
  }
  return std::nullopt;
}

/// The options and names after a command, one argument at a time.
class Parser {
 public:
  // The arguments are held by reference, so they must outlive the parser, and there must be at
  // least one.
  Parser(const std::vector<std::string>& args, Command command)
      : args_(args),
        name_(args[0]),
        writes_(command != Command::Check),
        reads_listings_(command != Command::ToHex) {
    request_.command = command;
    long_names_ = {"help", "quiet"};
    if (writes_) long_names_.insert(long_names_.end(), {"force", "output"});
    if (reads_listings_) long_names_.insert(long_names_.end(), {"strict", "verbose"});
    // Sorting puts the possibilities of an ambiguity message in alphabetical order.
    std::sort(long_names_.begin(), long_names_.end());
  }

  Request Parse() {
    bool options_ended = false;
    // The index is a member because Value moves it on when an option takes the next argument as
    // its value.
    for (i_ = 1; i_ < args_.size(); ++i_) {
      const std::string& arg = args_[i_];
      if (options_ended || arg == "-" || !arg.starts_with("-")) {
        request_.inputs.push_back(arg);
      } else if (arg == "--") {
        options_ended = true;
      } else if (arg.starts_with("--") ? !Long(arg) : !Bundle(arg)) {
        // A default Request asks for help. Whatever was gathered is dropped and the checks below
        // are skipped, but an error further left has already been thrown.
        return Request{};  // the help
      }
    }
    if (request_.inputs.empty()) {
      throw UsageError(name_ + ": no " + (request_.command == Command::ToHex ? "FILE" : "LISTING") +
                       " given");
    }
    if (request_.output && request_.inputs.size() > 1) {
      throw UsageError(name_ + ": -o takes one input, not " +
                       std::to_string(request_.inputs.size()));
    }
    return request_;
  }

 private:
  /// A long option; false for --help.
  bool Long(const std::string& arg) {
    const size_t equals = arg.find('=');
    // Without '=' the count is npos and the rest is taken; in "--output=o" the '=' is at 8, so the
    // count is 6 and the word is "output".
    const std::string word = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
    const std::optional<std::string> option = LongOption(name_ + ": ", word, long_names_);
    if (!option) throw UsageError(name_ + ": unknown option '--" + word + "'");
    if (*option == "output") {
      if (equals != std::string::npos) {
        // "--output=" stores an empty name, which still counts as given.
        SetOutput(arg.substr(equals + 1));
      } else {
        SetOutput(Value("--output"));
      }
      return true;
    }
    if (equals != std::string::npos) {
      throw UsageError(name_ + ": option '--" + *option + "' takes no value");
    }
    // This comes after the value check, so "--help=x" is an error and not a request for help.
    if (*option == "help") return false;
    if (*option == "force") request_.force = true;
    if (*option == "quiet") request_.quiet = true;
    if (*option == "verbose") request_.verbose = true;
    if (*option == "strict") request_.strict = true;
    return true;
  }

  /// Short options, bundled or alone; false for -h.
  bool Bundle(const std::string& arg) {
    for (size_t k = 1; k < arg.size(); ++k) {
      const char option = arg[k];
      if (option == 'h') return false;
      if (option == 'q') {
        request_.quiet = true;
      } else if (option == 'v' && reads_listings_) {
        request_.verbose = true;
      } else if (option == 'f' && writes_) {
        request_.force = true;
      } else if (option == 'o' && writes_) {
        // The rest of the bundle is the value, whatever letters it has: "-qoout" sets quiet and
        // the output "out". Only when nothing is left is the next argument used.
        const std::string value = arg.substr(k + 1);
        SetOutput(value.empty() ? Value("-o") : value);
        return true;
      } else {
        throw UsageError(name_ + ": unknown option '-" + std::string(1, option) + "'");
      }
    }
    return true;
  }

  /// The argument after the current one, the value of `option`.
  const std::string& Value(const std::string& option) {
    if (i_ + 1 == args_.size()) throw UsageError(name_ + ": " + option + " needs an output name");
    // Advancing the index keeps the main loop from reading the value again as a name or option.
    // The value is taken as it stands, so "-o -" works.
    return args_[++i_];
  }

  void SetOutput(const std::string& value) {
    if (request_.output) throw UsageError(name_ + ": -o given twice");
    request_.output = value;
  }

  const std::vector<std::string>& args_;
  const std::string& name_;
  const bool writes_, reads_listings_;
  std::vector<std::string> long_names_;
  Request request_;
  size_t i_ = 1;
};

}  // namespace

Request ParseArguments(const std::vector<std::string>& args) {
  // An empty list makes at() throw std::out_of_range, not a UsageError.
  const std::optional<Command> command = CommandNamed(args.at(0));
  if (!command) {
    if (args[0].starts_with("-")) Unexpected(args[0]);
    throw UsageError("unknown command '" + args[0] + "'");
  }
  if (*command == Command::Help || *command == Command::Version) {
    if (args.size() > 1) Unexpected(args[1]);
    Request request;
    request.command = *command;
    return request;
  }
  return Parser(args, *command).Parse();
}

}  // namespace vornake::cli
