#include "cli/output_name.h"

namespace vornake::cli {

std::string DefaultOutputPath(const std::string& input_path, const std::string& extension) {
  const size_t slash = input_path.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t first_not_dot = input_path.find_first_not_of('.', name_start);
  const size_t dot = input_path.rfind('.');
  if (first_not_dot != std::string::npos && dot != std::string::npos && dot > first_not_dot) {
    return input_path.substr(0, dot + 1) + extension;
  }
  return input_path + "." + extension;
}

}  // namespace vornake::cli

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
