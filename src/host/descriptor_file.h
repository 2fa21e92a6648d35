#pragma once

// The program's one host file on a POSIX descriptor: the drives' files, the
// command line's inputs and outputs, standard input and output. Every
// failure throws a HostFailure that keeps the host's errno.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/host_error.h"
#include "host/host_fs.h"

namespace vornake {

/// What makes a host file the same file: its device and inode.
FileIdentity IdentityOf(const struct stat& st);

class DescriptorFile : public HostFile {
 public:
  /// `owned`: closed with the file. A descriptor that is not owned (standard
  /// input or output), or one that cannot seek, is read and written in order:
  /// every WriteAt must continue where the last one ended. A file that can
  /// seek takes WriteAt and ReadAt from several threads at once.
  DescriptorFile(int fd, bool owned);
  /// As above, with the descriptor's stat already taken.
  DescriptorFile(int fd, bool owned, const struct stat& st);
  ~DescriptorFile() override;

  size_t Read(uint8_t* buffer, size_t size) override;
  /// Up to `size` bytes from `offset` of a file that can seek, fewer only at
  /// its end, the read position left where it stands (counted in bytes_read).
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t size);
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
  /// Whether a regular file's size, modification time or change time differs
  /// from what it was when it was opened (one fstat); false for other files.
  /// The change time moves with every write and no user can set it back.
  bool ChangedSinceOpened() const;

 private:
  void Describe(const struct stat& st);

  int fd_;
  bool owned_;
  bool seekable_ = false;
  bool directory_ = false;
  FileIdentity identity_;
  std::optional<uint64_t> size_;
  struct timespec modified_ {};  ///< of a regular file, when it was opened
  struct timespec changed_ {};   ///< its change time then
  /// Counted by the thread that reads (the read-ahead's, say) and shown by
  /// the progress line on another; a count only, so nothing is ordered by it.
  std::atomic<uint64_t> bytes_read_{0};
  uint64_t written_end_ = 0;  ///< where a stream's next write goes
};

/// openat(2) (AT_FDCWD for a path of the working directory), tried again
/// when a signal interrupts it; -1 with errno as the call left it.
int OpenRetrying(int dir_fd, const char* path, int flags, mode_t mode = 0);

/// Opens a host path for reading: a regular file, a pipe or a device (not a
/// folder). Links are followed.
std::unique_ptr<DescriptorFile> OpenHostInput(const std::string& path);

}  // namespace vornake
