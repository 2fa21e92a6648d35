#include "host/mapped_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "host/input_changed.h"

namespace vornake {
namespace {

TEST(MappedFile, AFileCutShortWhileReadOnAnyThreadFailsWhereTheReadingReachesIt) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  const std::string text(3 << 20, 'A');
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  {
    MappedFile mapped(fd, text.size());
    const std::span<const uint8_t> bytes = mapped.bytes();
    EXPECT_EQ(bytes[0], 'A');
    // Released pages come back from the page cache.
    mapped.Release(0, 1 << 20);
    EXPECT_EQ(bytes[4096], 'A');
    mapped.Readable(text.size());
    // Cut to 1 MiB: the pages past it can no longer be read, here by another thread.
    ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
    std::thread reader([&] {
      volatile uint8_t past = bytes[(2 << 20) + 5];
      EXPECT_EQ(past, 0) << "the unreadable rest reads as zeros";
    });
    reader.join();
    EXPECT_EQ(bytes[1000], 'A') << "the pages before it stay";
    EXPECT_NO_THROW(mapped.Readable(2 << 20)) << "bytes before the first unreadable page";
    EXPECT_THROW(mapped.Readable((2 << 20) + 4096), InputChanged);
  }
  std::fclose(file);
}

}  // namespace
}  // namespace vornake
