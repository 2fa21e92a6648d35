// Names escaped for the terminal: what comes out is valid UTF-8 holding no
// control (U+0000 to U+001F, U+007F to U+009F) and no bidirectional control
// (U+202A to U+202E, U+2066 to U+2069), and the escaped form decodes back to
// the name, so that two names are never shown alike.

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

/// The code points of `text`, none when it is not valid UTF-8: decoded by
/// value, then the shortest form, the surrogates and the top checked.
std::optional<std::u32string> CodePoints(std::string_view text) {
  std::u32string points;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80       ? 1
                          : lead >> 5 == 6  ? 2
                          : lead >> 4 == 14 ? 3
                          : lead >> 3 == 30 ? 4
                                            : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t point = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next >> 6 != 2) return std::nullopt;
      point = point << 6 | (next & 0x3f);
    }
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kShortest[length] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) {
      return std::nullopt;
    }
    points += point;
    i += length;
  }
  return points;
}

bool Shows(char32_t point) {
  if (point < 0x20 || (point >= 0x7f && point <= 0x9f)) return false;
  return !(point >= 0x202a && point <= 0x202e) && !(point >= 0x2066 && point <= 0x2069);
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
  const std::optional<std::u32string> points = CodePoints(shown);
  Check(points.has_value(), "what came out is not valid UTF-8");
  for (const char32_t point : *points) Check(Shows(point), "a control came out");
  // Valid UTF-8 without controls is shown as it is.
  const std::optional<std::u32string> name_points = CodePoints(name);
  if (name_points && name.find('\\') == std::string_view::npos) {
    bool plain = true;
    for (const char32_t point : *name_points) plain = plain && Shows(point);
    Check(plain == (shown == name), "a name that shows as it is was escaped");
  }
  Check(Decoded(shown) == std::string(name), "the escaped form does not decode to the name");
  Check(vornake::NameNeedsEscape(name) == (shown != name), "NameNeedsEscape disagrees");
  return 0;
}
