#pragma once

#include <cstdint>
#include <exception>

namespace vornake {

/// A failure that has one of the program's codes (error_code): raised by an
/// operation that cannot do its work, and caught only where a re-entry point
/// exists (the screen jobs' error trap, the command line's report of a
/// file). Its kinds add what they know: HostFailure the system's errno,
/// ChecksumOverflow the line. The command line's refusals and usage errors,
/// and a changed input, are failures of their own without a code.
class ProgramError : public std::exception {
 public:
  explicit ProgramError(int16_t code) : code_(code) {}
  int16_t code() const { return code_; }
  const char* what() const noexcept override { return "ProgramError"; }

 private:
  int16_t code_;
};

/// The codes that the program's operations raise.
namespace error_code {
inline constexpr int16_t kIllegalFunctionCall = 5;
inline constexpr int16_t kOverflow = 6;
inline constexpr int16_t kBadFileNumber = 52;
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kFileAlreadyOpen = 55;
inline constexpr int16_t kDiskFull = 61;
inline constexpr int16_t kInputPastEnd = 62;
inline constexpr int16_t kTooManyFiles = 67;
inline constexpr int16_t kDiskWriteProtect = 70;
inline constexpr int16_t kDiskNotReady = 71;
inline constexpr int16_t kDiskMediaError = 72;
}  // namespace error_code

/// Thrown by EndProgram (and a break) to unwind to main, which completes and
/// closes the open files, restores the terminal and exits with status 0.
struct ProgramEnd {
  /// True when SIGTERM or SIGHUP asked for the end: the line end and the
  /// cursor of EndProgram are then still to do.
  bool by_signal = false;
};

}  // namespace vornake
