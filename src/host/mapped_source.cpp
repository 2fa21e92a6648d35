#include "host/mapped_source.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/program_error.h"
#include "host/host_error.h"
#include "host/input_changed.h"

namespace vornake {

MappedSource::MappedSource(int fd, uint64_t size) : fd_(fd), size_(size) {}

MappedSource::~MappedSource() {
  Unmap();
}

std::span<const uint8_t> MappedSource::Peek() {
  if (guard_.failed() != MappedFault::kNone) {
    // A file cut short under the mapping is no failure of the disk.
    struct stat st;
    if (::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) < size_) throw InputChanged();
    FailWithErrno(EIO, HostAccess::Reading);
  }
  if (position_ == length_ && offset_ < size_ && !MapNext()) {
    FailWithErrno(errno, HostAccess::Reading);
  }
  return {window_ + position_, length_ - position_};
}

bool MappedSource::Start() {
  return size_ > 0 && MapNext();
}

bool MappedSource::MapNext() {
  Unmap();
  const size_t length = static_cast<size_t>(std::min(MappedSource::kWindow, size_ - offset_));
  // Not populated up front: the kernel maps the pages around each fault,
  // which costs less than building every page entry of the window at once.
  void* at = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(offset_));
  if (at == MAP_FAILED) return false;
  window_ = static_cast<const uint8_t*>(at);
  length_ = length;
  position_ = 0;
  offset_ += length;
  guard_.Cover(window_, length);
  return true;
}

void MappedSource::Unmap() {
  guard_.Uncover();
  if (window_ != nullptr) ::munmap(const_cast<uint8_t*>(window_), length_);
  window_ = nullptr;
}

}  // namespace vornake
