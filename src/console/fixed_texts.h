#pragma once

#include "console/screen.h"

namespace vornake {

/// The three fixed texts built once at start-up.
struct FixedTexts {
  Text rule_line;  ///< 80 characters of code 247
  Text blanks25;   ///< 25 blanks: clears a refused answer or a status field
  Text blanks66;   ///< 66 blanks: clears a dialog row from column 13 to 78
};

inline FixedTexts BuildFixedTexts() {
  return {Text(80, static_cast<char>(247)), Text(25, ' '), Text(66, ' ')};
}

}  // namespace vornake
