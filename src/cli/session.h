#pragma once

#include "cli/arguments.h"

namespace vornake::cli {

/// Does the work of a tohex, tobin or check request: each input in turn,
/// a failing one said and the others going on. Returns the exit status.
int RunSession(const Request& request);

}  // namespace vornake::cli
