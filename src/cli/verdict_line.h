#pragma once

#include <string>

namespace vornake::cli {

/// A name as a message shows it: a newline as \n and a backslash as \\, so
/// that every message stays one line, and an empty name as ''.
std::string ShownName(const std::string& name);

/// check's line for a listing, "NAME: VERDICT"; a name that needed escaping
/// gets a backslash before the line, so that a reader can tell the two kinds.
std::string VerdictLine(const std::string& name, const std::string& verdict);

}  // namespace vornake::cli
