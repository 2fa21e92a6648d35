// Loaded into the program by a test (LD_PRELOAD), never built into it: the
// first read or positioned write made on a thread other than the main one
// faults there, as a bug in the work of a kept thread would.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Read at the fault, so that the compiler cannot see the null it holds.
volatile uintptr_t g_nowhere = 0;

void FaultOffTheMainThread() {
  if (syscall(SYS_gettid) == getpid()) return;
  *reinterpret_cast<volatile int*>(g_nowhere) = 1;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* bytes, size_t size) {
  FaultOffTheMainThread();
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  return next(fd, bytes, size);
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
  FaultOffTheMainThread();
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return next(fd, bytes, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t offset) {
  FaultOffTheMainThread();
  static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return next(fd, bytes, size, offset);
}
