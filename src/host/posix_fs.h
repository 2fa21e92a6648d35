#pragma once

#include "host/host_error.h"
#include "host/host_fs.h"

namespace vornake {

/// The host's own file system through POSIX calls. Failures become the
/// program's error codes by ErrorCodeForErrno (files/host_error.h). Opening
/// anything but a regular file for reading is 53; reading follows symbolic
/// links. EINTR is retried. SIGXFSZ must be ignored by the program so that
/// EFBIG arrives as an error.
class PosixFileSystem : public HostFileSystem {
 public:
  std::unique_ptr<HostFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<HostFile> Create(const std::string& path) override;
  std::optional<FileIdentity> Identify(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  std::vector<DirectoryEntry> List(const std::string& directory) override;
};

}  // namespace vornake
