#include "console/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vornake {
namespace {

using namespace std::string_literals;

struct KeyCase {
  std::string input;
  bool final;
  std::string key;
  size_t consumed;
};

std::string Ext(int scan_code) {
  return ExtendedKey(static_cast<char>(scan_code));
}

void ExpectDecodes(const KeyCase& c, const std::vector<KeyBinding>* bindings = nullptr) {
  DecodedKey got = bindings ? DecodeKey(c.input, c.final, *bindings) : DecodeKey(c.input, c.final);
  std::string shown;
  for (unsigned char b : c.input) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", b);
    shown += (b >= 0x20 && b < 0x7f) ? std::string(1, static_cast<char>(b)) : hex;
  }
  EXPECT_EQ(got.key, c.key) << shown << (c.final ? " (final)" : "");
  EXPECT_EQ(got.consumed, c.consumed) << shown << (c.final ? " (final)" : "");
}

TEST(DecodeKeyTest, SingleBytes) {
  const KeyCase cases[] = {
      {"", true, "", 0},
      {"a", false, "a", 1},
      {"Ab", false, "A", 1},
      {" ", false, " ", 1},
      {"~", false, "~", 1},
      {"\x7f", false, "\x08", 1},  // the Backspace key of most terminals
      {"\x08", false, "\x08", 1},  // Ctrl-H
      {"\t", false, "\t", 1},
      {"\r", false, "\r", 1},
      {"\n", false, "\n", 1},  // Ctrl-J: code 10, which the editor refuses
      {"\x01", false, "\x01", 1},
      {"\x03", false, "\x03", 1},
      {"\x07", false, "\x07", 1},
      {"\x1a", false, "\x1a", 1},
      {"\x1f", false, "\x1f", 1},
      {"\0"s, false, Ext(3), 1},  // Ctrl-@ as a PC keyboard gives it
  };
  for (const KeyCase& c : cases) ExpectDecodes(c);
}

TEST(DecodeKeyTest, Utf8) {
  const KeyCase cases[] = {
      {"\xc3\xa9x", false, "\x82", 2},  // é
      {"\xc3\x87", false, "\x80", 2},   // Ç, the lowest code typed this way
      {"\xc3\xa9", false, "\x82", 2},
      {"\xe2\x96\x88", false, "\xdb", 3},   // █ full block
      {"\xe2\x89\x88", false, "\xf7", 3},   // ≈
      {"\xc2\xa0", false, "\xff", 2},       // no-break space
      {"\xe2\x82\xac", false, "", 3},       // € has no code: dropped whole
      {"\xf0\x9f\x98\x80z", false, "", 4},  // emoji dropped whole
      {"\xe2\x99\xaa", false, "", 3},       // ♪ would be code 13, Enter: dropped
      {"\xe2\x86\x90", false, "", 3},       // ← would be code 27, Esc: dropped
      {"\xe2\x96", false, "", 0},           // unfinished: wait
      {"\xf0\x9f\x98", false, "", 0},
      {"\xe2\x96", true, "", 2},  // unfinished, nothing more coming
      {"\x80", false, "", 1},     // stray continuation byte
      {"\xff", false, "", 1},
      {"\xc0\xaf", false, "", 1},          // overlong lead; the next byte is read anew
      {"\xe0\x80\xaf", false, "", 1},      // overlong three-byte form
      {"\xed\xa0\x80", false, "", 1},      // surrogate
      {"\xf4\x90\x80\x80", false, "", 1},  // past U+10FFFF
      {"\xc3x", false, "", 1},             // broken off: x comes next
      {"\xe2\x96x", false, "", 2},
  };
  for (const KeyCase& c : cases) ExpectDecodes(c);
}

TEST(DecodeKeyTest, EscAndAlt) {
  const KeyCase cases[] = {
      {"\x1b", false, "", 0},  // could be the start of a sequence
      {"\x1b", true, "\x1b", 1},
      {"\x1b\x1b", false, "\x1b", 1},
      {"\x1b\x1b[A", false, "\x1b", 1},
      {"\x1b.", false, "\x1b", 1},
      {"\x1b\r", false, "\x1b", 1},
      {"\x1b\x7f", false, "\x1b", 1},
      {"\x1bq", false, Ext(16), 2},
      {"\x1bQ", false, Ext(16), 2},
      {"\x1bp", false, Ext(25), 2},
      {"\x1b"
       "a",
       false, Ext(30), 2},
      {"\x1bl", false, Ext(38), 2},
      {"\x1bz", false, Ext(44), 2},
      {"\x1bm", false, Ext(50), 2},
      {"\x1bo", false, Ext(24), 2},
      {"\x1b"
       "1",
       false, Ext(120), 2},
      {"\x1b"
       "9",
       false, Ext(128), 2},
      {"\x1b"
       "0",
       false, Ext(129), 2},
      // ESC O starts SS3; alone after the delay it is Alt-O
      {"\x1bO", false, "", 0},
      {"\x1bO", true, Ext(24), 2},
      {"\x1bO\r", false, Ext(24), 2},
      // ESC [ alone after the delay is dropped
      {"\x1b[", false, "", 0},
      {"\x1b[", true, "", 2},
  };
  for (const KeyCase& c : cases) ExpectDecodes(c);
}

TEST(DecodeKeyTest, CursorAndEditingKeys) {
  const KeyCase cases[] = {
      {"\x1b[A", false, Ext(72), 3},  {"\x1b[B", false, Ext(80), 3},
      {"\x1b[D", false, Ext(75), 3},  {"\x1b[Cx", false, Ext(77), 3},
      {"\x1bOA", false, Ext(72), 3},  {"\x1bOD", false, Ext(75), 3},
      {"\x1b[H", false, Ext(71), 3},  {"\x1b[1~", false, Ext(71), 4},
      {"\x1b[7~", false, Ext(71), 4}, {"\x1bOH", false, Ext(71), 3},
      {"\x1b[F", false, Ext(79), 3},  {"\x1b[4~", false, Ext(79), 4},
      {"\x1b[8~", false, Ext(79), 4}, {"\x1bOF", false, Ext(79), 3},
      {"\x1b[2~", false, Ext(82), 4}, {"\x1b[3~", false, Ext(83), 4},
      {"\x1b[5~", false, Ext(73), 4}, {"\x1b[6~", false, Ext(81), 4},
      {"\x1b[Z", false, Ext(15), 3},  // Shift-Tab
  };
  for (const KeyCase& c : cases) ExpectDecodes(c);
}

TEST(DecodeKeyTest, FunctionKeys) {
  const KeyCase cases[] = {
      {"\x1bOP", false, Ext(59), 3},    {"\x1bOQ", false, Ext(60), 3},
      {"\x1bOR", false, Ext(61), 3},    {"\x1bOS", false, Ext(62), 3},
      {"\x1b[11~", false, Ext(59), 5},  {"\x1b[12~", false, Ext(60), 5},
      {"\x1b[13~", false, Ext(61), 5},  {"\x1b[14~", false, Ext(62), 5},
      {"\x1b[[A", false, Ext(59), 4},   {"\x1b[[B", false, Ext(60), 4},
      {"\x1b[[C", false, Ext(61), 4},   {"\x1b[[D", false, Ext(62), 4},
      {"\x1b[[E", false, Ext(63), 4},   {"\x1b[15~", false, Ext(63), 5},
      {"\x1b[17~", false, Ext(64), 5},  {"\x1b[18~", false, Ext(65), 5},
      {"\x1b[19~", false, Ext(66), 5},  {"\x1b[20~", false, Ext(67), 5},
      {"\x1b[21~", false, Ext(68), 5},  {"\x1b[23~", false, Ext(133), 5},
      {"\x1b[24~", false, Ext(134), 5},
  };
  for (const KeyCase& c : cases) ExpectDecodes(c);
}

TEST(DecodeKeyTest, ModifiedKeys) {
  const KeyCase cases[] = {
      // xterm: ESC [ 1 ; modifier letter and ESC [ number ; modifier ~
      {"\x1b[1;5D", false, Ext(115), 6},   // Ctrl+Left
      {"\x1b[1;5C", false, Ext(116), 6},   // Ctrl+Right
      {"\x1b[1;5F", false, Ext(117), 6},   // Ctrl+End
      {"\x1b[1;5H", false, Ext(119), 6},   // Ctrl+Home
      {"\x1b[5;5~", false, Ext(132), 6},   // Ctrl+PgUp
      {"\x1b[6;5~", false, Ext(118), 6},   // Ctrl+PgDn
      {"\x1b[1;5A", false, Ext(141), 6},   // Ctrl+Up
      {"\x1b[1;2D", false, Ext(75), 6},    // Shift+Left is Left
      {"\x1b[1;3A", false, Ext(152), 6},   // Alt+Up
      {"\x1b[3;5~", false, Ext(147), 6},   // Ctrl+Del
      {"\x1b[1;2P", false, Ext(84), 6},    // Shift+F1
      {"\x1b[15;5~", false, Ext(98), 7},   // Ctrl+F5
      {"\x1b[21;3~", false, Ext(113), 7},  // Alt+F10
      {"\x1b[24;2~", false, Ext(136), 7},  // Shift+F12
      {"\x1b[5D", false, Ext(115), 4},     // older xterm
      {"\x1bO5D", false, Ext(115), 4},
      // rxvt
      {"\x1bOd", false, Ext(115), 3},
      {"\x1bOc", false, Ext(116), 3},
      {"\x1b[7^", false, Ext(119), 4},
      {"\x1b[8^", false, Ext(117), 4},
      {"\x1b[5^", false, Ext(132), 4},
      {"\x1b[6^", false, Ext(118), 4},
      {"\x1b[2$", false, Ext(82), 4},
      {"\x1b[a", false, Ext(72), 3},
      {"\x1b[3@", false, Ext(147), 4},
  };
  for (const KeyCase& c : cases) ExpectDecodes(c);
}

TEST(DecodeKeyTest, KeypadInApplicationMode) {
  const KeyCase cases[] = {
      {"\x1bOM", false, "\r", 3}, {"\x1bOp", false, "0", 3}, {"\x1bOy", false, "9", 3},
      {"\x1bOk", false, "+", 3},  {"\x1bOn", false, ".", 3}, {"\x1bOo", false, "/", 3},
  };
  for (const KeyCase& c : cases) ExpectDecodes(c);
}

TEST(DecodeKeyTest, UnknownSequencesAreSwallowedWhole) {
  const KeyCase cases[] = {
      {"\x1b[200~abc", false, "", 6},  // bracketed paste start
      {"\x1b[201~", false, "", 6},
      {"\x1b[99~x", false, "", 5},
      {"\x1b[25~", false, "", 5},
      {"\x1b[I", false, "", 3},  // focus in
      {"\x1b[G", false, "", 3},  // keypad 5
      {"\x1b[?1;2c", false, "", 7},
      {"\x1b[<0;10;5M", false, "", 10},
      {"\x1b[1;2;3;4A", false, "", 10},
      {"\x1b[1 q", false, "", 5},  // intermediate byte
      {"\x1bOz", false, "", 3},
      {"\x1b[[Z", false, "", 3},  // not a linux F key: Z is read anew
      // unfinished: wait, or drop once nothing more comes
      {"\x1b[1;5", false, "", 0},
      {"\x1b[1;5", true, "", 5},
      {"\x1b[[", false, "", 0},
      {"\x1b[[", true, "", 3},
      {"\x1bO5", false, "", 0},
      {"\x1bO5", true, "", 3},
      // broken off by a byte that cannot be in a sequence: that byte is read anew
      {"\x1b[1\r", false, "", 3},
      {"\x1b[1\x1b[A", false, "", 3},
      {"\x1bO5\r", false, "", 3},
      // a runaway sequence is dropped whole rather than waited for without end
      {"\x1b[" + std::string(40, '1'), false, "", 0},
      {"\x1b[" + std::string(40, '1'), true, "", 42},
      {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28", false, "", 0},
      {"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28cx", false, "", 35},
      // operating system commands (a colour report), ended by BEL or ST
      {"\x1b]11;rgb:0000/0000/0000\x07x", false, "", 24},
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b\\x", false, "", 25},
      {"\x1b]11;rgb:00", false, "", 0},
      {"\x1b]11;rgb:00\x1b", false, "", 0},
      {"\x1b]11;rgb:00", true, "", 2},
      {"\x1b]", true, "", 2},
      {"\x1b]11;rgb\x1b[A", false, "", 8},  // cut off by the next sequence
  };
  for (const KeyCase& c : cases) ExpectDecodes(c);
}

TEST(DecodeKeyTest, ByteStreamDecodesKeyByKey) {
  std::string input = "a\x1b[A\xc3\xa9\x1b[200~x\x1b[201~\x7f\r";
  std::vector<std::string> keys;
  while (!input.empty()) {
    DecodedKey k = DecodeKey(input, true);
    ASSERT_GT(k.consumed, 0u);
    if (!k.key.empty()) keys.push_back(k.key);
    input.erase(0, k.consumed);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", Ext(72), "\x82", "x", "\x08", "\r"}));
}

TEST(DecodeKeyTest, TheTerminalsOwnSequencesComeFirst) {
  const std::vector<KeyBinding> bindings = {{"\x1b[11^", Ext(59)}, {"\x1bX", Ext(72)}};
  const KeyCase cases[] = {
      {"\x1b[11^x", false, Ext(59), 5},  // named by the terminal
      {"\x1bXy", false, Ext(72), 2},     // not Alt-X on this terminal
      {"\x1b[11", false, "", 0},         // may still become one: wait
      {"\x1b[A", false, Ext(72), 3},     // the common forms still work
      {"q", false, "q", 1},
  };
  for (const KeyCase& c : cases) ExpectDecodes(c, &bindings);
}

}  // namespace
}  // namespace vornake
