#include "host/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/host_error.h"
#include "host/input_changed.h"

namespace vornake {

MappedFile::MappedFile(int fd, uint64_t size) : fd_(fd), size_(size) {
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (at == MAP_FAILED) FailWithErrno(errno, HostAccess::Reading);
  data_ = static_cast<const uint8_t*>(at);
  guard_.Cover(data_, size);
}

MappedFile::~MappedFile() {
  guard_.Uncover();
  ::munmap(const_cast<uint8_t*>(data_), size_);
}

void MappedFile::Release(uint64_t offset, uint64_t length) const {
  const uint64_t page = MappedFault::page();
  const uint64_t from = (offset + page - 1) / page * page;
  const uint64_t to = (offset + length) / page * page;
  if (to > from) ::madvise(const_cast<uint8_t*>(data_) + from, to - from, MADV_DONTNEED);
}

bool MappedFile::Copy(uint64_t offset, std::span<uint8_t> into) const {
  while (!into.empty()) {
    const ssize_t got = ::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into = into.subspan(static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

void MappedFile::Readable(uint64_t end) const {
  if (guard_.failed() >= end) return;
  // A file cut short under the mapping is no failure of the disk.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) < size_) throw InputChanged();
  FailWithErrno(EIO, HostAccess::Reading);
}

}  // namespace vornake
