#include "base/escaped_name.h"

namespace vornake {

namespace {

/// The length of the valid UTF-8 sequence at `at`, 0 when none starts there
/// (a stray continuation byte, an overlong form, a surrogate, a code point
/// past U+10FFFF or a sequence cut short).
size_t Utf8Length(std::string_view name, size_t at) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(name[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (at + length > name.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
  }
  return length;
}

/// Whether the valid sequence of `length` bytes at `at` is shown escaped: a
/// control byte or backslash, a C1 control, a bidirectional control.
bool Escaped(std::string_view name, size_t at, size_t length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(name[at + k]); };
  if (length == 1) return byte(0) < 0x20 || byte(0) == 0x7f || byte(0) == '\\';
  if (length == 2) return byte(0) == 0xc2 && byte(1) <= 0x9f;
  if (length == 3 && byte(0) == 0xe2) {
    if (byte(1) == 0x80) return byte(2) >= 0xaa && byte(2) <= 0xae;  // U+202A..U+202E
    if (byte(1) == 0x81) return byte(2) >= 0xa6 && byte(2) <= 0xa9;  // U+2066..U+2069
  }
  return false;
}

/// The bytes from `at` that stand together, and whether they are escaped:
/// a valid sequence, or one byte that is not part of one.
struct Piece {
  size_t length;
  bool escaped;
};

Piece PieceAt(std::string_view name, size_t at) {
  const size_t length = Utf8Length(name, at);
  if (length == 0) return {1, true};
  return {length, Escaped(name, at, length)};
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
    const Piece piece = PieceAt(name, at);
    if (piece.escaped) {
      for (size_t k = 0; k < piece.length; ++k) {
        AppendEscape(out, static_cast<unsigned char>(name[at + k]));
      }
    } else {
      out.append(name.substr(at, piece.length));
    }
    at += piece.length;
  }
  return out;
}

bool NameNeedsEscape(std::string_view name) {
  for (size_t at = 0; at < name.size();) {
    const Piece piece = PieceAt(name, at);
    if (piece.escaped) return true;
    at += piece.length;
  }
  return false;
}

}  // namespace vornake
