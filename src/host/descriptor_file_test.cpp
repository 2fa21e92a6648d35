#include "host/descriptor_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/code_of.h"
#include "host/host_folder_test_fixture.h"

namespace vornake {
namespace {

using testing::CodeOf;

TEST_F(HostFolderTest, AHostInputIsAFileOrStreamButNoFolder) {
  Put("file", "x");
  EXPECT_EQ(CodeOf([&] { OpenHostInput(dir_); }), error_code::kFileNotFound);
  EXPECT_EQ(OpenHostInput(Path("file"))->size(), 1u);
}

}  // namespace
}  // namespace vornake
