#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornake {

/// What makes two names the same file: device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class EntryKind { RegularFile, Directory, Other };

struct DirectoryEntry {
  std::string name;  ///< host name, as bytes
  EntryKind kind;    ///< a symbolic link to a regular file counts as RegularFile
};

/// One open host file. Every failure throws ProgramError with the table's code.
/// Read and WriteAt may be called from a thread other than the one that opened
/// the file (the slots read ahead and write behind), never two calls at once.
class HostFile {
 public:
  virtual ~HostFile() = default;
  /// Up to `size` bytes from the current read position; 0 at the end.
  virtual size_t Read(uint8_t* buffer, size_t size) = 0;
  /// Writes all bytes at `offset`. On failure what was written stays written
  /// and ProgramError is thrown (61 when the disk is full).
  virtual void WriteAt(uint64_t offset, const uint8_t* data, size_t size) = 0;
  virtual FileIdentity Identity() const = 0;
  virtual void Close() = 0;
  /// The size of a regular file opened for reading, as it was when opened;
  /// none for a file whose size cannot be known (a pipe, a device) or that
  /// was created. It only sizes the reads: the end is where Read returns 0.
  virtual std::optional<uint64_t> KnownSize() const { return std::nullopt; }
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
