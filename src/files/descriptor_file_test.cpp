/*
 * Drives host descriptors through real pipes and a real folder: bytes written into one end are
 * read back from the other to check in-order writing and the closing of a text output.
 */
#include "files/descriptor_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/code_of.h"
#include "files/file_slots.h"
#include "files/host_folder_test_fixture.h"

namespace vornake {
namespace {

using testing::CodeOf;

TEST_F(HostFolderTest, AStreamIsWrittenInOrderAndGetsTheSlotFormsBytes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    auto stream = std::make_unique<DescriptorFile>(fds[1], true);
    EXPECT_FALSE(stream->size());
    DetachedTextOutput listing(std::move(stream));
    const std::string text = "0102\r\n";
    listing.form().Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    // Close must come before the read below: it adds the end mark and the filler, and ends the
    // pipe's writing side.
    listing.Close();
  }
  std::string got(256, '\0');
  got.resize(static_cast<size_t>(read(fds[0], got.data(), got.size())));
  // Six bytes of text and one end mark make 7; rounding up to 128 adds 121 fillers, hence 122
  // bytes of 0x1A.
  EXPECT_EQ(got, "0102\r\n" + std::string(122, '\x1a'));
  close(fds[0]);

  ASSERT_EQ(pipe(fds), 0);
  DescriptorFile in_order(fds[1], true);
  const uint8_t byte = 7;
  in_order.WriteAt(0, &byte, 1);
  EXPECT_NE(CodeOf([&] { in_order.WriteAt(0, &byte, 1); }), 0) << "a write back in a stream";
  DescriptorFile reader(fds[0], true);
  uint8_t back = 0;
  EXPECT_EQ(reader.Read(&back, 1), 1u);
  EXPECT_EQ(reader.bytes_read(), 1u);
}

TEST_F(HostFolderTest, AHostInputIsAFileOrStreamButNoFolder) {
  Put("file", "x");
  EXPECT_EQ(CodeOf([&] { OpenHostInput(dir_); }), error_code::kFileNotFound);
  EXPECT_EQ(OpenHostInput(Path("file"))->size(), 1u);
}

}  // namespace
}  // namespace vornake
