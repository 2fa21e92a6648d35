// The write-behind and read-ahead pieces over the in-memory file system, in
// sequences of steps taken from the input, with host failures set and healed
// among them. Whatever fails on the way, the written file ends with exactly
// the bytes a plain sequential writer gives, every call that says the bytes
// are on disk has put them there, and a failure comes out only as the host's
// own code; the bytes read are the file's in order, a read failure comes out
// where the host failed, and reading goes on after it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/program_error.h"
#include "files/memory_fs.h"
#include "fuzz_check.h"
#include "io/read_ahead.h"
#include "io/write_behind.h"

namespace vornake::fuzz {
namespace {

/// The steps of a sequence, taken from the input; zeros once it is used up.
class Steps {
 public:
  Steps(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  /// A size up to about 4 MiB, small ones and ones near a piece edge often.
  size_t Size() {
    const uint8_t kind = Byte();
    const size_t low = Byte() | size_t{Byte()} << 8;
    switch (kind % 4) {
      case 0:
        return low % 300;
      case 1:
        return low;
      case 2:
        return (static_cast<size_t>(1 + kind / 4 % 4) << 20) + low % 256 - 128;
      default:
        return low << 6;
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr size_t kMostBytes = size_t{5} << 20;

/// The bytes a file holds from offset 0: no two nearby offsets alike. Made
/// once, and compared whole, which keeps each run of many MiB quick.
const uint8_t* Bytes(uint64_t offset) {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> all(kMostBytes + 2 * kPieceSize);
    for (size_t i = 0; i < all.size(); ++i)
      all[i] = static_cast<uint8_t>(i * 131 + (i >> 9) + (i >> 17));
    return all;
  }();
  return bytes.data() + offset;
}

size_t AlignedPart(size_t n) {
  return n / WriteBehind::kAlignment * WriteBehind::kAlignment;
}

void CheckWriting(Steps& steps) {
  MemoryFileSystem fs;
  auto file = fs.Create("OUT");
  std::optional<WriteBehind> behind(std::in_place, *file);
  uint64_t length = 0;   ///< bytes appended in all
  uint64_t extent = 0;   ///< the furthest end a write was asked to reach
  uint64_t shipped = 0;  ///< the end of the last piece shipped
  std::set<int16_t> injected;
  bool disk_full = false;

  // The file holds every appended byte up to `end`; past it, each byte is
  // the one appended there or a zero not yet written over, and past the
  // appended bytes only the zeros of a fill.
  auto check_file = [&](uint64_t end, const char* what) {
    const std::string bytes = fs.Written("OUT").value_or("");
    Check(bytes.size() >= end && bytes.size() <= std::max(extent, length), what);
    const auto* file = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint64_t whole = std::min<uint64_t>(bytes.size(), length);
    Check(std::memcmp(file, Bytes(0), std::min(whole, end)) == 0, what);
    if (whole > end && std::memcmp(file + end, Bytes(end), whole - end) != 0) {
      for (uint64_t i = end; i < whole; ++i) Check(file[i] == *Bytes(i) || file[i] == 0, what);
    }
    for (uint64_t i = whole; i < bytes.size(); ++i) Check(file[i] == 0, what);
  };
  // A call that may meet a host failure: only one that was set, and once the
  // disk was full, every later write fails with that.
  auto attempt = [&](bool writes, auto&& call) {
    try {
      call();
      Check(!disk_full || !writes, "a write after a full disk did not fail with 61");
      return true;
    } catch (const ProgramError& e) {
      Check(injected.count(e.code()) == 1, "a failure that the host never gave");
      Check(!disk_full || e.code() == error_code::kDiskFull, "after a full disk, another code");
      if (e.code() == error_code::kDiskFull && !disk_full) {
        Check(behind->size() == 0, "bytes kept after a full disk");
        disk_full = true;
      }
      return false;
    }
  };
  auto write_out = [&](size_t zeros) {
    extent = std::max(extent, behind->offset() + behind->size() + zeros);
    if (attempt(true, [&] { behind->WriteOut(zeros); })) {
      check_file(length, "WriteOut returned before the bytes were on disk");
      return true;
    }
    return false;
  };

  for (int turn = 0; turn < 48 && !steps.done(); ++turn) {
    switch (steps.Byte() % 8) {
      case 0: {  // bytes, as many as fit, copied in
        const size_t n = std::min<uint64_t>({steps.Size(), behind->room(), kMostBytes - length});
        behind->Append(Bytes(length), n);
        length += n;
        break;
      }
      case 1: {  // bytes, as many as fit, built in place
        const size_t n = std::min<uint64_t>({steps.Size(), behind->room(), kMostBytes - length});
        std::memcpy(behind->end(), Bytes(length), n);
        behind->Grow(n);
        length += n;
        break;
      }
      case 2: {  // the piece filled up and shipped
        const size_t n = behind->room();
        if (kMostBytes - length < n) break;
        std::memcpy(behind->end(), Bytes(length), n);
        behind->Grow(n);
        length += n;
        if (attempt(true, [&] { behind->Ship(); })) shipped = length;
        break;
      }
      case 3:  // a text output's flush
        if (!attempt(false, [&] { behind->Drain(); }) || !behind->fresh()) break;
        if (write_out(0)) behind->Settle(AlignedPart(behind->size()));
        break;
      case 4: {  // a record output's flush: the last block zero-filled
        if (!attempt(false, [&] { behind->Drain(); }) || !behind->fresh()) break;
        const size_t size = behind->size();
        if (write_out((size + 127) / 128 * 128 - size)) behind->Settle(AlignedPart(size));
        break;
      }
      case 5:
        // After a full disk nothing is kept, so nothing is owed either.
        if (attempt(false, [&] { behind->Drain(); }) && !disk_full) {
          check_file(shipped, "Drain returned before the shipped pieces were on disk");
        }
        break;
      case 6: {  // a host failure from some byte on
        const size_t after = steps.Size();
        switch (steps.Byte() % 3) {
          case 0:
            fs.SetWriteErrorAfter(after);
            injected.insert(error_code::kDiskMediaError);
            break;
          case 1:
            fs.SetFreeSpace(after);
            injected.insert(error_code::kDiskFull);
            break;
          default:
            fs.SetNotReadyAfterWriting(".", after);
            injected.insert(error_code::kDiskNotReady);
            break;
        }
        break;
      }
      default:  // healed
        fs.SetWriteErrorAfter(std::nullopt);
        fs.SetFreeSpace(std::nullopt);
        fs.SetNotReady(".", false);
        break;
    }
  }
  // Healed, the pending bytes go out at the next calls: each failure once,
  // unless it was a full disk, which ends the output.
  fs.SetWriteErrorAfter(std::nullopt);
  fs.SetFreeSpace(std::nullopt);
  fs.SetNotReady(".", false);
  bool drained = false;
  for (int i = 0; i < 3 && !drained && !disk_full; ++i) {
    drained = attempt(false, [&] { behind->Drain(); });
  }
  bool written = false;
  for (int i = 0; i < 2 && drained && !written && !disk_full; ++i) written = write_out(0);
  if (disk_full) {
    // What reached the disk is a start of the bytes.
    check_file(0, "after a full disk");
    return;
  }
  Check(drained, "a healed host still fails the pieces");
  Check(written, "a healed host still fails the last piece");
  behind->Settle(behind->size());
  behind.reset();
  check_file(length, "the file is not the bytes written");
  Check(fs.Written("OUT")->size() <= std::max(extent, length), "the file grew past its writes");
}

void CheckReading(Steps& steps) {
  MemoryFileSystem fs;
  const size_t size = std::min(steps.Size(), kMostBytes);
  fs.AddFile("IN", {reinterpret_cast<const char*>(Bytes(0)), size});
  auto file = fs.OpenForReading("IN");
  ReadAhead ahead(*file);
  uint64_t position = 0;
  bool ever_failing = false;  ///< a read failure was set at some time
  bool failed = false;
  // A failure set before anything is read comes out exactly where it was set.
  std::optional<uint64_t> first_failure;
  if (steps.Byte() % 2 == 0) {
    first_failure = steps.Size();
    fs.SetReadErrorAfter(*first_failure);
    ever_failing = true;
  }

  auto peek = [&]() -> std::optional<std::span<const uint8_t>> {
    try {
      const std::span<const uint8_t> shown = ahead.Peek();
      Check(!shown.empty() || position == size, "Peek found the end before the end");
      Check(position + shown.size() <= size, "Peek shows bytes past the end");
      Check(shown.empty() || std::memcmp(shown.data(), Bytes(position), shown.size()) == 0,
            "Peek shows other bytes than the file's");
      return shown;
    } catch (const ProgramError& e) {
      Check(e.code() == error_code::kDiskMediaError, "a read failure with another code");
      Check(ever_failing, "a read failure the host never gave");
      if (first_failure && !failed) {
        Check(position == std::min<uint64_t>(*first_failure, size),
              "the failure came out before every byte read before it");
      }
      failed = true;
      return std::nullopt;
    }
  };

  for (int turn = 0; turn < 48 && !steps.done(); ++turn) {
    switch (steps.Byte() % 6) {
      case 0:
      case 1:
      case 2: {  // some of the bytes shown
        const auto shown = peek();
        if (!shown) break;
        const size_t n = std::min(shown->size(), steps.Size());
        ahead.Consume(n);
        position += n;
        break;
      }
      case 3:  // a failure from some byte on
        fs.SetReadErrorAfter(steps.Size());
        ever_failing = true;
        first_failure.reset();
        break;
      case 4:  // healed, perhaps before the thread met the failure
        fs.SetReadErrorAfter(std::nullopt);
        first_failure.reset();
        break;
      default:
        ahead.Stop();  // reading goes on, on this thread
        break;
    }
  }
  fs.SetReadErrorAfter(std::nullopt);
  for (int misses = 0; misses < 3;) {
    const auto shown = peek();
    if (!shown) {
      ++misses;
      continue;
    }
    if (shown->empty()) break;
    ahead.Consume(shown->size());
    position += shown->size();
  }
  Check(position == size, "the bytes read are not the whole file");
}

}  // namespace
}  // namespace vornake::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornake::fuzz;
  if (size == 0) return 0;
  Steps steps(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    CheckWriting(steps);
  } else {
    CheckReading(steps);
  }
  return 0;
}
