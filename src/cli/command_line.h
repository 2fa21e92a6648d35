#pragma once

#include <string>
#include <vector>

namespace vornake::cli {

/// Exit statuses of the command line.
inline constexpr int kAllGood = 0;
inline constexpr int kChecksumDisagreed = 1;  ///< all done, some checksum wrong or missing
inline constexpr int kTrouble = 2;            ///< a usage error, or some file failed

/// Runs `vornake ARGS...` (at least one argument) without the screen: writes
/// its data and messages to standard output and error and returns the exit
/// status. Never touches the terminal's modes.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace vornake::cli
