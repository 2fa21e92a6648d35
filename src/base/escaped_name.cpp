#include "base/escaped_name.h"

namespace vornake {

namespace {

/// The bytes of a name from `at` that are escaped, 0 when none: one control
/// byte, or the two bytes of a C1 control in UTF-8.
size_t EscapedLength(std::string_view name, size_t at) {
  const auto byte = static_cast<unsigned char>(name[at]);
  if (byte < 0x20 || byte == 0x7f || byte == '\\') return 1;
  if (byte == 0xc2 && at + 1 < name.size()) {
    const auto next = static_cast<unsigned char>(name[at + 1]);
    if (next >= 0x80 && next <= 0x9f) return 2;
  }
  return 0;
}

void AppendEscape(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  switch (byte) {
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xf];
  }
}

}  // namespace

std::string EscapedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const size_t length = EscapedLength(name, at);
    if (length == 0) {
      out += name[at++];
      continue;
    }
    for (size_t k = 0; k < length; ++k) AppendEscape(out, static_cast<unsigned char>(name[at + k]));
    at += length;
  }
  return out;
}

bool NameNeedsEscape(std::string_view name) {
  for (size_t at = 0; at < name.size(); ++at) {
    if (EscapedLength(name, at) != 0) return true;
  }
  return false;
}

}  // namespace vornake
