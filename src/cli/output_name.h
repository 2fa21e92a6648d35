#pragma once

#include <string>

namespace vornake::cli {

/// The output a conversion writes when no -o is given: in the input's
/// folder, the input's name with its extension (what follows its last dot)
/// replaced by `extension`, or "." and `extension` added when it has none.
/// Dots at the start of a name (a hidden file) are not an extension's dot.
std::string DefaultOutputPath(const std::string& input_path, const std::string& extension);

}  // namespace vornake::cli

namespace vornake::cli {

/// A name as a message shows it: a newline as \n and a backslash as \\, so
/// that every message stays one line, and an empty name as ''.
std::string ShownName(const std::string& name);

/// check's line for a listing, "NAME: VERDICT"; a name that needed escaping
/// gets a backslash before the line, so that a reader can tell the two kinds.
std::string VerdictLine(const std::string& name, const std::string& verdict);

}  // namespace vornake::cli
