#include "files/drives.h"

#include <algorithm>

#include "base/cp437.h"
#include "base/program_error.h"

namespace vornake {

using namespace error_code;

namespace {

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Equal but for the case of ASCII letters.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "." ? name : folder + "/" + name;
}

/// The code points of a host name; a byte that is not valid UTF-8 is one
/// code point that no code page 437 character shows.
std::vector<char32_t> DecodeUtf8(const std::string& bytes) {
  constexpr char32_t kInvalid = 0xFFFF;
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t lead = static_cast<uint8_t>(bytes[i]);
    size_t extra = lead < 0x80         ? 0
                   : (lead >> 5) == 6  ? 1
                   : (lead >> 4) == 14 ? 2
                   : (lead >> 3) == 30 ? 3
                                       : 4;
    bool ok = extra < 4 && i + extra < bytes.size();
    char32_t cp = ok ? lead & (0x7F >> extra) : 0;
    for (size_t k = 1; ok && k <= extra; ++k) {
      uint8_t next = static_cast<uint8_t>(bytes[i + k]);
      ok = (next >> 6) == 2;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are no characters either.
    ok = ok && cp >= kLeast[extra] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    out.push_back(ok ? cp : kInvalid);
    i += ok ? extra + 1 : 1;
  }
  return out;
}

/// Upper case for ASCII and the Latin-1 letters.
char32_t UpperOf(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

/// The code page 437 code that shows `c`, never a control code: a glyph that
/// only a control code shows (such as the note for code 13) would be acted on
/// when printed, so it is '?' too.
uint8_t ShownCode(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<uint8_t>(UpperOf(c));
  if (c < 0xA0) return '?';  // C0 and C1 controls, DEL
  for (char32_t candidate : {UpperOf(c), c}) {
    std::optional<uint8_t> code = UnicodeToCp437(candidate);
    if (code && *code >= 0x80) return *code;
  }
  return '?';
}

}  // namespace

std::pair<char, Text> SplitFileName(const Text& typed, int16_t code_if_empty) {
  for (char ch : typed) {
    uint8_t c = static_cast<uint8_t>(ch);
    // A name names a file in the drive's folder, never a path elsewhere.
    if (c < 32 || c == 127 || c == '/' || c == '\\') throw ProgramError(kBadFileNumber);
  }
  char drive = 'C';
  Text name = typed;
  if (typed.size() >= 2 && typed[1] == ':') {
    if (!IsDriveLetter(typed[0])) throw ProgramError(kBadFileNumber);
    drive = AsciiUpper(typed[0]);
    name = typed.substr(2);
  }
  if (name.find(':') != Text::npos) throw ProgramError(kBadFileNumber);
  if (name.find_first_not_of(' ') == Text::npos) throw ProgramError(code_if_empty);
  size_t dot = name.find('.');
  if (dot != Text::npos) {
    if (dot == 0 || dot > 8 || name.find('.', dot + 1) != Text::npos) {
      throw ProgramError(kBadFileNumber);
    }
  }
  return {drive, name};
}

std::string Drives::DriveFolder(char letter) {
  if (!IsDriveLetter(letter)) throw ProgramError(kFileNotFound);
  char upper = AsciiUpper(letter);
  if (upper == 'C') return ".";
  for (char name : {upper, static_cast<char>(upper - 'A' + 'a')}) {
    std::string folder(1, name);
    if (fs_.IsDirectory(folder)) return folder;
  }
  throw ProgramError(kDiskNotReady);
}

std::string Drives::Resolve(const Text& typed, int16_t code_if_empty) {
  auto [drive, name] = SplitFileName(typed, code_if_empty);
  std::string folder = DriveFolder(drive);
  std::string host_name = Cp437ToUtf8(name);
  std::string exact = Join(folder, host_name);
  if (fs_.Identify(exact)) return exact;
  std::vector<DirectoryEntry> entries = fs_.List(folder);
  for (const DirectoryEntry& e : entries) {
    if (e.name == host_name) return exact;
  }
  for (const DirectoryEntry& e : entries) {
    if (e.kind != EntryKind::Directory && SameIgnoringCase(e.name, host_name)) {
      return Join(folder, e.name);
    }
  }
  return exact;
}

std::string Drives::ResolveFile(const Text& typed) {
  return Resolve(typed, kFileNotFound);
}

std::string Drives::ResolveNewFile(const Text& typed) {
  return Resolve(typed, kBadFileNumber);
}

Text EntryForm(const std::string& host_name) {
  std::vector<char32_t> cps = DecodeUtf8(host_name);
  auto last_dot = std::find(cps.rbegin(), cps.rend(), U'.');
  size_t name_end = last_dot == cps.rend() ? cps.size() : cps.rend() - last_dot - 1;
  Text form(12, ' ');
  for (size_t i = 0; i < std::min<size_t>(name_end, 8); ++i) form[i] = ShownCode(cps[i]);
  if (name_end < cps.size()) {
    size_t ext = cps.size() - name_end - 1;
    if (ext > 0) form[8] = '.';
    for (size_t i = 0; i < std::min<size_t>(ext, 3); ++i) {
      form[9 + i] = static_cast<char>(ShownCode(cps[name_end + 1 + i]));
    }
  }
  return form;
}

std::vector<Text> ListOrdinaryFiles(Drives& drives, char letter) {
  std::string folder = drives.DriveFolder(letter);
  std::vector<Text> forms;
  for (const DirectoryEntry& e : drives.fs().List(folder)) {
    if (e.kind == EntryKind::RegularFile && !e.name.starts_with('.')) {
      forms.push_back(EntryForm(e.name));
    }
  }
  if (forms.empty()) throw ProgramError(kFileNotFound);
  return forms;
}

}  // namespace vornake
