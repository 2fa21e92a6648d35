#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornake {

/// The Unicode glyph of a code page 437 character; 0 and 32 are blank (U+0020).
char32_t Cp437ToUnicode(uint8_t code);
/// The code page 437 code that shows this character, if any.
std::optional<uint8_t> UnicodeToCp437(char32_t ch);
/// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t ch);
/// A text of codes as UTF-8 (host file names, terminal output).
std::string Cp437ToUtf8(std::string_view text);
/// Decodes UTF-8 into codes; a character that code page 437 cannot show, and each
/// malformed byte, becomes `replacement`. U+0000 to U+001F and U+007F have no code
/// (codes 1 to 31 and 127 are glyphs), so control characters are replaced too.
std::string Utf8ToCp437(std::string_view utf8, char replacement = '?');

}  // namespace vornake
