// Loaded into the program by a test (LD_PRELOAD), never built into it: the
// host fails as VORNAKE_HOST_FAULT says, as some devices and file systems do.
//   zero-write  a write to standard output takes nothing and gives no reason
//   no-map      a file cannot be mapped (ENODEV), as on a file system that
//               maps nothing; anonymous memory is mapped as ever
//   slow-write  a write to a regular file waits 3 seconds first, as on a
//               slow disk, so that a signal finds the output in the making
//   no-tmpfile  a folder makes no unnamed files (EOPNOTSUPP), as some file
//               systems do not
// Faults combine: VORNAKE_HOST_FAULT=no-tmpfile,slow-write.
// The calls go to the kernel directly: a sanitizer's runtime may call these
// before it is ready for anything else (a lookup, a guarded static).

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

bool Fault(const char* name) {
  const char* faults = getenv("VORNAKE_HOST_FAULT");
  const size_t length = strlen(name);
  for (const char* at = faults; at != nullptr && *at != '\0';) {
    const char* end = strchr(at, ',');
    const size_t item = end ? static_cast<size_t>(end - at) : strlen(at);
    if (item == length && strncmp(at, name, length) == 0) return true;
    at = end ? end + 1 : nullptr;
  }
  return false;
}

int OpenAt(int dir_fd, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) mode = va_arg(args, mode_t);
  if ((flags & O_TMPFILE) == O_TMPFILE && Fault("no-tmpfile")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, dir_fd, path, flags, mode));
}

void WaitIfSlow(int fd) {
  struct stat st;
  if (!Fault("slow-write") || syscall(SYS_fstat, fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const timespec wait{3, 0};
  syscall(SYS_nanosleep, &wait, nullptr);
}

}  // namespace

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenAt(dir_fd, path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int openat64(int dir_fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenAt(dir_fd, path, flags, args);
  va_end(args);
  return fd;
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  if (fd == STDOUT_FILENO && size > 0 && Fault("zero-write")) return 0;
  WaitIfSlow(fd);
  return syscall(SYS_write, fd, bytes, size);
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
  WaitIfSlow(fd);
  return syscall(SYS_pwrite64, fd, bytes, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t offset) {
  return pwrite(fd, bytes, size, offset);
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
