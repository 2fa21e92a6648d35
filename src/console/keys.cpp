#include "console/keys.h"

#include <optional>

#include "base/cp437.h"

namespace vornake {

namespace {

constexpr char kEsc = 0x1b;
constexpr char kBackspace = 8;

/// A CSI longer than this is junk, not a key: it is dropped rather than waited for.
constexpr size_t kMaxSequence = 32;
/// An operating system command not ended within this many bytes is given up.
constexpr size_t kMaxString = 512;

/// A key without a character, with the scan codes its modified forms have on a PC
/// keyboard (0: the modifier gives the plain key's code).
struct ExtendedKeyCodes {
  uint8_t plain, shift, ctrl, alt;
};

// clang-format off
constexpr ExtendedKeyCodes kUpKey{72, 0, 141, 152}, kDownKey{80, 0, 145, 160},
    kLeftKey{75, 0, 115, 155}, kRightKey{77, 0, 116, 157}, kHomeKey{71, 0, 119, 151},
    kEndKey{79, 0, 117, 159}, kPageUpKey{73, 0, 132, 153}, kPageDownKey{81, 0, 118, 161},
    kInsertKey{82, 0, 146, 162}, kDeleteKey{83, 0, 147, 163},
    kF1Key{59, 84, 94, 104}, kF2Key{60, 85, 95, 105}, kF3Key{61, 86, 96, 106},
    kF4Key{62, 87, 97, 107}, kF5Key{63, 88, 98, 108}, kF6Key{64, 89, 99, 109},
    kF7Key{65, 90, 100, 110}, kF8Key{66, 91, 101, 111}, kF9Key{67, 92, 102, 112},
    kF10Key{68, 93, 103, 113}, kF11Key{133, 135, 137, 139}, kF12Key{134, 136, 138, 140};
// clang-format on

/// Modifier bits of xterm's parameter (value - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

std::string Extended(const ExtendedKeyCodes& codes, int modifiers) {
  uint8_t code = 0;
  if (modifiers & (kAlt | kMeta)) {
    code = codes.alt;
  } else if (modifiers & kCtrl) {
    code = codes.ctrl;
  } else if (modifiers & kShift) {
    code = codes.shift;
  }
  return ExtendedKey(static_cast<char>(code != 0 ? code : codes.plain));
}

/// Alt with a letter or digit: the scan code of that key's position.
std::optional<uint8_t> AltScanCode(char c) {
  static constexpr char kRows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static constexpr uint8_t kFirst[] = {16, 30, 44};
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + (c - '1'));
  if (c == '0') return 129;
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; kRows[row][i] != '\0'; ++i) {
      if (kRows[row][i] == c) return static_cast<uint8_t>(kFirst[row] + i);
    }
  }
  return std::nullopt;
}

DecodedKey Key(size_t consumed, std::string key) {
  return {consumed, std::move(key)};
}
DecodedKey NeedMore() {
  return {};
}
/// Bytes used up that give no key.
DecodedKey Drop(size_t consumed) {
  return {consumed, {}};
}

/// Parameters of a sequence: numbers separated by ';' (missing ones are 0).
struct Parameters {
  int values[4] = {0, 0, 0, 0};
  int count = 0;
  bool plain = true;  ///< only digits and ';' (no private marker, no sub-parameter)

  /// xterm's modifier parameter as bits; a missing or odd value means none.
  int Modifiers(int index) const {
    int m = index < count ? values[index] : 0;
    return (m >= 2 && m <= 16) ? m - 1 : 0;
  }
};

Parameters ParseParameters(std::string_view bytes) {
  Parameters p;
  if (bytes.empty()) return p;
  p.count = 1;
  for (char c : bytes) {
    if (c >= '0' && c <= '9') {
      if (p.count <= 4) {
        int& v = p.values[p.count - 1];
        v = v > 9999 ? v : v * 10 + (c - '0');
      }
    } else if (c == ';') {
      ++p.count;
    } else {
      p.plain = false;
    }
  }
  return p;
}

/// The key of a "number ~" sequence (VT220 and xterm: ESC [ 3 ~, ESC [ 5 ; 5 ~).
const ExtendedKeyCodes* TildeKey(int number) {
  static constexpr struct {
    int number;
    const ExtendedKeyCodes* key;
  } kKeys[] = {
      {1, &kHomeKey},     {2, &kInsertKey}, {3, &kDeleteKey}, {4, &kEndKey},  {5, &kPageUpKey},
      {6, &kPageDownKey}, {7, &kHomeKey},   {8, &kEndKey},    {11, &kF1Key},  {12, &kF2Key},
      {13, &kF3Key},      {14, &kF4Key},    {15, &kF5Key},    {17, &kF6Key},  {18, &kF7Key},
      {19, &kF8Key},      {20, &kF9Key},    {21, &kF10Key},   {23, &kF11Key}, {24, &kF12Key},
  };
  for (const auto& entry : kKeys) {
    if (entry.number == number) return entry.key;
  }
  return nullptr;  // bracketed paste marks (200, 201) and the rest
}

/// The key of a sequence ending in a letter (ESC [ A, ESC [ 1 ; 5 D, ESC O P).
const ExtendedKeyCodes* LetterKey(char final) {
  static constexpr struct {
    char final;
    const ExtendedKeyCodes* key;
  } kKeys[] = {
      {'A', &kUpKey},  {'B', &kDownKey}, {'C', &kRightKey}, {'D', &kLeftKey}, {'H', &kHomeKey},
      {'F', &kEndKey}, {'P', &kF1Key},   {'Q', &kF2Key},    {'R', &kF3Key},   {'S', &kF4Key},
  };
  for (const auto& entry : kKeys) {
    if (entry.final == final) return entry.key;
  }
  return nullptr;
}

/// ESC [ parameters final. `body` is everything after "ESC [" up to the final byte.
std::string CsiKey(std::string_view body, char final) {
  Parameters p = ParseParameters(body);
  if (!p.plain) return {};
  if (final == 'Z' && p.count == 0) return ExtendedKey(scan::kShiftTab);
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    const ExtendedKeyCodes* key = p.count >= 1 ? TildeKey(p.values[0]) : nullptr;
    if (key == nullptr || p.count > 2) return {};
    int modifiers = p.Modifiers(1);
    // rxvt marks the modifier in the final byte instead.
    if (final == '^') modifiers |= kCtrl;
    if (final == '$') modifiers |= kShift;
    if (final == '@') modifiers |= kCtrl | kShift;
    return Extended(*key, modifiers);
  }
  if (final >= 'a' && final <= 'd' && p.count == 0) {  // rxvt Shift+arrow
    return Extended(*LetterKey(static_cast<char>(final - 'a' + 'A')), kShift);
  }
  const ExtendedKeyCodes* key = LetterKey(final);
  if (key == nullptr || p.count > 2) return {};
  // ESC [ 1 ; 5 D (xterm) or the older ESC [ 5 D.
  return Extended(*key, p.count == 2 ? p.Modifiers(1) : p.Modifiers(0));
}

/// ESC O parameters final: xterm's application cursor and F1-F4 keys, rxvt's
/// Ctrl+arrows, and the keypad in application mode.
std::string Ss3Key(std::string_view body, char final) {
  Parameters p = ParseParameters(body);
  if (!p.plain || p.count > 2) return {};
  int modifiers = p.count == 2 ? p.Modifiers(1) : p.Modifiers(0);
  if (const ExtendedKeyCodes* key = LetterKey(final)) return Extended(*key, modifiers);
  if (final >= 'a' && final <= 'd') {  // rxvt Ctrl+arrow
    return Extended(*LetterKey(static_cast<char>(final - 'a' + 'A')), kCtrl);
  }
  if (final >= 'p' && final <= 'y') return std::string(1, static_cast<char>('0' + final - 'p'));
  static constexpr std::string_view kKeypad = "MXjklmno";  // Enter = * + , - . /
  static constexpr std::string_view kKeypadText = "\r=*+,-./";
  size_t at = kKeypad.find(final);
  return at == std::string_view::npos ? std::string{} : std::string(1, kKeypadText[at]);
}

bool IsParameterByte(char c) {
  return c >= 0x30 && c <= 0x3f;
}
bool IsIntermediateByte(char c) {
  return c >= 0x20 && c <= 0x2f;
}
bool IsFinalByte(char c) {
  return c >= 0x40 && c <= 0x7e;
}

/// `input` starts with ESC [.
DecodedKey DecodeCsi(std::string_view input, bool final) {
  if (input.size() >= 3 && input[2] == '[') {  // linux console F1-F5: ESC [ [ A..E
    if (input.size() < 4) return final ? Drop(3) : NeedMore();
    char c = input[3];
    if (c >= 'A' && c <= 'E') {
      static constexpr const ExtendedKeyCodes* kLinuxF[] = {&kF1Key, &kF2Key, &kF3Key, &kF4Key,
                                                            &kF5Key};
      return Key(4, Extended(*kLinuxF[c - 'A'], 0));
    }
    return Drop(3);
  }
  size_t i = 2;
  while (i < input.size() && i < kMaxSequence && IsParameterByte(input[i])) ++i;
  // rxvt ends its Shift forms with '$', which is an intermediate byte elsewhere.
  if (i < input.size() && input[i] == '$') return Key(i + 1, CsiKey(input.substr(2, i - 2), '$'));
  size_t body_end = i;
  while (i < input.size() && i < kMaxSequence && IsIntermediateByte(input[i])) ++i;
  if (i >= kMaxSequence) {
    // Dropped whole, up to its final byte, so that the tail of a long terminal
    // answer is not read as typed text; a final byte still on the way (an answer
    // split across two reads) is waited for up to the Esc delay.
    while (i < input.size() && i < kMaxString &&
           (IsParameterByte(input[i]) || IsIntermediateByte(input[i]))) {
      ++i;
    }
    if (i == kMaxString) return Drop(i);  // never ended: what follows is read anew
    if (i == input.size()) return final ? Drop(i) : NeedMore();
    return Drop(IsFinalByte(input[i]) ? i + 1 : i);
  }
  if (i == input.size()) return final ? Drop(i) : NeedMore();
  if (!IsFinalByte(input[i])) return Drop(i);  // broken off: the stray byte is read anew
  if (i != body_end) return Drop(i + 1);       // intermediates: nothing a key sends
  return Key(i + 1, CsiKey(input.substr(2, i - 2), input[i]));
}

/// `input` starts with ESC O.
DecodedKey DecodeSs3(std::string_view input, bool final) {
  size_t i = 2;
  while (i < input.size() && i < kMaxSequence && (IsParameterByte(input[i]))) ++i;
  if (i >= kMaxSequence) return Drop(i);
  if (i == input.size()) {
    if (!final) return NeedMore();
    // ESC O that nothing follows is Alt-O typed alone.
    return i == 2 ? Key(2, ExtendedKey(static_cast<char>(*AltScanCode('O')))) : Drop(i);
  }
  if (!IsFinalByte(input[i])) {
    return i == 2 ? Key(2, ExtendedKey(static_cast<char>(*AltScanCode('O')))) : Drop(i);
  }
  return Key(i + 1, Ss3Key(input.substr(2, i - 2), input[i]));
}

/// `input` starts with ESC ]: an operating system command, such as a terminal's
/// colour report. No key sends one: it is dropped whole, up to its BEL or ESC \.
DecodedKey DecodeOsc(std::string_view input, bool final) {
  const size_t end = input.find_first_of("\a\x1b", 2);
  if (end == std::string_view::npos || end >= kMaxString) {
    if (!final && input.size() < kMaxString) return NeedMore();
    return Drop(2);  // never ended: what follows is read anew
  }
  if (input[end] == '\a') return Drop(end + 1);
  if (end + 1 == input.size()) return final ? Drop(end + 1) : NeedMore();
  // ESC \ ends the string; an ESC before anything else starts the next sequence.
  return Drop(input[end + 1] == '\\' ? end + 2 : end);
}

DecodedKey DecodeEscape(std::string_view input, bool final) {
  if (input.size() == 1) return final ? Key(1, std::string(1, kEsc)) : NeedMore();
  char next = input[1];
  if (next == '[') return DecodeCsi(input, final);
  if (next == 'O') return DecodeSs3(input, final);
  if (next == ']') return DecodeOsc(input, final);
  if (std::optional<uint8_t> scan = AltScanCode(next)) {
    return Key(2, ExtendedKey(static_cast<char>(*scan)));
  }
  // Esc, then some other key typed quickly: each on its own.
  return Key(1, std::string(1, kEsc));
}

/// A UTF-8 character: its code page 437 code, or nothing if it has none.
DecodedKey DecodeUtf8(std::string_view input, bool final) {
  auto lead = static_cast<uint8_t>(input[0]);
  size_t length;
  char32_t ch;
  uint8_t low = 0x80, high = 0xbf;  // range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    ch = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    ch = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    ch = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return Drop(1);
  }
  for (size_t i = 1; i < length; ++i) {
    if (i == input.size()) return final ? Drop(i) : NeedMore();
    auto byte = static_cast<uint8_t>(input[i]);
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xbf)) return Drop(i);
    ch = (ch << 6) | (byte & 0x3f);
  }
  std::optional<uint8_t> code = UnicodeToCp437(ch);
  // Glyphs of codes below 128 (such as U+266A, code 13) would act as Enter, Esc or
  // another editing key; a character typed or pasted must never do that.
  if (!code || *code < 128) return Drop(length);
  return Key(length, std::string(1, static_cast<char>(*code)));
}

}  // namespace

DecodedKey DecodeKey(std::string_view input, bool final) {
  if (input.empty()) return NeedMore();
  char c = input[0];
  auto byte = static_cast<uint8_t>(c);
  if (c == kEsc) return DecodeEscape(input, final);
  if (byte >= 0x80) return DecodeUtf8(input, final);
  if (c == 0x7f || c == kBackspace) return Key(1, std::string(1, kBackspace));
  if (c == '\0') return Key(1, ExtendedKey(3));  // Ctrl-@, as on a PC keyboard
  return Key(1, std::string(1, c));
}

DecodedKey DecodeKey(std::string_view input, bool final, const std::vector<KeyBinding>& bindings) {
  const KeyBinding* match = nullptr;
  bool longer_may_come = false;
  for (const KeyBinding& binding : bindings) {
    if (binding.sequence.empty()) continue;
    if (input.starts_with(binding.sequence)) {
      if (match == nullptr || binding.sequence.size() > match->sequence.size()) match = &binding;
    } else if (std::string_view(binding.sequence).starts_with(input)) {
      longer_may_come = true;
    }
  }
  if (longer_may_come && !final) return {0, {}};
  if (match != nullptr) return {match->sequence.size(), match->key};
  return DecodeKey(input, final);
}

}  // namespace vornake
