#pragma once

#include "console/render.h"

namespace vornake {

/// False when TERM names a terminal whose terminfo entry cannot place the
/// cursor (no cup, or a hardcopy terminal such as `dumb`): the screen cannot be
/// shown there. A TERM with no entry at all counts as able (the xterm forms).
bool TerminfoCanAddressCursor();

/// The codes of the terminal named by TERM, from its terminfo entry; the xterm
/// forms for any capability the entry lacks, or for all when there is no entry.
/// Padding is left out unless the line is one that needs it. The entry stays
/// loaded (the cursor-address code expands through it) until UnloadTerminfo.
TerminalCodes LoadTerminfoCodes();
void UnloadTerminfo();

}  // namespace vornake
