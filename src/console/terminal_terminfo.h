#pragma once

#include "console/render.h"

namespace vornake {

/// The codes of the terminal named by TERM, from its terminfo entry; the xterm
/// forms for any capability the entry lacks, or for all when there is no entry.
/// The entry stays loaded (the cursor-address code expands through it) until
/// UnloadTerminfo.
TerminalCodes LoadTerminfoCodes();
void UnloadTerminfo();

}  // namespace vornake
