#include "cli/arguments.h"

namespace vornake::cli {

namespace {

std::optional<Command> CommandNamed(const std::string& word) {
  if (word == "tohex") return Command::ToHex;
  if (word == "tobin") return Command::ToBin;
  if (word == "check") return Command::Check;
  if (word == "--help" || word == "-h") return Command::Help;
  if (word == "--version") return Command::Version;
  return std::nullopt;
}

[[noreturn]] void Unexpected(const std::string& arg) {
  throw UsageError("unexpected argument '" + arg + "'");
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
    if (arg == "--help") {
      request = Request{};
      return request;
    }
    if (arg.starts_with("--")) throw UsageError(name + ": unknown option '" + arg + "'");
    for (size_t k = 1; k < arg.size(); ++k) {
      const char option = arg[k];
      if (option == 'q') {
        request.quiet = true;
      } else if (option == 'f' && writes) {
        request.force = true;
      } else if (option == 'o' && writes) {
        std::string value = arg.substr(k + 1);
        if (value.empty()) {
          if (i + 1 == args.size()) throw UsageError(name + ": -o needs an output name");
          value = args[++i];
        }
        if (request.output) throw UsageError(name + ": -o given twice");
        request.output = value;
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
