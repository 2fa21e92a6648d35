#include "cli/failure_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/error_messages.h"
#include "cli/ending_signals.h"
#include "cli/verdict_line.h"
#include "convert/engine.h"
#include "host/host_error.h"
#include "host/output_target.h"

namespace vornake::cli {

namespace {

/// The system's words where a system error stands behind the failure, the
/// program's own otherwise (an overflow, say).
std::string FailureText(const ProgramError& error) {
  if (const auto* host = dynamic_cast<const HostFailure*>(&error)) {
    if (host->host_error() != 0) return std::strerror(host->host_error());
  }
  return std::string(ErrorMessage(error.code()));
}

/// The first failure to write standard output, said once at the end.
int stdout_error = 0;

/// Keeps the reason of a failed write, if it was not kept before.
void NoteStandardOutput() {
  if (stdout_error == 0 && std::ferror(stdout)) stdout_error = errno != 0 ? errno : EIO;
}

}  // namespace

void FlushStandardOutput() {
  if (std::fflush(stdout) != 0 && stdout_error == 0) stdout_error = errno != 0 ? errno : EIO;
  NoteStandardOutput();
}

void ToStandardOutput(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  NoteStandardOutput();
}

void ToStandardError(const std::string& text) {
  FlushStandardOutput();
  std::fputs(text.c_str(), stderr);
}

bool StandardOutputFailed() {
  FlushStandardOutput();
  if (stdout_error == 0) return false;
  Message("standard output", std::strerror(stdout_error));
  return true;
}

void Message(const std::string& name, const std::string& text) {
  ToStandardError("vornake: " + ShownName(name) + ": " + text + "\n");
}

void ReportFailure(std::exception_ptr failure, const std::string& input_name,
                   const std::string& output_name) {
  try {
    std::rethrow_exception(failure);
  } catch (const Refusal& refusal) {
    Message(refusal.name, refusal.what());
  } catch (const OutputRefused& refusal) {
    Message(output_name, refusal.what());
  } catch (const ChecksumOverflow& overflow) {
    // The line, so that it can be found.
    Message(input_name + ":" + std::to_string(overflow.line), FailureText(overflow));
  } catch (const ProgramError& error) {
    const auto* host = dynamic_cast<const HostFailure*>(&error);
    const bool output_side = host && host->access() != HostAccess::Reading;
    // A closed pipe found by a write on a kept thread, which takes no
    // SIGPIPE: the program ends as the main thread's write would end it.
    if (output_side && host->host_error() == EPIPE) EndByClosedPipe();
    Message(output_side ? output_name : input_name, FailureText(error));
  } catch (const std::exception& error) {
    // Out of memory, say: the file fails, the others go on.
    Message(input_name, error.what());
  }
}

}  // namespace vornake::cli
