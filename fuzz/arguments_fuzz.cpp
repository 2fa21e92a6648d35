// The command line's parser over argument vectors cut from arbitrary bytes
// (NUL ends an argument). A usage error is the only failure; a request keeps
// the rules of the grammar: -o with one input only, "--" ends the options,
// "-" is a name, and bundled options mean what they mean apart. Long options
// come in the seeds; "--output" takes the next argument as -o does. A usage
// error's message shows what was typed escaped: nothing in it drives a terminal.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/escaped_name.h"
#include "cli/arguments.h"
#include "fuzz_check.h"

namespace vornake::fuzz {
namespace {

using cli::Command;
using cli::Request;

bool operator==(const Request& a, const Request& b) {
  for (const cli::OptionRow& option : cli::Options()) {
    if (option.flag && a.*option.flag != b.*option.flag) return false;
    if (option.value && a.*option.value != b.*option.value) return false;
  }
  return a.command == b.command && a.inputs == b.inputs;
}

/// Whether the request has any option set; given `command`, any that it does not take.
bool AnyOptionSet(const Request& request, std::optional<Command> command = std::nullopt) {
  for (const cli::OptionRow& option : cli::Options()) {
    if (command && cli::Takes(*command, option)) continue;
    if ((option.flag && request.*option.flag) || (option.value && request.*option.value)) {
      return true;
    }
  }
  return false;
}

/// The request, or none at a usage error; any other failure escapes.
std::optional<Request> Parse(const std::vector<std::string>& args) {
  try {
    return cli::ParseArguments(args);
  } catch (const cli::UsageError& e) {
    Check(e.what()[0] != '\0', "a usage error without a message");
    // Backslashes aside (the escapes' own), the message is shown as it is.
    std::string message = e.what();
    std::erase(message, '\\');
    Check(!NameNeedsEscape(message), "a usage error shows a control or a byte not UTF-8");
    return std::nullopt;
  }
}

/// "--output" or a prefix of it, without a value: the next argument is its value.
bool LongOutputAlone(const std::string& arg) {
  return arg.size() > 2 && arg.starts_with("--") && arg.find('=') == std::string::npos &&
         std::string_view("output").starts_with(std::string_view(arg).substr(2));
}

/// The same arguments with every bundle of options before "--" taken apart:
/// "-fqoOUT" becomes "-f" "-q" "-o" "OUT". Values of -o are left whole.
std::vector<std::string> Unbundled(const std::vector<std::string>& args) {
  std::vector<std::string> apart = {args[0]};
  bool ended = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A '-' inside a bundle stays there: apart it would make a "-" or "--".
    const bool dash_inside = arg.find('-', 1) < arg.find('o');
    if (ended || arg == "-" || arg.size() < 2 || arg[0] != '-' || arg[1] == '-' || dash_inside) {
      if (!ended && arg == "--") ended = true;
      apart.push_back(arg);
      if (!ended && LongOutputAlone(arg) && i + 1 < args.size()) apart.push_back(args[++i]);
      continue;
    }
    for (size_t k = 1; k < arg.size(); ++k) {
      apart.push_back(std::string("-") + arg[k]);
      if (arg[k] != 'o') continue;
      if (k + 1 < arg.size()) {
        apart.push_back(arg.substr(k + 1));
      } else if (i + 1 < args.size()) {
        apart.push_back(args[++i]);  // the value, whatever it looks like
      }
      break;
    }
  }
  return apart;
}

/// Where the options end: the index of the first "--" that is no value of -o.
std::optional<size_t> OptionsEnd(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return i;
    if (LongOutputAlone(arg)) ++i;  // its value
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') continue;
    const size_t o = arg.find('o');
    if (o == arg.size() - 1) ++i;  // "-o" or "-fo": the next argument is its value
  }
  return std::nullopt;
}

void CheckRequest(const std::vector<std::string>& args, const Request& request) {
  const bool job = request.command == Command::ToHex || request.command == Command::ToBin ||
                   request.command == Command::Check;
  if (!job) {
    Check(request.inputs.empty() && !AnyOptionSet(request), "help or version carries job options");
    return;
  }
  Check(!request.inputs.empty(), "a job without an input");
  Check(!request.output || request.inputs.size() == 1, "-o with more than one input");
  Check(!AnyOptionSet(request, request.command), "a command took an option it does not take");
  // Every argument after the end of the options is an input, as it stands.
  if (const std::optional<size_t> end = OptionsEnd(args)) {
    const size_t after = args.size() - *end - 1;
    Check(request.inputs.size() >= after, "arguments after -- are not all inputs");
    Check(std::equal(args.begin() + static_cast<ptrdiff_t>(*end) + 1, args.end(),
                     request.inputs.end() - static_cast<ptrdiff_t>(after)),
          "arguments after -- were not taken as names");
  }
  // "-" is a name wherever it stands (unless it is the value of -o).
  size_t dashes = 0;
  for (const std::string& input : request.inputs) dashes += input == "-";
  size_t dash_args = 0;
  for (size_t i = 1; i < args.size(); ++i) dash_args += args[i] == "-";
  Check(dashes + (request.output == "-" ? 1 : 0) >= dash_args,
        "a lone '-' was not taken as a name");
}

}  // namespace
}  // namespace vornake::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornake::fuzz;
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  const std::optional<vornake::cli::Request> request = Parse(args);
  if (request) CheckRequest(args, *request);
  // Taking the bundles apart changes nothing, a usage error included.
  const std::optional<vornake::cli::Request> apart = Parse(Unbundled(args));
  Check(request.has_value() == apart.has_value() && (!request || *request == *apart),
        "bundled options mean other than apart");
  // Once parsed, the parse is the same again (nothing kept between calls).
  const std::optional<vornake::cli::Request> again = Parse(args);
  Check(request.has_value() == again.has_value() && (!request || *request == *again),
        "the same arguments parsed twice differ");
  return 0;
}
