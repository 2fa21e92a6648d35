#pragma once

#include <string>

namespace vornake::cli {

/// The output a conversion writes when no -o is given: in the input's
/// folder, the input's name with its extension (what follows its last dot)
/// replaced by `extension`, or "." and `extension` added when it has none.
/// Dots at the start of a name (a hidden file) are not an extension's dot.
std::string DefaultOutputPath(const std::string& input_path, const std::string& extension);

}  // namespace vornake::cli
