// Names escaped for the terminal: no control byte (0x00 to 0x1F, 0x7F) and no
// UTF-8 form of a C1 control ever comes out, and the escaped form decodes
// back to the name, so that two names are never shown alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/escaped_name.h"
#include "fuzz_check.h"

namespace vornake::fuzz {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// The name that `shown` came from, none when it is no escaped form.
std::optional<std::string> Decoded(std::string_view shown) {
  std::string name;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      name += shown[i];
      continue;
    }
    if (++i == shown.size()) return std::nullopt;
    switch (shown[i]) {
      case '\\':
        name += '\\';
        break;
      case 'n':
        name += '\n';
        break;
      case 'r':
        name += '\r';
        break;
      case 't':
        name += '\t';
        break;
      case 'x': {
        if (i + 2 >= shown.size()) return std::nullopt;
        const int high = HexValue(shown[i + 1]), low = HexValue(shown[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        name += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return name;
}

}  // namespace
}  // namespace vornake::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornake::fuzz;
  const std::string_view name = AsText(data, size);
  const std::string shown = vornake::EscapedName(name);
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    Check(byte >= 0x20 && byte != 0x7f, "a control byte came out");
    if (byte == 0xc2 && i + 1 < shown.size()) {
      const auto next = static_cast<unsigned char>(shown[i + 1]);
      Check(next < 0x80 || next > 0x9f, "a C1 control came out");
    }
  }
  Check(Decoded(shown) == std::string(name), "the escaped form does not decode to the name");
  Check(vornake::NameNeedsEscape(name) == (shown != name), "NameNeedsEscape disagrees");
  return 0;
}
