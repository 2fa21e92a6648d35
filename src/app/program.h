#pragma once

#include "console/console.h"
#include "files/file_slots.h"

namespace vornake {

/// The main loop: title screen, menu, one job, and again. Failures that no
/// inner site takes are handled here (site Other) and the loop goes on.
/// Returns only through ProgramEnd.
[[noreturn]] void RunProgram(Console& console, Drives& drives, FileSlots& slots);

}  // namespace vornake
