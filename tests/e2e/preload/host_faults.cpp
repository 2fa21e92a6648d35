// Loaded into the program by a test (LD_PRELOAD), never built into it: the
// host fails as VORNAKE_HOST_FAULT says, as some devices and file systems do.
//   zero-write  a write to standard output takes nothing and gives no reason
//   no-map      a file cannot be mapped (ENODEV), as on a file system that
//               maps nothing; anonymous memory is mapped as ever
// The calls go to the kernel directly: a sanitizer's runtime may call these
// before it is ready for anything else (a lookup, a guarded static).

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool Fault(const char* name) {
  const char* fault = getenv("VORNAKE_HOST_FAULT");
  return fault != nullptr && strcmp(fault, name) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  if (fd == STDOUT_FILENO && size > 0 && Fault("zero-write")) return 0;
  return syscall(SYS_write, fd, bytes, size);
}

extern "C" void* mmap(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
  if (fd >= 0 && !(flags & MAP_ANONYMOUS) && Fault("no-map")) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(syscall(SYS_mmap, at, length, protection, flags, fd, offset));
}

extern "C" void* mmap64(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap(at, length, protection, flags, fd, offset);
}
