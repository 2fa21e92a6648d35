#pragma once

#include "console/console.h"
#include "console/fixed_texts.h"
#include "errors/error_trap.h"
#include "files/drives.h"
#include "files/file_slots.h"

namespace vornake {

/// What every job works with; owned by the program for the whole run. Here,
/// not in jobs/, because the directory viewer beside the conversions and the
/// app above them take it too, and this is the lowest room they share.
struct JobContext {
  Console& console;
  FileSlots& slots;
  Drives& drives;
  ErrorTrap& trap;
  const FixedTexts& texts;
};

}  // namespace vornake
