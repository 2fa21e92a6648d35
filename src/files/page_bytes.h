#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace vornake {

struct FreeBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using PageBytes = std::unique_ptr<uint8_t[], FreeBytes>;

/// `size` zeroed bytes starting at a page boundary. The kernel copies into
/// and out of such a buffer several times faster than one a few bytes off (as
/// a large allocation otherwise is); zeroed, every page is resident from the
/// start, so memory does not depend on how much passes through it.
inline PageBytes MakePageBytes(size_t size) {
  constexpr size_t kPage = 4096;
  const size_t rounded = (size + kPage - 1) / kPage * kPage;
  auto* bytes = static_cast<uint8_t*>(std::aligned_alloc(kPage, rounded));
  if (bytes == nullptr) throw std::bad_alloc();
  std::memset(bytes, 0, rounded);
  return PageBytes(bytes);
}

}  // namespace vornake
