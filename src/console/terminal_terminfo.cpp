#include "console/terminal_terminfo.h"

#include <unistd.h>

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
std::string* tputs_target = nullptr;

int AppendByte(int byte) {
  tputs_target->push_back(static_cast<char>(byte));
  return byte;
}

/// A capability string as tputs would send it (padding resolved), into a buffer of ours.
std::string Expand(const char* capability) {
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

}  // namespace

TerminalCodes LoadTerminfoCodes() {
  TerminalCodes codes = XtermCodes();
  int status = 0;
  codes.cursor_shapes = XtermLike();
  if (setupterm(nullptr, STDOUT_FILENO, &status) != 0) return codes;
  loaded = true;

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
  codes.cursor_shapes = codes.cursor_shapes || Present(tigetstr("Ss"));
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
}

}  // namespace vornake
