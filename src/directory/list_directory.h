#pragma once

#include "console/console.h"
#include "console/screen.h"
#include "files/drives.h"

namespace vornake {

/// Prints, at the cursor, the ordinary files that `pattern` (a drive letter as
/// typed, then ":*.*") names: 12-character entries in directory order, six to
/// a row from column 1, and leaves the cursor in column 1 of the row below.
/// Code 53 when the drive holds no ordinary file or the letter names no drive,
/// 71 when the drive is not ready; nothing is printed then.
void ListDirectory(Console& console, Drives& drives, const Text& pattern);

}  // namespace vornake
