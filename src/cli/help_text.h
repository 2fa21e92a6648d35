#pragma once

#include <string>

namespace vornake::cli {

/// What vornake --help prints.
std::string HelpText();

}  // namespace vornake::cli
