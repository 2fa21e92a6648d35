#pragma once

// What stands at an output name, and the outputs that are written into rather
// than replaced: devices, FIFOs and sockets. Every failure throws a
// HostFailure.

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "host/descriptor_file.h"

namespace vornake {

/// Nothing stands at the name: a new file is made.
struct NewFile {};
/// A regular file, replaced by a new one that takes its owner, group and
/// permission bits.
struct RegularFile {
  FileIdentity identity;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};
/// A character device, FIFO or socket: written into, never replaced. What
/// the name is opened to must be this very file.
struct StreamFile {
  FileIdentity identity;
  mode_t type = 0;  ///< S_IFCHR, S_IFIFO or S_IFSOCK
};
/// Refused.
struct FolderFile {
  FileIdentity identity;
};
/// Refused.
struct BlockDevice {
  FileIdentity identity;
};

/// What stands at an output name, symbolic links followed.
struct OutputTarget {
  /// The name to make or replace: for a symbolic link, the file it leads to
  /// (also when that is missing), so that the link stays a link.
  std::string path;
  /// A symbolic link whose file is missing.
  bool dangling_link = false;
  std::variant<NewFile, RegularFile, StreamFile, FolderFile, BlockDevice> file;

  /// The identity of what stands there, none for a new file.
  std::optional<FileIdentity> identity() const;
  /// The regular file that stands there, or null.
  const RegularFile* regular() const { return std::get_if<RegularFile>(&file); }
};
/// Looks at an output name; fails (Creating) when it cannot be looked at.
OutputTarget ResolveOutput(const std::string& name);

/// What stands at an output name, from its stat (links followed).
void ClassifyOutput(OutputTarget& target, const struct stat& st);

/// Opens a character device, FIFO or socket named `path` for writing into
/// as a shell's redirection would (waiting for a FIFO's reader), neither
/// creating nor truncating. A socket, which no open reaches, is found among
/// the process's own descriptors (a /dev/stdout that is one).
std::unique_ptr<DescriptorFile> OpenStreamOutput(const std::string& path);

/// Gives a new file the owner and group of the regular file it replaces (as
/// found at its name) where the process may (root may; anyone may keep a
/// group of their own), and its permission bits (set-id bits aside).
void TakeOwnerAndModes(int fd, const RegularFile& replaced);

}  // namespace vornake
