#pragma once

// How the command line says what went wrong with a file: one line each,
// "vornake: NAME: TEXT", in the system's words where a system error stands
// behind it and in the program's own otherwise.

#include <exception>
#include <stdexcept>
#include <string>

namespace vornake::cli {

/// Says `text` of `name` on standard error, the name shown escaped.
void Message(const std::string& name, const std::string& text);

/// Writes to standard output, keeping the reason of a write that failed on
/// the way (stdio writes out a full buffer by itself).
void ToStandardOutput(const std::string& text);
/// Writes to standard error, standard output flushed first, so that the two
/// sent to one file (`> log 2>&1`) keep the order they were said in.
void ToStandardError(const std::string& text);
/// Before writing to standard error by other means.
void FlushStandardOutput();
/// Flushes standard output and says whether writing it ever failed, saying
/// so once: a write that failed on the way leaves fflush nothing to fail on.
bool StandardOutputFailed();

/// A file that is refused before anything is written.
class Refusal : public std::runtime_error {
 public:
  Refusal(std::string name, const std::string& text)
      : std::runtime_error(text), name(std::move(name)) {}
  std::string name;
};

/// The texts of refusals that more than one step makes.
inline constexpr const char* kIsTheInput = "is the input itself";
inline constexpr const char* kExists = "exists; use -f to replace it";
inline constexpr const char* kNeedsOutput = "not a regular file; name its output with -o";

/// Says why a file failed: a refusal by its own name, a failure to read by
/// the input's, one to write by the output's (a closed pipe ends the
/// program as SIGPIPE would).
void ReportFailure(std::exception_ptr failure, const std::string& input_name,
                   const std::string& output_name);

}  // namespace vornake::cli
