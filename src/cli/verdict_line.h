#pragma once

#include <string>

namespace vornake::cli {

/// A name as a message and the progress line show it: escaped (see
/// base/escaped_name.h), so that it cannot drive the terminal and every
/// message stays one line, and an empty name as ''.
std::string ShownName(const std::string& name);

/// check's line for a listing, "NAME: VERDICT"; a name that needed escaping
/// gets a backslash before the line, so that a reader can tell the two kinds.
std::string VerdictLine(const std::string& name, const std::string& verdict);

}  // namespace vornake::cli
