#include "host/mapped_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/input_changed.h"

namespace vornake {
namespace {

TEST(MappedSource, AFileCutShortWhileReadFailsAsChangedInsteadOfEndingTheProcess) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  const std::string text(3 << 20, 'A');
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));

  MappedSource source(fd, text.size());
  std::span<const uint8_t> window = source.Peek();
  ASSERT_EQ(window.size(), size_t{1} << 20);
  EXPECT_EQ(window[0], 'A');
  // The file shrinks under the mapping: its pages past the end can no longer be read.
  ASSERT_EQ(ftruncate(fd, 0), 0);
  volatile uint8_t last = window[window.size() - 1];
  EXPECT_EQ(last, 0) << "the unreadable rest of the window reads as zeros";
  source.Consume(window.size());
  EXPECT_THROW(source.Peek(), InputChanged);
  std::fclose(file);
}

}  // namespace
}  // namespace vornake
