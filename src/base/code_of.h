#pragma once

// Test support: what a call raised.

#include <cstdint>
#include <functional>

#include "base/program_error.h"

namespace vornake::testing {

/// The code of the ProgramError the action raises, 0 when it raises none.
inline int16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ProgramError& e) {
    return e.code();
  }
  return 0;
}

}  // namespace vornake::testing
