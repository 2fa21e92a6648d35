#pragma once

// Host file operations of the command line, beside the drive-based seam: files
// named by any host path, descriptors the process already holds (standard
// input and output), and a folder held open to make an output in and give it
// its name. Every failure throws a HostFailure: its code is the table's, and
// it keeps the host's errno for a message.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "files/descriptor_file.h"
#include "files/host_error.h"
#include "files/host_fs.h"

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

/// A folder held open, so that the names in it are looked up, made and
/// renamed without walking its path again, and its identity is taken once.
class HostFolder {
 public:
  /// Fails (Creating) as making a file in it would.
  explicit HostFolder(const std::string& path);
  ~HostFolder();
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  const std::string& path() const { return path_; }
  FileIdentity identity() const { return identity_; }

  /// What stands at `name` in this folder, `path` being the folder's path and
  /// the name; one look unless it is a symbolic link.
  OutputTarget Resolve(const std::string& name, const std::string& path) const;
  /// A new file with no name, made with the modes a new file gets, to be
  /// linked in when complete; none where the file system has no such files
  /// (then never tried again in this folder).
  std::unique_ptr<DescriptorFile> CreateUnnamed();
  /// Gives the unnamed file on `fd` the name; fails with EEXIST (code 55)
  /// when the name is taken, replacing nothing.
  void LinkIn(int fd, const std::string& name);
  /// Links it in under a new name of its own starting with `prefix`; returns the name.
  std::string LinkInTemporary(int fd, const std::string& prefix);
  /// A new, empty file under a name of its own starting with `prefix` (set
  /// in `name`), made with the modes a new file gets, never through a link.
  std::unique_ptr<DescriptorFile> CreateTemporary(const std::string& prefix, std::string& name);
  /// Renames `from` onto `to`; unless `replace`, fails with EEXIST (code 55)
  /// when `to` exists, without a moment when it could be replaced.
  void Rename(const std::string& from, const std::string& to, bool replace);
  void Remove(const std::string& name);
  /// Makes no more unnamed files here, as on a file system without them.
  void RefuseUnnamed() { unnamed_refused_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  FileIdentity identity_;
  bool unnamed_refused_ = false;
};

/// Opens a character device, FIFO or socket named `path` for writing into
/// as a shell's redirection would (waiting for a FIFO's reader), neither
/// creating nor truncating. A socket, which no open reaches, is found among
/// the process's own descriptors (a /dev/stdout that is one).
std::unique_ptr<DescriptorFile> OpenStreamOutput(const std::string& path);

/// Gives a new file the owner and group of the regular file it replaces (as
/// found at its name) where the process may (root may; anyone may keep a
/// group of their own), and its permission bits (set-id bits aside).
void TakeOwnerAndModes(int fd, const OutputTarget& replaced);

/// The folder part of a host path ("." for a bare name), and the name after it.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

}  // namespace vornake
