/*
 * Converts text between single-byte codes of code page 437 and UTF-8, one character at a time by
 * way of a Unicode code point. One 256-entry array gives the glyph of a code, and the opposite
 * direction is a hash map filled from that same array on first use, so the two directions cannot
 * drift apart. The string functions loop over the single-character ones: codes pass through the
 * array and the UTF-8 encoder, while UTF-8 is decoded in place and then looked up. Bad input
 * raises no error but turns into the caller's replacement character.
 */
#include "base/cp437.h"

#include <array>
#include <unordered_map>

namespace vornake {

namespace {

// Code page 437 as the PC screen shows it: codes 1 to 31 and 127 are glyphs,
// not control characters; code 0 shows as a blank and 255 is a no-break space.
constexpr std::array<char32_t, 256> kUnicode{
    U' ', U'☺', U'☻', U'♥', U'♦',  U'♣', U'♠', U'•',
    U'◘', U'○', U'◙', U'♂', U'♀',  U'♪', U'♫', U'☼',  // 0-15
    U'►', U'◄', U'↕', U'‼', U'¶',  U'§', U'▬', U'↨',
    U'↑', U'↓', U'→', U'←', U'∟',  U'↔', U'▲', U'▼',  // 16-31
    U' ', U'!', U'"', U'#', U'$',  U'%', U'&', U'\'',
    U'(', U')', U'*', U'+', U',',  U'-', U'.', U'/',  // 32-47
    U'0', U'1', U'2', U'3', U'4',  U'5', U'6', U'7',
    U'8', U'9', U':', U';', U'<',  U'=', U'>', U'?',  // 48-63
    U'@', U'A', U'B', U'C', U'D',  U'E', U'F', U'G',
    U'H', U'I', U'J', U'K', U'L',  U'M', U'N', U'O',  // 64-79
    U'P', U'Q', U'R', U'S', U'T',  U'U', U'V', U'W',
    U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',  // 80-95
    U'`', U'a', U'b', U'c', U'd',  U'e', U'f', U'g',
    U'h', U'i', U'j', U'k', U'l',  U'm', U'n', U'o',  // 96-111
    U'p', U'q', U'r', U's', U't',  U'u', U'v', U'w',
    U'x', U'y', U'z', U'{', U'|',  U'}', U'~', U'⌂',  // 112-127
    U'Ç', U'ü', U'é', U'â', U'ä',  U'à', U'å', U'ç',
    U'ê', U'ë', U'è', U'ï', U'î',  U'ì', U'Ä', U'Å',  // 128-143
    U'É', U'æ', U'Æ', U'ô', U'ö',  U'ò', U'û', U'ù',
    U'ÿ', U'Ö', U'Ü', U'¢', U'£',  U'¥', U'₧', U'ƒ',  // 144-159
    U'á', U'í', U'ó', U'ú', U'ñ',  U'Ñ', U'ª', U'º',
    U'¿', U'⌐', U'¬', U'½', U'¼',  U'¡', U'«', U'»',  // 160-175
    U'░', U'▒', U'▓', U'│', U'┤',  U'╡', U'╢', U'╖',
    U'╕', U'╣', U'║', U'╗', U'╝',  U'╜', U'╛', U'┐',  // 176-191
    U'└', U'┴', U'┬', U'├', U'─',  U'┼', U'╞', U'╟',
    U'╚', U'╔', U'╩', U'╦', U'╠',  U'═', U'╬', U'╧',  // 192-207
    U'╨', U'╤', U'╥', U'╙', U'╘',  U'╒', U'╓', U'╫',
    U'╪', U'┘', U'┌', U'█', U'▄',  U'▌', U'▐', U'▀',  // 208-223
    U'α', U'ß', U'Γ', U'π', U'Σ',  U'σ', U'µ', U'τ',
    U'Φ', U'Θ', U'Ω', U'δ', U'∞',  U'φ', U'ε', U'∩',  // 224-239
    U'≡', U'±', U'≥', U'≤', U'⌠',  U'⌡', U'÷', U'≈',
    U'°', U'∙', U'·', U'√', U'ⁿ',  U'²', U'■', U'\u00A0',  // 240-255
};

// The map is a function-local static, so it is built once, by the first lookup that needs it, and
// the returned reference stays valid afterwards.
const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const std::unordered_map<char32_t, uint8_t> table = [] {
    // Each store overwrites an earlier one for the same character, so a loop that ran down to 0
    // would leave U+0020 mapped to 0 instead of 32.
    std::unordered_map<char32_t, uint8_t> t;
    // Code 0 also shows as a blank, but a blank is code 32.
    for (int code = 255; code >= 1; --code) t[kUnicode[code]] = static_cast<uint8_t>(code);
    return t;
  }();
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
  return kUnicode[code];
}

std::optional<uint8_t> UnicodeToCp437(char32_t ch) {
  // Printable ASCII maps to itself and skips the map. 127 is left out because that code shows
  // U+2302; U+007F goes on to the map and is not found.
  if (ch >= 32 && ch < 127) return static_cast<uint8_t>(ch);
  const auto& table = ReverseTable();
  const auto it = table.find(ch);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// The size of the code point picks one to four bytes; the first byte holds the top bits and each
// later one six more. U+2192 takes three: 0xE0|0x2, 0x80|0x06, 0x80|0x12, which is E2 86 92.
void AppendUtf8(std::string& out, char32_t ch) {
  auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (ch < 0x80) {
    put(ch);
  } else if (ch < 0x800) {
    put(0xC0 | (ch >> 6));
    put(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    put(0xE0 | (ch >> 12));
    put(0x80 | ((ch >> 6) & 0x3F));
    put(0x80 | (ch & 0x3F));
  } else {
    put(0xF0 | (ch >> 18));
    put(0x80 | ((ch >> 12) & 0x3F));
    put(0x80 | ((ch >> 6) & 0x3F));
    put(0x80 | (ch & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  // This is a lower bound: codes outside ASCII grow to two or three bytes.
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToCp437(std::string_view utf8, char replacement) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    size_t length = 0;
    char32_t ch = 0;
    // The high bits of the lead byte give the sequence length, and its remaining bits start the
    // code point. A stray continuation byte (0x80 to 0xBF) or a byte from 0xF8 up matches no
    // branch and leaves the length 0.
    if (lead < 0x80) {
      length = 1, ch = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, ch = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, ch = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, ch = lead & 0x07;
    }
    // The length is tested against the end of the text first, so the loop below cannot read past
    // it.
    bool valid = length != 0 && i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      ch = (ch << 6) | (next & 0x3F);
    }
    if (!valid) {
      // A malformed byte stands for one character that cannot be shown.
      out.push_back(replacement);
      // Only one byte is consumed, so the following ones are tried as leads themselves: a text
      // ending in E2 86 gives two replacements.
      ++i;
      continue;
    }
    const std::optional<uint8_t> code = UnicodeToCp437(ch);
    out.push_back(code ? static_cast<char>(*code) : replacement);
    i += length;
  }
  return out;
}

}  // namespace vornake
