#pragma once

#include <string>

namespace vornake {

/// A text is a string of character codes 0 to 255, one byte each.
using Text = std::string;

}  // namespace vornake
