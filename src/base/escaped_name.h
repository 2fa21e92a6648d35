#pragma once

// A file name as the program shows it on a terminal: no byte of a name may
// reach the terminal as a control character, so that a name cannot move the
// cursor, set the title, end a line or turn the text after it around. The
// escaped form is read back without doubt: every backslash of the name is
// doubled.

#include <string>
#include <string_view>

namespace vornake {

/// `name` with a backslash as \\, a newline as \n, a carriage return as \r, a
/// tab as \t, every other byte 0x01 to 0x1F and 0x7F as \x and two lower-case
/// hex digits, and so each byte of: the UTF-8 forms of U+0080 to U+009F (C2 80
/// to C2 9F), of the bidirectional controls U+202A to U+202E and U+2066 to
/// U+2069, and every byte that is not part of valid UTF-8 (a lone 0x9B is a
/// control to an 8-bit terminal). Other UTF-8 is kept.
std::string EscapedName(std::string_view name);

/// Whether EscapedName changes `name`.
bool NameNeedsEscape(std::string_view name);

}  // namespace vornake
