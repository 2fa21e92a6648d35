#include "cli/verdict_line.h"

namespace vornake::cli {

namespace {

std::string Escaped(const std::string& name, bool& changed) {
  std::string text;
  changed = false;
  for (char c : name) {
    if (c == '\n' || c == '\\') {
      text += c == '\n' ? "\\n" : "\\\\";
      changed = true;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

std::string ShownName(const std::string& name) {
  if (name.empty()) return "''";
  bool changed;
  return Escaped(name, changed);
}

std::string VerdictLine(const std::string& name, const std::string& verdict) {
  bool changed;
  std::string text = Escaped(name, changed);
  return (changed ? "\\" : "") + text + ": " + verdict + "\n";
}

}  // namespace vornake::cli
