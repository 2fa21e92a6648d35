/*
 * Builds the path from text alone, without looking at the file system.
 */
#include "cli/output_name.h"

namespace vornake::cli {

std::string DefaultOutputPath(const std::string& input_path, const std::string& extension) {
  const size_t slash = input_path.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t first_not_dot = input_path.find_first_not_of('.', name_start);
  const size_t dot = input_path.rfind('.');
  // One comparison rules out folder dots and leading dots: "..hidden" has its last dot at 1,
  // before the "h" at 2.
  if (first_not_dot != std::string::npos && dot != std::string::npos && dot > first_not_dot) {
    return input_path.substr(0, dot + 1) + extension;
  }
  return input_path + "." + extension;
}

}  // namespace vornake::cli
