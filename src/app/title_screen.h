#pragma once

#include <cstdint>

#include "errors/job_context.h"

namespace vornake {

/// Clears the screen, draws the title and the menu, and reads answers until
/// one is a valid choice (1 to 4). A refused answer costs a Beep.
int16_t ShowTitleScreen(JobContext& context);

/// Clears the screen, prints the sign-off and ends the program.
[[noreturn]] void ShowExitScreen(JobContext& context);

/// The one-line sign-off of the exit screen.
inline constexpr const char* kSignOff = "THANK YOU FOR USING VORNAKE";

}  // namespace vornake
