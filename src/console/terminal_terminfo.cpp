#include "console/terminal_terminfo.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/keys.h"

// Last: term.h defines macros with common names (columns, lines, ...).
#include <term.h>

namespace vornake {

namespace {

bool loaded = false;
/// Padding is sent: the line is slow enough that the terminal needs it.
bool pad = false;
std::string* tputs_target = nullptr;

int AppendByte(int byte) {
  tputs_target->push_back(static_cast<char>(byte));
  return byte;
}

/// The capability without its padding delays ($<5>, $<2*>, $<50/>).
std::string WithoutPadding(std::string_view capability) {
  std::string out;
  size_t i = 0;
  while (i < capability.size()) {
    if (capability.substr(i, 2) == "$<") {
      size_t j = i + 2;
      bool digits = false;
      for (; j < capability.size() &&
             (std::isdigit(static_cast<unsigned char>(capability[j])) || capability[j] == '.');
           ++j) {
        digits = digits || capability[j] != '.';
      }
      while (j < capability.size() && (capability[j] == '*' || capability[j] == '/')) ++j;
      if (digits && j < capability.size() && capability[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    out += capability[i++];
  }
  return out;
}

/// A capability string as it goes to the terminal, into a buffer of ours.
std::string Expand(const char* capability) {
  if (!pad) return WithoutPadding(capability);
  std::string out;
  tputs_target = &out;
  tputs(capability, 1, AppendByte);
  tputs_target = nullptr;
  return out;
}

bool Present(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<char*>(-1);
}

std::string StringCapability(const char* name) {
  const char* value = tigetstr(name);
  return Present(value) ? Expand(value) : std::string();
}

/// Terminals known to take DECSCUSR even where their entry has no Ss.
bool XtermLike() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return false;
  const std::string_view name = term;
  for (std::string_view family : {"xterm", "tmux", "screen", "vte"}) {
    if (name.find(family) != std::string_view::npos) return true;
  }
  return false;
}

/// Bits a second of the output line; 0 when unknown.
long LineSpeed() {
  termios modes{};
  if (tcgetattr(STDOUT_FILENO, &modes) != 0) return 0;
  constexpr std::pair<speed_t, long> kSpeeds[] = {
      {B50, 50},       {B75, 75},        {B110, 110},   {B134, 134},     {B150, 150},
      {B200, 200},     {B300, 300},      {B600, 600},   {B1200, 1200},   {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},    {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
      {B57600, 57600}, {B115200, 115200}};
  const speed_t speed = cfgetospeed(&modes);
  for (const auto& [code, bits] : kSpeeds) {
    if (code == speed) return bits;
  }
  return speed == B0 ? 0 : 230400;
}

/// Standard output is a pseudo-terminal (Unix 98 or BSD style): it takes any
/// rate, so no delay is ever needed.
bool OnPseudoTerminal() {
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned int device_major = major(st.st_rdev);
  return (device_major >= 136 && device_major <= 143) || device_major == 3;
}

/// The rule of the terminfo padding capabilities: a terminal with XON/XOFF
/// flow control needs none, and `pb` is the lowest rate that needs it.
bool LineNeedsPadding() {
  if (OnPseudoTerminal() || tigetflag("xon") > 0) return false;
  const int lowest = tigetnum("pb");
  return lowest > 0 && LineSpeed() >= lowest;
}

}  // namespace

bool TerminfoCanAddressCursor() {
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != 0) {
    // 1: a hardcopy terminal; 0 or -1: no entry, so the common forms are used.
    return status != 1;
  }
  const bool can = Present(tigetstr("cup")) && tigetflag("hc") <= 0;
  del_curterm(cur_term);
  return can;
}

TerminalCodes LoadTerminfoCodes() {
  TerminalCodes codes = XtermCodes();
  const bool decscusr = XtermLike();
  if (!decscusr) DropCursorShapes(codes);
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != 0) return codes;
  loaded = true;
  pad = LineNeedsPadding();

  if (const char* cup = tigetstr("cup"); Present(cup)) {
    codes.move_cursor = [cup = std::string(cup)](int row, int column) {
      return Expand(tiparm(cup.c_str(), row - 1, column - 1));
    };
  }
  for (auto [name, code] :
       {std::pair{"clear", &codes.erase_screen}, std::pair{"civis", &codes.hide_cursor},
        std::pair{"cnorm", &codes.show_cursor}}) {
    if (std::string value = StringCapability(name); !value.empty()) *code = value;
  }
  if (!decscusr && Present(tigetstr("Ss"))) {
    const TerminalCodes xterm = XtermCodes();
    codes.underline_cursor = xterm.underline_cursor;
    codes.block_cursor = xterm.block_cursor;
    codes.default_cursor = xterm.default_cursor;
  } else if (!decscusr) {
    // No DECSCUSR (the Linux console among them): cnorm is the normal cursor,
    // cvvis the very visible one, the block of insert mode.
    const std::string cnorm = StringCapability("cnorm");
    const std::string cvvis = StringCapability("cvvis");
    if (!cnorm.empty() && !cvvis.empty() && cnorm != cvvis) {
      codes.underline_cursor = cnorm;
      codes.block_cursor = cvvis;
      codes.shape_shows_cursor = true;
    }
  }
  // Keys as this terminal's description names them; only escape sequences, so
  // that no printable character or control key is taken over.
  std::vector<std::pair<std::string, char>> keys = {
      {"kcuu1", scan::kUp},     {"kcud1", scan::kDown},   {"kcub1", scan::kLeft},
      {"kcuf1", scan::kRight},  {"khome", scan::kHome},   {"kend", scan::kEnd},
      {"kich1", scan::kInsert}, {"kdch1", scan::kDelete}, {"kpp", scan::kPageUp},
      {"knp", scan::kPageDown}, {"kf11", scan::kF11},     {"kf12", scan::kF12},
      {"kcbt", scan::kShiftTab}};
  for (int n = 1; n <= 10; ++n) {
    keys.emplace_back("kf" + std::to_string(n), static_cast<char>(scan::kF1 + n - 1));
  }
  for (const auto& [name, scan_code] : keys) {
    const char* value = tigetstr(name.c_str());
    if (Present(value) && value[0] == '\x1b' && value[1] != '\0') {
      codes.key_bindings.push_back({value, ExtendedKey(scan_code)});
    }
  }
  if (tigetflag("am") > 0 && tigetflag("xenl") <= 0) {
    codes.wrap_off = StringCapability("rmam");
    codes.wrap_on = StringCapability("smam");
    if (codes.wrap_off.empty() || codes.wrap_on.empty()) codes.wrap_off = codes.wrap_on = "";
  }
  return codes;
}

void UnloadTerminfo() {
  if (!loaded) return;
  del_curterm(cur_term);
  loaded = false;
  pad = false;
}

}  // namespace vornake
