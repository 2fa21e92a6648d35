#pragma once

// What stands at an output name, and the outputs that are written into rather
// than replaced: devices, FIFOs and sockets. Every failure throws a
// HostFailure.

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "host/descriptor_file.h"

namespace vornake {

/// What stands at an output name, symbolic links followed.
struct OutputTarget {
  enum class Kind {
    Absent,       ///< nothing: a new file is made
    Regular,      ///< a regular file, replaced by a new one
    Stream,       ///< a character device, FIFO or socket: written into, never replaced
    Folder,       ///< refused
    BlockDevice,  ///< refused
  };
  Kind kind = Kind::Absent;
  /// The name to make or replace: for a symbolic link, the file it leads to
  /// (also when that is missing), so that the link stays a link.
  std::string path;
  /// A symbolic link whose file is missing.
  bool dangling_link = false;
  std::optional<FileIdentity> identity;  ///< of what stands there
  /// A regular file's owner, group and permission bits, for the file that replaces it.
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};
/// Looks at an output name; fails (Creating) when it cannot be looked at.
OutputTarget ResolveOutput(const std::string& name);

/// The kind of what stands at an output name, from its stat (links followed).
void ClassifyOutput(OutputTarget& target, const struct stat& st);

/// Opens a character device, FIFO or socket named `path` for writing into
/// as a shell's redirection would (waiting for a FIFO's reader), neither
/// creating nor truncating. A socket, which no open reaches, is found among
/// the process's own descriptors (a /dev/stdout that is one).
std::unique_ptr<DescriptorFile> OpenStreamOutput(const std::string& path);

/// Gives a new file the owner and group of the regular file it replaces (as
/// found at its name) where the process may (root may; anyone may keep a
/// group of their own), and its permission bits (set-id bits aside).
void TakeOwnerAndModes(int fd, const OutputTarget& replaced);

}  // namespace vornake
