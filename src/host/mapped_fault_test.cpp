#include "host/mapped_fault.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace vornake {
namespace {

const uint64_t kPage = sysconf(_SC_PAGESIZE);

/// A file of `pages` pages of 'A', mapped whole.
class MappedPages {
 public:
  explicit MappedPages(uint64_t pages) : file_(std::tmpfile()), size_(pages * kPage) {
    const std::string text(size_, 'A');
    if (file_ == nullptr ||
        write(fileno(file_), text.data(), size_) != static_cast<ssize_t>(size_)) {
      return;
    }
    void* at = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fileno(file_), 0);
    if (at != MAP_FAILED) bytes_ = static_cast<const uint8_t*>(at);
  }
  ~MappedPages() {
    if (bytes_ != nullptr) munmap(const_cast<uint8_t*>(bytes_), size_);
    if (file_ != nullptr) std::fclose(file_);
  }
  const uint8_t* bytes() const { return bytes_; }
  uint64_t size() const { return size_; }
  bool CutTo(uint64_t pages) const {
    return ftruncate(fileno(file_), static_cast<off_t>(pages * kPage)) == 0;
  }

 private:
  std::FILE* file_;
  uint64_t size_;
  const uint8_t* bytes_ = nullptr;
};

void* CurrentBusHandler() {
  struct sigaction now {};
  sigaction(SIGBUS, nullptr, &now);
  return reinterpret_cast<void*>(now.sa_sigaction);
}

TEST(MappedFault, RegionsGuardedAtOnceKeepTheirOwnFailuresAndTheLastPutsTheHandlerBack) {
  void* const before = CurrentBusHandler();
  MappedPages one(4), two(4);
  ASSERT_NE(one.bytes(), nullptr);
  ASSERT_NE(two.bytes(), nullptr);
  std::optional<MappedFault> first(std::in_place), second(std::in_place);
  EXPECT_EQ(MappedFault::page(), kPage);
  first->Cover(one.bytes(), one.size());
  second->Cover(two.bytes(), two.size());

  ASSERT_TRUE(one.CutTo(1));
  volatile uint8_t past = one.bytes()[2 * kPage + 5];
  EXPECT_EQ(past, 0) << "the unreadable rest reads as zeros";
  EXPECT_EQ(first->failed(), 2 * kPage);
  EXPECT_EQ(second->failed(), MappedFault::kNone) << "a fault in one region is not the other's";

  // Ended out of the order they were made in: the other stays guarded.
  first.reset();
  EXPECT_NE(CurrentBusHandler(), before);
  ASSERT_TRUE(two.CutTo(0));
  past = two.bytes()[3 * kPage];
  EXPECT_EQ(past, 0);
  EXPECT_EQ(second->failed(), 3 * kPage);
  second.reset();
  EXPECT_EQ(CurrentBusHandler(), before) << "the handler from before is back";
}

}  // namespace
}  // namespace vornake
