/*
 * Formats names for messages and for check's lines, with the escaping left to base/escaped_name.h.
 */
#include "cli/verdict_line.h"

#include "base/escaped_name.h"

namespace vornake::cli {

std::string ShownName(const std::string& name) {
  if (name.empty()) return "''";
  return EscapedName(name);
}

std::string VerdictLine(const std::string& name, const std::string& verdict) {
  std::string line = NameNeedsEscape(name) ? "\\" : "";
  // An empty name is not turned into '' here.
  line += EscapedName(name);
  line += ": ";
  line += verdict;
  line += '\n';
  return line;
}

}  // namespace vornake::cli
