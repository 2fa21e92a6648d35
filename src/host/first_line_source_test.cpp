#include "host/first_line_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vornake {
namespace {

TEST(FirstLineSource, ReadsOnPastItsBufferToTheEndAndLeavesTheOffsetAlone) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  // A first line behind 5,000 NULs, more than one buffer holds.
  const std::string text = std::string(5000, '\0') + "4D5A0102\r\n";
  ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));

  FirstLineSource source(fd);
  std::string read;
  for (std::span<const uint8_t> piece = source.Peek(); !piece.empty(); piece = source.Peek()) {
    read.append(piece.begin(), piece.end());
    source.Consume(piece.size());
    ASSERT_LE(read.size(), text.size()) << "the same bytes again";
  }
  EXPECT_EQ(read, text);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  std::fclose(file);
}

}  // namespace
}  // namespace vornake
