#include "host/mapped_file.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>

#include "host/host_error.h"
#include "host/input_changed.h"

namespace vornake {

namespace {

// The mapping, for the SIGBUS handler, and the page size, taken before the
// handler can run (sysconf is not safe in a handler).
uint8_t* volatile mapped_start = nullptr;
volatile size_t mapped_length = 0;
volatile long mapped_page = 4096;
/// The offset of the first page found unreadable; none while all were read.
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
std::atomic<uint64_t> first_failed{kNone};
static_assert(std::atomic<uint64_t>::is_always_lock_free);
// What SIGBUS did before, for a fault outside the mapping.
struct sigaction bus_before {};

/// A SIGBUS that was sent (kill, sigqueue, tgkill), not raised by a fault:
/// it goes to the handler from before as a sent signal would, with this
/// handler taken back afterwards, should that one return (or ignore it), so
/// that the mapping stays guarded. The signal is blocked while this handler
/// runs: raised now, it waits, and is delivered as it is unblocked.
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

/// A page of the mapping that cannot be read: the rest of the mapping
/// becomes zero pages, so the access that faulted goes on, and the reading
/// meets the failure where it reaches that page. A fault outside the mapping
/// goes to the handler from before (the crash handler's) as the access faults
/// again. Calls mmap, sigaction, raise and pthread_sigmask only
/// (async-signal-safe calls).
extern "C" void OnMappedFault(int signal_number, siginfo_t* info, void*) {
  // A sent SIGBUS carries no address (si_code <= 0).
  if (info->si_code <= 0) {
    PassOnSent(signal_number);
    return;
  }
  uint8_t* const start = mapped_start;
  const size_t length = mapped_length;
  auto* at = static_cast<uint8_t*>(info->si_addr);
  if (start != nullptr && at >= start && at < start + length) {
    const long page = mapped_page;
    const uint64_t offset = static_cast<uint64_t>(at - start) / page * page;
    void* zeros = ::mmap(start + offset, length - offset, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      uint64_t seen = first_failed.load();
      while (offset < seen && !first_failed.compare_exchange_weak(seen, offset)) {
      }
      return;
    }
  }
  ::sigaction(signal_number, &bus_before, nullptr);
}

}  // namespace

MappedFile::MappedFile(int fd, uint64_t size) : fd_(fd), size_(size) {
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (at == MAP_FAILED) FailWithErrno(errno, HostAccess::Reading);
  data_ = static_cast<const uint8_t*>(at);
  first_failed.store(kNone);
  mapped_page = ::sysconf(_SC_PAGESIZE);
  mapped_length = size;
  mapped_start = static_cast<uint8_t*>(at);
  struct sigaction action {};
  action.sa_sigaction = OnMappedFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, nullptr, &old_bus_);
  bus_before = old_bus_;  // before the handler that reads it can run
  ::sigaction(SIGBUS, &action, nullptr);
}

MappedFile::~MappedFile() {
  ::sigaction(SIGBUS, &old_bus_, nullptr);
  mapped_start = nullptr;
  ::munmap(const_cast<uint8_t*>(data_), size_);
}

void MappedFile::Release(uint64_t offset, uint64_t length) const {
  const uint64_t page = static_cast<uint64_t>(mapped_page);
  const uint64_t from = (offset + page - 1) / page * page;
  const uint64_t to = (offset + length) / page * page;
  if (to > from) ::madvise(const_cast<uint8_t*>(data_) + from, to - from, MADV_DONTNEED);
}

void MappedFile::Readable(uint64_t end) const {
  if (first_failed.load(std::memory_order_relaxed) >= end) return;
  // A file cut short under the mapping is no failure of the disk.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) < size_) throw InputChanged();
  FailWithErrno(EIO, HostAccess::Reading);
}

}  // namespace vornake
