#pragma once

#include "files/host_fs.h"

namespace vornake {

/// The host's own file system through POSIX calls. Failures become the
/// program's error codes:
///   53  ENOENT, ENOTDIR; ELOOP but while creating; also EACCES/EPERM when
///       opening for reading (a file the user may not read is, for this
///       program, not there)
///   61  ENOSPC, EDQUOT, EFBIG while writing
///   67  ENOSPC, EDQUOT while creating; EMFILE, ENFILE anywhere
///   70  EROFS, ETXTBSY; EACCES/EPERM while creating or writing
///   72  EIO; EACCES/EPERM while listing a folder; anything not named here
///   52  ENAMETOOLONG, EINVAL; creating over a directory (EISDIR), a special file
///       (ENXIO) or a symbolic link (ELOOP: Create never follows one)
/// Opening anything but a regular file for reading is 53; reading follows
/// symbolic links. EINTR is retried.
/// SIGXFSZ must be ignored by the program so that EFBIG arrives as an error.
class PosixFileSystem : public HostFileSystem {
 public:
  std::unique_ptr<HostFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<HostFile> Create(const std::string& path) override;
  std::optional<FileIdentity> Identify(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  std::vector<DirectoryEntry> List(const std::string& directory) override;
};

/// What a host call was doing when it failed: the same errno means
/// different things while reading, creating, writing or listing.
enum class HostAccess { Reading, Creating, Writing, Listing };

/// The program's error code for a host errno.
int16_t ErrorCodeForErrno(int error, HostAccess access);

}  // namespace vornake
