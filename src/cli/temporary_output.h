#pragma once

// The command line's temporary outputs: its ending signals remove a named
// temporary file before the process ends (see ending_signals.h).

#include "host/temporary_output.h"

namespace vornake::cli {

/// The ending signals' watch, for the command line's one temporary output at a time.
TemporaryNameWatch& EndingSignalsWatch();

}  // namespace vornake::cli
