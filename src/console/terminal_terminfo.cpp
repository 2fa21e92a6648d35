#include "console/terminal_terminfo.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "console/keys.h"

// Last: term.h defines macros with common names (columns, lines, ...).
#include <term.h>

namespace vornake {

namespace {

/// The terminfo library, loaded when the screen first asks for it: the
/// command line, which never draws, pays nothing for it at start-up (no
/// mapping, no relocations). Without it the terminal counts as one with no
/// entry, and the common forms are used.
struct Terminfo {
  decltype(&::setupterm) setup = nullptr;
  decltype(&::tigetstr) string = nullptr;
  decltype(&::tigetflag) flag = nullptr;
  decltype(&::tigetnum) number = nullptr;
  decltype(&::tputs) put = nullptr;
  decltype(&::tiparm) parameters = nullptr;
  decltype(&::del_curterm) release = nullptr;
  TERMINAL** current = nullptr;

  /// Whether the library is there, with every function the screen uses.
  bool Load() {
    void* library = ::dlopen("libtinfo.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) library = ::dlopen("libtinfo.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    const auto take = [library](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      return function != nullptr;
    };
    return take(setup, "setupterm") && take(string, "tigetstr") && take(flag, "tigetflag") &&
           take(number, "tigetnum") && take(put, "tputs") && take(parameters, "tiparm") &&
           take(release, "del_curterm") && take(current, "cur_term");
  }
};

/// The library, or null where it cannot be loaded (looked for once).
const Terminfo* Library() {
  static const std::optional<Terminfo> terminfo = [] {
    Terminfo t;
    return t.Load() ? std::optional<Terminfo>(t) : std::nullopt;
  }();
  return terminfo ? &*terminfo : nullptr;
}

/// setupterm for standard output; false, with `status`, when there is no entry.
bool SetUp(int& status) {
  const Terminfo* t = Library();
  if (t == nullptr) {
    status = 0;
    return false;
  }
  return t->setup(nullptr, STDOUT_FILENO, &status) == 0;
}

const char* TigetStr(const char* name) {
  return Library()->string(name);
}
int TigetFlag(const char* name) {
  return Library()->flag(name);
}
int TigetNum(const char* name) {
  return Library()->number(name);
}
void FreeCurrent() {
  const Terminfo* t = Library();
  t->release(*t->current);
}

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
  Library()->put(capability, 1, AppendByte);
  tputs_target = nullptr;
  return out;
}

bool Present(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<char*>(-1);
}

std::string StringCapability(const char* name) {
  const char* value = TigetStr(name);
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
  if (OnPseudoTerminal() || TigetFlag("xon") > 0) return false;
  const int lowest = TigetNum("pb");
  return lowest > 0 && LineSpeed() >= lowest;
}

}  // namespace

bool TerminfoCanAddressCursor() {
  int status = 0;
  if (!SetUp(status)) {
    // 1: a hardcopy terminal; 0 or -1: no entry, so the common forms are used.
    return status != 1;
  }
  const bool can = Present(TigetStr("cup")) && TigetFlag("hc") <= 0;
  FreeCurrent();
  return can;
}

TerminalCodes LoadTerminfoCodes() {
  TerminalCodes codes = XtermCodes();
  const bool decscusr = XtermLike();
  if (!decscusr) DropCursorShapes(codes);
  int status = 0;
  if (!SetUp(status)) return codes;
  loaded = true;
  pad = LineNeedsPadding();

  if (const char* cup = TigetStr("cup"); Present(cup)) {
    codes.move_cursor = [cup = std::string(cup)](int row, int column) {
      return Expand(Library()->parameters(cup.c_str(), row - 1, column - 1));
    };
  }
  for (auto [name, code] :
       {std::pair{"clear", &codes.erase_screen}, std::pair{"civis", &codes.hide_cursor},
        std::pair{"cnorm", &codes.show_cursor}}) {
    if (std::string value = StringCapability(name); !value.empty()) *code = value;
  }
  if (!decscusr && Present(TigetStr("Ss"))) {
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
    const char* value = TigetStr(name.c_str());
    if (Present(value) && value[0] == '\x1b' && value[1] != '\0') {
      codes.key_bindings.push_back({value, ExtendedKey(scan_code)});
    }
  }
  if (TigetFlag("am") > 0 && TigetFlag("xenl") <= 0) {
    codes.wrap_off = StringCapability("rmam");
    codes.wrap_on = StringCapability("smam");
    if (codes.wrap_off.empty() || codes.wrap_on.empty()) codes.wrap_off = codes.wrap_on = "";
  }
  return codes;
}

void UnloadTerminfo() {
  if (!loaded) return;
  FreeCurrent();
  loaded = false;
  pad = false;
}

}  // namespace vornake
