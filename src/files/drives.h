#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "host/host_fs.h"

namespace vornake {

/// Drive C: is the working directory; folders A, B, D, E, F (or lower case)
/// inside it are the other drives.
class Drives {
 public:
  explicit Drives(HostFileSystem& fs) : fs_(fs) {}

  /// The host path for a typed file name (an optional drive prefix, then the
  /// name). An existing file is found whatever its case, an exact match first;
  /// otherwise the name as typed. Code 52 for a name that cannot be a file
  /// name, 71 when the drive's folder is missing, 53 for an empty name (or one
  /// of blanks only), which names no file.
  std::string ResolveFile(const Text& typed);
  /// As ResolveFile, for a file about to be created: an empty or blank name
  /// is 52, since no file can be created under it.
  std::string ResolveNewFile(const Text& typed);
  /// The host folder of drive letter A-F in either case; 71 when it is missing;
  /// 53 for a letter that names no drive.
  std::string DriveFolder(char letter);

  HostFileSystem& fs() { return fs_; }

 private:
  std::string Resolve(const Text& typed, int16_t code_if_empty);

  HostFileSystem& fs_;
};

/// Checks a typed name and splits it: the drive letter (upper case; 'C'
/// without a prefix) and the name after the prefix. Code 52 when it cannot be
/// a file name: a control character, a '/' or '\\', a dot at its start, more
/// than eight characters before a dot, a second dot, or a ':' other than a
/// drive prefix A: to F:. An empty or blank name gives `code_if_empty`.
std::pair<char, Text> SplitFileName(const Text& typed, int16_t code_if_empty);

/// The 12-character listing form of a host name: the name cut to 8, a dot or
/// blank, the extension cut to 3; upper case; anything code page 437 cannot
/// show, and every control character, as '?'.
Text EntryForm(const std::string& host_name);

/// The ordinary files of a drive (regular files and links to them; names with
/// a leading dot are hidden), as entry forms in directory order. Code 53 when
/// there is none, 71 when the drive's folder is missing.
std::vector<Text> ListOrdinaryFiles(Drives& drives, char letter);

}  // namespace vornake
