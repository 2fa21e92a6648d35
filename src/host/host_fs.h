#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/host_file.h"

namespace vornake {

enum class EntryKind { RegularFile, Directory, Other };

struct DirectoryEntry {
  std::string name;  ///< host name, as bytes
  EntryKind kind;    ///< a symbolic link to a regular file counts as RegularFile
};

/// The host file system: the POSIX one, or an in-memory one that injects faults.
/// Paths are host paths (UTF-8), relative to the working directory.
class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;
  virtual std::unique_ptr<HostFile> OpenForReading(const std::string& path) = 0;
  /// A new file for the name, which it takes when closed, replacing a file
  /// of that name (whose owner, group and permissions it keeps): until then
  /// that file stays as it was, and a file dropped unclosed (or the program
  /// ending meanwhile) leaves it so. What would keep the name from being
  /// opened for writing is refused here: a folder or special file (52), a
  /// symbolic link (52, never followed), a file or drive that may not be
  /// written (70).
  virtual std::unique_ptr<HostFile> Create(const std::string& path) = 0;
  /// The identity of an existing file (links followed), or none.
  virtual std::optional<FileIdentity> Identify(const std::string& path) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  /// The entries of a directory in directory order ("." and ".." left out).
  virtual std::vector<DirectoryEntry> List(const std::string& directory) = 0;
};

}  // namespace vornake
