#include "cli/mapped_source.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

#include "files/host_paths.h"

namespace vornake::cli {

namespace {

/// As large as a read piece of the slot forms; a multiple of the page size.
constexpr uint64_t kWindow = uint64_t{1} << 20;

}  // namespace

std::span<const uint8_t> MappedSource::Peek() {
  if (position_ == length_ && offset_ < size_) {
    Unmap();
    const size_t length = static_cast<size_t>(std::min(kWindow, size_ - offset_));
    // Not populated up front: the kernel maps the pages around each fault,
    // which costs less than building every page entry of the window at once.
    void* at = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(offset_));
    if (at == MAP_FAILED) {
      throw HostFailure(ErrorCodeForErrno(errno, HostAccess::Reading), errno, HostAccess::Reading);
    }
    window_ = static_cast<const uint8_t*>(at);
    length_ = length;
    position_ = 0;
    offset_ += length;
  }
  return {window_ + position_, length_ - position_};
}

void MappedSource::Unmap() {
  if (window_ != nullptr) ::munmap(const_cast<uint8_t*>(window_), length_);
  window_ = nullptr;
}

}  // namespace vornake::cli
