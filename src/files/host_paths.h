#pragma once

// Host file operations of the command line, beside the drive-based seam: files
// named by any host path, descriptors the process already holds (standard
// input and output), and a folder held open to make an output in and give it
// its name. Every failure throws a HostFailure: its code is the table's, and
// it keeps the host's errno for a message.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/program_error.h"
#include "files/host_fs.h"
#include "files/posix_fs.h"

namespace vornake {

/// A ProgramError that also keeps the host's reason (an errno) and what the
/// failing call was doing.
class HostFailure : public ProgramError {
 public:
  HostFailure(int16_t code, int host_error, HostAccess access)
      : ProgramError(code), host_error_(host_error), access_(access) {}
  int host_error() const { return host_error_; }
  HostAccess access() const { return access_; }

 private:
  int host_error_;
  HostAccess access_;
};

/// A host file on a descriptor, as the command line reads and writes it.
class DescriptorFile : public HostFile {
 public:
  /// `owned`: closed with the file. A descriptor that is not owned (standard
  /// input or output), or one that cannot seek, is read and written in order:
  /// every WriteAt must continue where the last one ended.
  DescriptorFile(int fd, bool owned);
  ~DescriptorFile() override;

  size_t Read(uint8_t* buffer, size_t size) override;
  void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override;
  FileIdentity Identity() const override { return identity_; }
  void Close() override;

  /// Bytes read so far; any thread may ask while another reads.
  uint64_t bytes_read() const { return bytes_read_.load(std::memory_order_relaxed); }
  /// The size of a regular file when it was opened, none for other files.
  std::optional<uint64_t> size() const { return size_; }
  std::optional<uint64_t> KnownSize() const override { return size_; }
  int fd() const { return fd_; }
  bool directory() const { return directory_; }

 private:
  int fd_;
  bool owned_;
  bool seekable_ = false;
  bool directory_ = false;
  FileIdentity identity_;
  std::optional<uint64_t> size_;
  /// Counted by the thread that reads (the read-ahead's, say) and shown by
  /// the progress line on another; a count only, so nothing is ordered by it.
  std::atomic<uint64_t> bytes_read_{0};
  uint64_t written_end_ = 0;  ///< where the next in-order write goes
};

/// Opens a host path for reading: a regular file, a pipe or a device (not a
/// folder). Links are followed.
std::unique_ptr<DescriptorFile> OpenHostInput(const std::string& path);

/// What a host path names now, links followed; none when nothing is there.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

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
