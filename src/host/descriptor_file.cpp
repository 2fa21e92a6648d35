#include "host/descriptor_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vornake {

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

DescriptorFile::DescriptorFile(int fd, bool owned) : fd_(fd), owned_(owned) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    if (owned_) ::close(fd_);
    fd_ = -1;
    FailWithErrno(error, HostAccess::Reading);
  }
  Describe(st);
}

DescriptorFile::DescriptorFile(int fd, bool owned, const struct stat& st) : fd_(fd), owned_(owned) {
  Describe(st);
}

void DescriptorFile::Describe(const struct stat& st) {
  identity_ = IdentityOf(st);
  directory_ = S_ISDIR(st.st_mode);
  if (S_ISREG(st.st_mode)) {
    size_ = static_cast<uint64_t>(st.st_size);
    modified_ = st.st_mtim;
    changed_ = st.st_ctim;
    // Only a file of our own is written at offsets (one the program opened,
    // so at offset 0): standard output, even on a file, is written in order,
    // so that its position moves on as for any other writer sharing it.
    seekable_ = owned_;
  }
}

bool DescriptorFile::ChangedSinceOpened() const {
  if (!size_) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0) FailWithErrno(errno, HostAccess::Reading);
  const auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return static_cast<uint64_t>(st.st_size) != *size_ || !same(st.st_mtim, modified_) ||
         !same(st.st_ctim, changed_);
}

DescriptorFile::~DescriptorFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

size_t DescriptorFile::Read(uint8_t* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) {
      bytes_read_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) FailWithErrno(errno, HostAccess::Reading);
  }
}

size_t DescriptorFile::ReadAt(uint64_t offset, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(errno, HostAccess::Reading);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
    bytes_read_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
  }
  return done;
}

void DescriptorFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  // Written in order, a stream cannot go back to rewrite what it sent.
  if (!seekable_ && offset != written_end_) FailWithErrno(ESPIPE, HostAccess::Writing);
  while (size > 0) {
    const ssize_t n = seekable_ ? ::pwrite(fd_, data, size, static_cast<off_t>(offset))
                                : ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(errno, HostAccess::Writing);
    }
    // Nothing taken and no reason given (a device or a network file system
    // that gives up): another try would loop for ever.
    if (n == 0) FailWithErrno(EIO, HostAccess::Writing);
    // A short write is followed by another try, which reports the reason.
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  if (!seekable_) written_end_ = offset;
}

void DescriptorFile::Close() {
  if (fd_ < 0 || !owned_) return;
  const int fd = fd_;
  fd_ = -1;
  // On Linux the descriptor is gone even when close reports EINTR: no retry.
  if (::close(fd) != 0 && errno != EINTR) FailWithErrno(errno, HostAccess::Writing);
}

int OpenRetrying(int dir_fd, const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir_fd, path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::unique_ptr<DescriptorFile> OpenHostInput(const std::string& path) {
  const int fd = OpenRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) FailWithErrno(errno, HostAccess::Reading);
  auto file = std::make_unique<DescriptorFile>(fd, true);
  if (file->directory()) FailWithErrno(EISDIR, HostAccess::Reading);
  return file;
}

}  // namespace vornake
