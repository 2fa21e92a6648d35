#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vornake {

/// Scan codes (set 1) of keys without a character; a key text is code 0 then one of these.
namespace scan {
inline constexpr char kF1 = 59;  // F1..F10 are 59..68
inline constexpr char kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                      kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
inline constexpr char kF11 = static_cast<char>(133), kF12 = static_cast<char>(134);
inline constexpr char kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPageDown = 118,
                      kCtrlHome = 119, kCtrlPageUp = static_cast<char>(132);
inline constexpr char kShiftTab = 15;
}  // namespace scan

/// The key text of an extended key.
inline std::string ExtendedKey(char scan_code) {
  return std::string{'\0', scan_code};
}

/// One step of decoding terminal input.
struct DecodedKey {
  /// Bytes of the input used; 0 means "need more bytes" (an unfinished sequence).
  size_t consumed = 0;
  /// The key text; empty for a sequence that is known but means no key
  /// (an unknown escape sequence is consumed and yields nothing).
  std::string key;
};

/// Decodes the next key at the start of `input` (terminal bytes, UTF-8 text).
/// When `final` is true no more bytes are coming soon (the Esc delay has passed),
/// so a lone Esc or an unfinished sequence is decided now.
DecodedKey DecodeKey(std::string_view input, bool final);

/// A key sequence the terminal's own description names (terminfo), and its key text.
struct KeyBinding {
  std::string sequence;
  std::string key;
};

/// As DecodeKey, but the terminal's own sequences come first (the longest that
/// matches); a start of one of them waits for more bytes until `final`.
DecodedKey DecodeKey(std::string_view input, bool final, const std::vector<KeyBinding>& bindings);

}  // namespace vornake
