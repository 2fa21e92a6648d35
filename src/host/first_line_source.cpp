#include "host/first_line_source.h"

#include <unistd.h>

#include <cerrno>

#include "host/host_error.h"

namespace vornake {

std::span<const uint8_t> FirstLineSource::Peek() {
  if (position_ == length_) {
    ssize_t n;
    do {
      n = ::pread(fd_, bytes_, sizeof bytes_, static_cast<off_t>(offset_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) FailWithErrno(errno, HostAccess::Reading);
    offset_ += static_cast<uint64_t>(n);
    position_ = 0;
    length_ = static_cast<size_t>(n);
  }
  return {bytes_ + position_, length_ - position_};
}

}  // namespace vornake
