// Loaded into the program by a test (LD_PRELOAD), never built into it: what
// another process racing the program could do, done at the one moment that
// matters, so that the test sees it every time.
//
//   VORNAKE_LINK_AT_OPEN=NAME:TO   just before the program opens NAME for
//                                  writing, NAME becomes a symbolic link to TO
//   VORNAKE_CHANGE_AT_READ=NAME:HOW   just before the program first reads the
//                                  file NAME (read or mmap), it is changed:
//                                  "rewrite" reverses its bytes in place and
//                                  gives back its modification time (as
//                                  touch -r would), "truncate" cuts it to half
//   VORNAKE_CHANGE_AT_PREAD=NAME:HOW  the same before the first read at an
//                                  offset (pread)
// The calls go to the kernel directly, and nothing is looked at before the
// variable is found set: a sanitizer's runtime may make them before it is
// ready for anything else (a lookup, a guarded static, an allocation).

#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

/// NAME and what follows the last colon of a variable, or false.
bool Split(const char* variable, std::string& name, std::string& rest) {
  const char* value = getenv(variable);
  if (value == nullptr) return false;
  const std::string text = value;
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  name = text.substr(0, colon);
  rest = text.substr(colon + 1);
  return true;
}

std::atomic<bool> g_linked{false};

void LinkAt(const char* path, int flags) {
  if ((flags & O_ACCMODE) == O_RDONLY || g_linked.load()) return;
  if (getenv("VORNAKE_LINK_AT_OPEN") == nullptr) return;
  std::string name, to;
  if (!Split("VORNAKE_LINK_AT_OPEN", name, to) || name != path) return;
  if (g_linked.exchange(true)) return;
  const std::string swap = name + ".racing";
  if (symlink(to.c_str(), swap.c_str()) == 0) rename(swap.c_str(), name.c_str());
}

std::atomic<bool> g_changed{false};

/// Waits until a change now would give the file another ctime: the kernel
/// stamps files from a clock that moves by ticks.
void PastTheTickOf(const struct stat& st) {
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.st_ctim.tv_sec ||
        (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) {
      return;
    }
    usleep(1000);
  }
}

void ChangeAt(int fd, const char* variable = "VORNAKE_CHANGE_AT_READ") {
  if (g_changed.load() || getenv(variable) == nullptr) return;
  std::string name, how;
  if (!Split(variable, name, how)) return;
  struct stat named, read;
  if (stat(name.c_str(), &named) != 0 || fstat(fd, &read) != 0) return;
  if (named.st_dev != read.st_dev || named.st_ino != read.st_ino) return;
  if (g_changed.exchange(true)) return;
  const int file = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (file < 0) return;
  PastTheTickOf(named);
  if (how == "truncate") {
    if (ftruncate(file, named.st_size / 2) != 0) abort();
  } else {
    std::vector<char> bytes(static_cast<size_t>(named.st_size));
    if (syscall(SYS_pread64, file, bytes.data(), bytes.size(), 0) !=
        static_cast<ssize_t>(bytes.size())) {
      abort();
    }
    std::reverse(bytes.begin(), bytes.end());
    if (pwrite(file, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) abort();
    const timespec times[2] = {{0, UTIME_OMIT}, named.st_mtim};
    if (futimens(file, times) != 0) abort();
  }
  close(file);
}

int Open(int dir_fd, const char* path, int flags, va_list args) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) mode = va_arg(args, mode_t);
  LinkAt(path, flags);
  return static_cast<int>(syscall(SYS_openat, dir_fd, path, flags, mode));
}

void* Map(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
  if (fd >= 0) ChangeAt(fd);
  return reinterpret_cast<void*>(syscall(SYS_mmap, at, length, protection, flags, fd, offset));
}

}  // namespace

extern "C" int openat(int dir_fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Open(dir_fd, path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int openat64(int dir_fd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = Open(dir_fd, path, flags, args);
  va_end(args);
  return fd;
}

extern "C" ssize_t read(int fd, void* bytes, size_t size) {
  ChangeAt(fd);
  return syscall(SYS_read, fd, bytes, size);
}

extern "C" ssize_t pread(int fd, void* bytes, size_t size, off_t offset) {
  ChangeAt(fd, "VORNAKE_CHANGE_AT_PREAD");
  return syscall(SYS_pread64, fd, bytes, size, offset);
}

extern "C" void* mmap(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
  return Map(at, length, protection, flags, fd, offset);
}

extern "C" void* mmap64(void* at, size_t length, int protection, int flags, int fd, off_t offset) {
  return Map(at, length, protection, flags, fd, offset);
}
