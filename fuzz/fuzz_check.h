#pragma once

// What every fuzz target shares: a check that stops the run with a message, in
// every build type (assert would vanish under NDEBUG), and the input as a text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/program_error.h"

namespace vornake::fuzz {

/// Stops the run when an invariant does not hold; libFuzzer keeps the input.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// Runs `call`; a ProgramError is allowed only with code `allowed` (then true).
/// Any other failure escapes, and libFuzzer reports it as a crash.
template <typename Call>
bool FailsOnlyWith(int16_t allowed, Call&& call) {
  try {
    call();
  } catch (const ProgramError& e) {
    if (e.code() != allowed) {
      std::fprintf(stderr, "unexpected ProgramError %d (only %d is allowed)\n", e.code(), allowed);
      std::abort();
    }
    return true;
  }
  return false;
}

}  // namespace vornake::fuzz
