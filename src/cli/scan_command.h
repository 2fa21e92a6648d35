#pragma once

#include <string>
#include <vector>

namespace vornake::cli {

/// `vornake scan ARGS...` (`args` from "scan" on): runs vornake-scan, found
/// beside the running program or on PATH, in this process's place; returns
/// only when it is not installed (status 2, said on standard error).
int RunScanner(const std::vector<std::string>& args);

}  // namespace vornake::cli
