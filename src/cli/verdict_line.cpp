#include "cli/verdict_line.h"

#include "base/escaped_name.h"

namespace vornake::cli {

std::string ShownName(const std::string& name) {
  if (name.empty()) return "''";
  return EscapedName(name);
}

std::string VerdictLine(const std::string& name, const std::string& verdict) {
  return (NameNeedsEscape(name) ? "\\" : "") + EscapedName(name) + ": " + verdict + "\n";
}

}  // namespace vornake::cli
