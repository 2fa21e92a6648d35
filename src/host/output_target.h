#pragma once

// What stands at an output name, and the outputs that are written into rather
// than replaced: devices, FIFOs and sockets. Every failure throws a
// HostFailure.

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <stdexcept>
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
/// An open descriptor of this process (/dev/stdout, /dev/fd/N,
/// /proc/self/fd/N): written through at its offset, as standard output is,
/// never replaced.
struct OwnDescriptor {
  int fd = -1;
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
  std::variant<NewFile, RegularFile, StreamFile, OwnDescriptor, FolderFile, BlockDevice> file;

  /// The identity of what stands there, none for a new file or a descriptor.
  std::optional<FileIdentity> identity() const;
  /// The regular file that stands there, or null.
  const RegularFile* regular() const { return std::get_if<RegularFile>(&file); }
};
/// An output that is not written, for a reason of its own (the name that
/// failed is the output's).
class OutputRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Looks at an output name, following its symbolic links one by one; fails
/// (Creating) when it cannot be looked at. A link in a sticky folder that
/// others may write is followed only when it is the caller's or the folder
/// owner's, as the kernel's protected links are: OutputRefused otherwise.
OutputTarget ResolveOutput(const std::string& name);

/// What stands at an output name, from its stat (links followed).
void ClassifyOutput(OutputTarget& target, const struct stat& st);

/// Opens the character device, FIFO or socket `seen` at `path` for writing
/// into as a shell's redirection would (waiting for a FIFO's reader), neither
/// creating nor truncating. A socket, which no open reaches, is found among
/// the process's own descriptors (a /dev/stdout that is one). What the open
/// reaches must be `seen` itself: OutputRefused when another file has taken
/// the name meanwhile.
std::unique_ptr<DescriptorFile> OpenStreamOutput(const std::string& path, const StreamFile& seen);

/// Gives the new file `to` the extended attributes of the regular file
/// `from` (its ACL among them) where the file system takes them; one that is
/// not supported or not allowed is left out.
void CopyExtendedAttributes(int from, int to);

/// Gives a new file the owner and group of the regular file it replaces (as
/// found at its name) where the process may (root may; anyone may keep a
/// group of their own), and its permission bits (set-id bits aside).
void TakeOwnerAndModes(int fd, const RegularFile& replaced);

}  // namespace vornake
