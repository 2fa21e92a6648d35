#pragma once

// The command line's temporary output: its ending signals remove a named
// temporary file before the process ends (see ending_signals.h).

#include "host/temporary_output.h"

namespace vornake::cli {

class TemporaryOutput : public vornake::TemporaryOutput {
 public:
  TemporaryOutput();
};

}  // namespace vornake::cli
