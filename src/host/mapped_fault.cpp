#include "host/mapped_fault.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace vornake {

namespace {

/// A guarded region, for the SIGBUS handler: lock-free atomics, which a
/// handler may read and write.
struct Region {
  std::atomic<uintptr_t> start{0};  ///< 0: no region covered
  std::atomic<size_t> length{0};
  std::atomic<uint64_t> failed{MappedFault::kNone};
  bool claimed = false;  ///< under `guards`
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free);
static_assert(std::atomic<size_t>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);

/// Room for the few mappings that may be guarded at once.
std::array<Region, 4> regions;
// The page size, taken before the handler can run (sysconf is not safe in a
// handler).
std::atomic<long> page_size{4096};
// What SIGBUS did before the first guard took it, for a fault outside every
// region.
struct sigaction bus_before {};
// The claims of the regions, the count of guards alive and the install.
std::mutex guards;
int guards_alive = 0;

/// A SIGBUS that was sent (kill, sigqueue, tgkill), not raised by a fault:
/// it goes to the handler from before as a sent signal would, with this
/// handler taken back afterwards, should that one return (or ignore it), so
/// that the regions stay guarded. The signal is blocked while this handler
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

/// A page of a region that cannot be read: the rest of that region becomes
/// zero pages, so the access that faulted goes on, and the owner meets the
/// failure where its reading reaches that page. A fault outside every region
/// goes to the handler from before (the crash handler's) as the access
/// faults again. Calls mmap, sigaction, raise and pthread_sigmask only
/// (async-signal-safe calls).
extern "C" void OnMappedFault(int signal_number, siginfo_t* info, void*) {
  // A sent SIGBUS carries no address (si_code <= 0).
  if (info->si_code <= 0) {
    PassOnSent(signal_number);
    return;
  }
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Region& region : regions) {
    const uintptr_t start = region.start.load();
    const size_t length = region.length.load();
    if (start == 0 || at < start || at - start >= length) continue;
    const uint64_t page = static_cast<uint64_t>(page_size.load());
    const uint64_t offset = (at - start) / page * page;
    void* zeros = ::mmap(reinterpret_cast<void*>(start + offset), length - offset, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    uint64_t seen = region.failed.load();
    while (offset < seen && !region.failed.compare_exchange_weak(seen, offset)) {
    }
    return;
  }
  ::sigaction(signal_number, &bus_before, nullptr);
}

}  // namespace

MappedFault::MappedFault() {
  const std::lock_guard<std::mutex> hold(guards);
  slot_ = 0;
  while (slot_ < static_cast<int>(regions.size()) && regions[slot_].claimed) ++slot_;
  if (slot_ == static_cast<int>(regions.size())) {
    throw std::length_error("too many mapped regions guarded at once");
  }
  Region& region = regions[slot_];
  region.claimed = true;
  region.start.store(0);
  region.failed.store(kNone);
  if (guards_alive++ > 0) return;
  page_size.store(::sysconf(_SC_PAGESIZE));
  struct sigaction action {};
  action.sa_sigaction = OnMappedFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, nullptr, &bus_before);  // before the handler that reads it can run
  ::sigaction(SIGBUS, &action, nullptr);
}

MappedFault::~MappedFault() {
  const std::lock_guard<std::mutex> hold(guards);
  regions[slot_].start.store(0);
  regions[slot_].claimed = false;
  if (--guards_alive == 0) ::sigaction(SIGBUS, &bus_before, nullptr);
}

void MappedFault::Cover(const uint8_t* start, size_t length) {
  Region& region = regions[slot_];
  region.length.store(length);  // before the start that makes the region seen
  region.start.store(reinterpret_cast<uintptr_t>(start));
}

void MappedFault::Uncover() {
  regions[slot_].start.store(0);
}

uint64_t MappedFault::failed() const {
  return regions[slot_].failed.load();
}

uint64_t MappedFault::page() {
  return static_cast<uint64_t>(page_size.load());
}

}  // namespace vornake
