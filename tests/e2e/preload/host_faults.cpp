// Loaded into the program by a test (LD_PRELOAD), never built into it: the
// host fails as VORNAKE_HOST_FAULT says, as some devices and file systems do.
//   zero-write  a write to standard output takes nothing and gives no reason
//   no-map      a file cannot be mapped (ENODEV), as on a file system that
//               maps nothing; anonymous memory is mapped as ever

#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool Fault(const char* name) {
  const char* fault = getenv("VORNAKE_HOST_FAULT");
  return fault != nullptr && strcmp(fault, name) == 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  if (fd == STDOUT_FILENO && size > 0 && Fault("zero-write")) return 0;
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return next(fd, bytes, size);
}

extern "C" void* mmap(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
  if (fd >= 0 && !(flags & MAP_ANONYMOUS) && Fault("no-map")) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  static const auto next = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  return next(at, length, protection, flags, fd, offset);
}

extern "C" void* mmap64(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap(at, length, protection, flags, fd, offset);
}
