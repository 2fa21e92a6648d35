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

}  // namespace

Request ParseArguments(const std::vector<std::string>& args) {
  Request request;
  const std::optional<Command> command = CommandNamed(args.at(0));
  if (!command) {
    if (args[0].starts_with("-")) Unexpected(args[0]);
    throw UsageError("unknown command '" + args[0] + "'");
  }
  request.command = *command;
  if (request.command == Command::Help || request.command == Command::Version) {
    if (args.size() > 1) Unexpected(args[1]);
    return request;
  }
  const std::string& name = args[0];
  const bool writes = request.command != Command::Check;
  const bool reads_listings = request.command != Command::ToHex;
  std::vector<std::string> long_names = {"help", "quiet"};
  if (writes) long_names.insert(long_names.end(), {"force", "output"});
  if (reads_listings) long_names.insert(long_names.end(), {"strict", "verbose"});
  std::sort(long_names.begin(), long_names.end());

  const auto set_output = [&](const std::string& value) {
    if (request.output) throw UsageError(name + ": -o given twice");
    request.output = value;
  };
  bool options_ended = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      request.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const size_t equals = arg.find('=');
      const std::string word = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      const std::optional<std::string> option = LongOption(name + ": ", word, long_names);
      if (!option) throw UsageError(name + ": unknown option '--" + word + "'");
      if (*option == "output") {
        if (equals != std::string::npos) {
          set_output(arg.substr(equals + 1));
        } else {
          if (i + 1 == args.size()) throw UsageError(name + ": --output needs an output name");
          set_output(args[++i]);
        }
        continue;
      }
      if (equals != std::string::npos) {
        throw UsageError(name + ": option '--" + *option + "' takes no value");
      }
      if (*option == "help") return Request{};
      if (*option == "force") request.force = true;
      if (*option == "quiet") request.quiet = true;
      if (*option == "verbose") request.verbose = true;
      if (*option == "strict") request.strict = true;
      continue;
    }
    for (size_t k = 1; k < arg.size(); ++k) {
      const char option = arg[k];
      if (option == 'h') return Request{};
      if (option == 'q') {
        request.quiet = true;
      } else if (option == 'v' && reads_listings) {
        request.verbose = true;
      } else if (option == 'f' && writes) {
        request.force = true;
      } else if (option == 'o' && writes) {
        std::string value = arg.substr(k + 1);
        if (value.empty()) {
          if (i + 1 == args.size()) throw UsageError(name + ": -o needs an output name");
          value = args[++i];
        }
        set_output(value);
        break;
      } else {
        throw UsageError(name + ": unknown option '-" + std::string(1, option) + "'");
      }
    }
  }
  if (request.inputs.empty()) {
    throw UsageError(name + ": no " + (request.command == Command::ToHex ? "FILE" : "LISTING") +
                     " given");
  }
  if (request.output && request.inputs.size() > 1) {
    throw UsageError(name + ": -o takes one input, not " + std::to_string(request.inputs.size()));
  }
  return request;
}

}  // namespace vornake::cli
