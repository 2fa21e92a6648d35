#include "cli/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/ending_signals.h"
#include "cli/failure_report.h"
#include "cli/help_text.h"
#include "cli/output_plan.h"
#include "cli/scan_command.h"
#include "cli/session.h"

#ifndef VORNAKE_VERSION
#define VORNAKE_VERSION "unknown"
#endif

namespace vornake::cli {

namespace {

/// Pipes of the kernel's default 64 KiB make a filter wake up for every
/// 64 KiB; with room for a whole read or write buffer the work goes in large
/// pieces. A pipe that cannot grow (a limit, not a pipe) is left as it is.
void WidenPipe(int fd) {
  struct stat st;
  constexpr int kPipeSize = 1 << 20;
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
}

/// A standard descriptor that is closed would be taken by the first file
/// opened, which would then get the messages or the output. It gets
/// /dev/null open the wrong way instead, so that using it fails (EBADF).
void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

/// Prints the help or the version; a failure to write it is said.
int PrintText(const std::string& text) {
  ToStandardOutput(text);
  return StandardOutputFailed() ? kTrouble : kAllGood;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
  HoldStandardDescriptors();
  if (args.front() == "scan") return RunScanner(args);
  Request request;
  try {
    request = ParseArguments(args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "vornake: %s (see vornake --help)\n", error.what());
    return kTrouble;
  }
  switch (request.command) {
    case Command::Help:
      return PrintText(HelpText());
    case Command::Version:
      return PrintText(std::string("vornake ") + VORNAKE_VERSION + "\n");
    case Command::ToHex:
    case Command::ToBin:
    case Command::Check:
      break;
  }
  try {
    RefuseSharedOutputs(request);
  } catch (const Refusal& refusal) {
    Message(refusal.name, refusal.what());
    return kTrouble;
  }
  const bool writes = request.command != Command::Check;
  PrepareSignals(writes);
  // Only a pipe that carries the work is widened.
  const bool reads_stdin = std::ranges::find(request.inputs, "-") != request.inputs.end();
  if (reads_stdin) WidenPipe(0);
  if (writes && (request.output ? *request.output == "-" : reads_stdin)) WidenPipe(1);
  return RunSession(request);
}

}  // namespace vornake::cli
