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

}  // namespace vornake
