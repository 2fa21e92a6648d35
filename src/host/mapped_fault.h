#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace vornake {

/// Guards a region of a file mapping against SIGBUS. A page of the region
/// that cannot be read (the file was cut short meanwhile, or the disk
/// failed) would end the process, on whichever thread touched it. Instead
/// the rest of the region becomes zero pages, so the access that faulted
/// goes on, and the offset of that page is kept for the owner to find:
/// `failed()`. A fault outside every guarded region is a crash as ever (it
/// goes to the handler from before), and so is a SIGBUS sent by another
/// process: it goes to the handler from before, and the guard stays.
///
/// The handler is installed while any guard lives and the one from before
/// put back when the last ends. A few guards may live at once, each over
/// its own region. Made, moved and ended on one thread at a time; the
/// region may be read, and fault, on any thread.
class MappedFault {
 public:
  /// No page found unreadable.
  static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

  MappedFault();
  ~MappedFault();
  MappedFault(const MappedFault&) = delete;
  MappedFault& operator=(const MappedFault&) = delete;

  /// Guards [start, start + length), the region mapped now; none before.
  void Cover(const uint8_t* start, size_t length);
  /// Guards no region, before it is unmapped.
  void Uncover();
  /// The offset, in the region covered when the fault came, of the first
  /// page found unreadable since the guard was made; kNone while all were
  /// read. It stays when another region is covered.
  uint64_t failed() const;
  /// The page size while a guard lives, taken before the handler can run.
  static uint64_t page();

 private:
  int slot_;
};

}  // namespace vornake
