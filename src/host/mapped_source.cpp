#include "host/mapped_source.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/program_error.h"
#include "host/host_error.h"
#include "host/input_changed.h"

namespace vornake {

namespace {

// The mapped window, for the SIGBUS handler, and the page size, taken before
// the handler can run (sysconf is not safe in a handler).
uint8_t* volatile fault_window = nullptr;
volatile size_t fault_window_length = 0;
volatile sig_atomic_t window_failed = 0;
volatile long page_size = 4096;
// What SIGBUS did before the source took it, for a fault outside the window.
struct sigaction bus_before {};

/// A SIGBUS that was sent (kill, sigqueue, tgkill), not raised by a fault:
/// it goes to the handler from before as a sent signal would, with this
/// source's handler taken back afterwards, should that one return (or ignore
/// it), so that the window stays guarded. The signal is blocked while this
/// handler runs: raised now, it waits, and is delivered as it is unblocked.
void PassOnSent(int signal_number) {
  struct sigaction ours;
  ::sigaction(signal_number, &bus_before, &ours);
  ::raise(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
  ::sigaction(signal_number, &ours, nullptr);
}

/// A page of the window that cannot be read: the rest of the window becomes
/// zero pages, so the access that faulted goes on, and the source reports the
/// failure at its next Peek. A fault outside the window is a crash as ever:
/// it goes to the handler from before (the crash handler's), as the access
/// faults again. A sent SIGBUS carries no address (si_code <= 0). Calls mmap,
/// sigaction, raise and pthread_sigmask only (async-signal-safe calls).
extern "C" void OnWindowFault(int signal_number, siginfo_t* info, void*) {
  if (info->si_code <= 0) {
    PassOnSent(signal_number);
    return;
  }
  uint8_t* const window = fault_window;
  const size_t length = fault_window_length;
  auto* at = static_cast<uint8_t*>(info->si_addr);
  if (window != nullptr && at >= window && at < window + length) {
    const long page = page_size;
    uint8_t* const from = window + (at - window) / page * page;
    void* zeros = ::mmap(from, static_cast<size_t>(window + length - from), PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      window_failed = 1;
      return;
    }
  }
  ::sigaction(signal_number, &bus_before, nullptr);
}

}  // namespace

MappedSource::MappedSource(int fd, uint64_t size) : fd_(fd), size_(size) {
  window_failed = 0;
  page_size = ::sysconf(_SC_PAGESIZE);
  struct sigaction action {};
  action.sa_sigaction = OnWindowFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, nullptr, &old_bus_);
  bus_before = old_bus_;  // before the handler that reads it can run
  ::sigaction(SIGBUS, &action, nullptr);
}

MappedSource::~MappedSource() {
  Unmap();
  ::sigaction(SIGBUS, &old_bus_, nullptr);
}

std::span<const uint8_t> MappedSource::Peek() {
  if (window_failed) {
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
  fault_window_length = length;
  fault_window = static_cast<uint8_t*>(at);
  return true;
}

void MappedSource::Unmap() {
  fault_window = nullptr;
  if (window_ != nullptr) ::munmap(const_cast<uint8_t*>(window_), length_);
  window_ = nullptr;
}

}  // namespace vornake
