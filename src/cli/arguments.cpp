#include "cli/arguments.h"

#include <algorithm>
#include <string>

#include "base/escaped_name.h"

namespace vornake::cli {

namespace {

constexpr unsigned kWriters = kToHexBit | kToBinBit;
constexpr unsigned kListingReaders = kToBinBit | kCheckBit;
constexpr unsigned kEveryCommand = kToHexBit | kToBinBit | kCheckBit;

constexpr OptionRow kOptions[] = {
    {.long_name = "output",
     .letter = 'o',
     .commands = kWriters,
     .help = "write to OUT (only with one input); -o - is standard output",
     .value = &Request::output,
     .value_name = "OUT",
     .value_needed = "an output name"},
    {.long_name = "force",
     .letter = 'f',
     .commands = kWriters,
     .help = "replace an existing output (never the input itself);\n"
             "tobin: write binary data also to a terminal",
     .flag = &Request::force},
    {.long_name = "quiet",
     .letter = 'q',
     .commands = kEveryCommand,
     .help = "no progress line; check prints only the lines that are\n"
             "not CORRECT",
     .flag = &Request::quiet},
    {.long_name = "verbose",
     .letter = 'v',
     .commands = kListingReaders,
     .help = "check, tobin: after each verdict, what the reader found (a\n"
             "letter for a digit, a blank that shifts the pairs, a line\n"
             "too short or typed twice...) as NAME:LINE:COLUMN: text,\n"
             "and where the checksum disagrees, the edits that mend it\n"
             "(without -v, a listing with findings gets one WARNING line)",
     .flag = &Request::verbose},
    {.long_name = "strict",
     .commands = kListingReaders,
     .help = "check, tobin: a listing with a finding fails (status 1);\n"
             "tobin gives no file for a listing that fails",
     .flag = &Request::strict},
    {.long_name = "line-sums",
     .commands = kToHexBit,
     .help = "tohex: after every 8 data lines a comment line of their\n"
             "sums (;sums and a 4-digit sum a line), which check and\n"
             "tobin hold each line to, and -v mends by",
     .flag = &Request::line_sums},
    {.long_name = "help", .letter = 'h', .commands = kEveryCommand, .help = "this help"},
};

unsigned BitOf(Command command) {
  switch (command) {
    case Command::ToHex:
      return kToHexBit;
    case Command::ToBin:
      return kToBinBit;
    case Command::Check:
      return kCheckBit;
    case Command::Help:
    case Command::Version:
      break;
  }
  return 0;
}

/// An argument in a message, between quotes and escaped: a name given by a
/// glob may hold anything, and must not drive the terminal it is shown on.
std::string Quoted(const std::string& arg) {
  // Built by appending: "'" + ... trips GCC 12's restrict warning at -O3 (a
  // false alarm), which stops the Release build of make bench.
  std::string quoted = "'";
  quoted += EscapedName(arg);
  quoted += '\'';
  return quoted;
}

[[noreturn]] void Unexpected(const std::string& arg) {
  throw UsageError("unexpected argument " + Quoted(arg));
}

/// The long option that `word` (without its leading "--" and any "=value")
/// names among `names`: itself, or the one name it is a prefix of.
std::optional<std::string> LongOption(const std::string& context, const std::string& word,
                                      const std::vector<std::string>& names) {
  std::vector<std::string> matches;
  for (const std::string& name : names) {
    if (name == word) return name;
    if (!word.empty() && name.starts_with(word)) matches.push_back(name);
  }
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) return std::nullopt;
  std::string text = context + "option " + Quoted("--" + word) + " is ambiguous; possibilities:";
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
  Parser(const std::vector<std::string>& args, Command command)
      : args_(args), name_(args[0]), command_(command) {
    request_.command = command;
    for (const OptionRow& option : Options()) {
      if (Takes(command, option)) long_names_.emplace_back(option.long_name);
    }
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
    const std::string word = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
    const std::optional<std::string> name = LongOption(name_ + ": ", word, long_names_);
    if (!name) throw UsageError(name_ + ": unknown option " + Quoted("--" + word));
    const OptionRow& option = *std::ranges::find(Options(), *name, &OptionRow::long_name);
    if (option.value) {
      Give(option, "--" + *name,
           equals != std::string::npos ? arg.substr(equals + 1) : Value(option, "--" + *name));
      return true;
    }
    if (equals != std::string::npos) {
      throw UsageError(name_ + ": option '--" + *name + "' takes no value");
    }
    return Apply(option);
  }

  /// Short options, bundled or alone; false for -h.
  bool Bundle(const std::string& arg) {
    for (size_t k = 1; k < arg.size(); ++k) {
      const char letter = arg[k];
      const auto option = std::ranges::find_if(
          Options(), [&](const OptionRow& o) { return o.letter == letter && Takes(command_, o); });
      if (option == Options().end()) {
        throw UsageError(name_ + ": unknown option " + Quoted(std::string{'-', letter}));
      }
      if (option->value) {
        const std::string value = arg.substr(k + 1);
        const std::string given = std::string("-") + letter;
        Give(*option, given, value.empty() ? Value(*option, given) : value);
        return true;
      }
      if (!Apply(*option)) return false;
    }
    return true;
  }

  /// An option without a value; false for the help.
  bool Apply(const OptionRow& option) {
    if (!option.flag) return false;
    request_.*option.flag = true;
    return true;
  }

  /// The argument after the current one, the value of `option` as it was given.
  const std::string& Value(const OptionRow& option, const std::string& given) {
    if (i_ + 1 == args_.size()) {
      throw UsageError(name_ + ": " + given + " needs " + std::string(option.value_needed));
    }
    return args_[++i_];
  }

  /// The value of `option`, given as `spelled`. An empty one would be found
  /// out only once the work is done.
  void Give(const OptionRow& option, const std::string& spelled, const std::string& value) {
    std::optional<std::string>& given = request_.*option.value;
    if (given) {
      const std::string shown =
          option.letter ? std::string("-") + option.letter : "--" + std::string(option.long_name);
      throw UsageError(name_ + ": " + shown + " given twice");
    }
    if (value.empty()) {
      throw UsageError(name_ + ": " + spelled + " needs " + std::string(option.value_needed) +
                       ", not ''");
    }
    given = value;
  }

  const std::vector<std::string>& args_;
  const std::string& name_;
  const Command command_;
  std::vector<std::string> long_names_;
  Request request_;
  size_t i_ = 1;
};

}  // namespace

std::span<const OptionRow> Options() {
  return kOptions;
}

bool Takes(Command command, const OptionRow& option) {
  return (option.commands & BitOf(command)) != 0;
}

Request ParseArguments(const std::vector<std::string>& args) {
  const std::optional<Command> command = CommandNamed(args.at(0));
  if (!command) {
    if (args[0].starts_with("-")) Unexpected(args[0]);
    throw UsageError("unknown command " + Quoted(args[0]));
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
