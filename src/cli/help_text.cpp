#include "cli/help_text.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "cli/arguments.h"

namespace vornake::cli {

namespace {

/// The help around its options: {COMMAND} stands for the options that
/// COMMAND takes.
constexpr const char* kUsage =
    "Usage: vornake                                  the interactive program\n"
    "       vornake tohex {tohex} FILE...\n"
    "                                                each file to its hex listing\n"
    "       vornake tobin {tobin} LISTING...\n"
    "                                                each listing to its file\n"
    "       vornake check {check} LISTING...\n"
    "                                                check each listing\n"
    "       vornake scan ARG...                      printed pages to a listing\n"
    "                                                (vornake-scan, where installed)\n"
    "       vornake -h | --help | --version\n"
    "\n"
    "Without arguments, an 80x25 text-mode program (in a terminal of at least 80\n"
    "columns by 25 rows) that turns files into hex listings and back and lists\n"
    "the files of drives A to F.\n"
    "\n"
    "A hex listing gives every byte as two hex digits, 32 bytes a line, and ends\n"
    "with a checksum line (the sum of the bytes modulo 2048). tohex and tobin\n"
    "write exactly what the interactive jobs write.\n"
    "\n";

/// The help after its options.
constexpr const char* kAfterOptions =
    "  --                the arguments after it are names, also those that begin\n"
    "                    with -\n"
    "Long options may be shortened to any prefix that names one of them.\n"
    "\n"
    "A name - is standard input; its output goes to standard output unless -o is\n"
    "given. Otherwise the output is the input's name with its extension replaced\n"
    "by HEX (tohex), or by EXE when the listing's first line begins with 4D5A and\n"
    "COM otherwise (tobin), in the input's folder; an input that is not a regular\n"
    "file (a device, a pipe) needs -o. A regular output is written to a temporary\n"
    "file beside it and given its name when complete; a device, FIFO or socket\n"
    "(such as /dev/stdout) is written into directly. Two inputs never write one\n"
    "output.\n"
    "\n"
    "check prints NAME: CHECKSUM CORRECT, NAME: CHECKSUM INCORRECT (listing X,\n"
    "bytes Y) or NAME: NO CHECKSUM LINE for each listing; tobin prints the same\n"
    "line on standard error when the checksum does not agree, and its -v\n"
    "findings there too. A name holding a control character or a backslash is\n"
    "shown escaped (\\n, \\t, \\x1b, \\\\...), a verdict line led by a \\. A\n"
    "listing's lines may end in CR LF, CR or LF.\n"
    "\n"
    "An input that changes while it is read fails (\"changed while being read\"),\n"
    "and tobin refuses an empty listing.\n"
    "\n"
    "Exit status: 0 all done and every checksum agreed; 1 all done but some\n"
    "listing's checksum disagreed or was missing, or a line disagreed with its\n"
    "sum (or, with --strict, it had a finding); 2 a usage error or a file that\n"
    "failed. See vornake(1).\n";

/// Where an option's help begins, after its names.
constexpr size_t kHelpColumn = 20;

/// The options `command` takes, as its usage line gives them: those with no
/// value first, the help not among them.
std::string Synopsis(Command command) {
  std::string flags, values;
  for (const OptionRow& option : Options()) {
    if (!Takes(command, option) || (!option.flag && !option.value)) continue;
    std::string& to = option.value ? values : flags;
    to.append(" [-");
    if (option.letter) {
      to.push_back(option.letter);
    } else {
      to.append("-").append(option.long_name);
    }
    if (option.value) to.append(" ").append(option.value_name);
    to.append("]");
  }
  return (flags + values).substr(1);
}

/// An option's lines: its names, then its help, every line after the first
/// indented to the help's column.
std::string OptionLines(const OptionRow& option) {
  std::string lines = "  ";
  if (option.letter) lines.append("-").append(1, option.letter).append(", ");
  lines.append("--").append(option.long_name);
  if (option.value) lines.append("=").append(option.value_name);
  lines.resize(std::max(lines.size() + 2, kHelpColumn), ' ');
  for (const char c : option.help) {
    lines += c;
    if (c == '\n') lines.append(kHelpColumn, ' ');
  }
  return lines + "\n";
}

}  // namespace

std::string HelpText() {
  std::string text = kUsage;
  for (const auto& [command, key] : {std::pair{Command::ToHex, "{tohex}"},
                                     {Command::ToBin, "{tobin}"},
                                     {Command::Check, "{check}"}}) {
    text.replace(text.find(key), std::string_view(key).size(), Synopsis(command));
  }
  text += "Options:\n";
  for (const OptionRow& option : Options()) text += OptionLines(option);
  return text + kAfterOptions;
}

}  // namespace vornake::cli
