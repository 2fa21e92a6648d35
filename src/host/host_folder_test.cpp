#include "host/host_folder.h"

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

/// What a host path names now, links followed; none when nothing is there.
std::optional<FileIdentity> IdentityAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

TEST_F(HostFolderTest, AFolderRenamesOntoANameOnlyWhenAskedToReplace) {
  Put("new", "new");
  Put("old", "old");
  HostFolder folder(dir_);
  try {
    folder.Rename("new", "old", false);
    ADD_FAILURE() << "replaced";
  } catch (const HostFailure& e) {
    EXPECT_EQ(e.code(), error_code::kFileAlreadyOpen);
    EXPECT_EQ(e.host_error(), EEXIST);
  }
  EXPECT_EQ(Get("old"), "old");
  EXPECT_EQ(Get("new"), "new");
  folder.Rename("new", "free", false);
  EXPECT_EQ(Get("free"), "new");
  folder.Rename("free", "old", true);
  EXPECT_EQ(Get("old"), "new");
  EXPECT_FALSE(std::filesystem::exists(Path("free")));
  EXPECT_EQ(CodeOf([&] { folder.Rename("gone", "old", true); }), error_code::kFileNotFound);
  EXPECT_EQ(CodeOf([&] { HostFolder none(Path("none")); }), error_code::kFileNotFound);
}

TEST_F(HostFolderTest, FilesMadeInAFolderHaveTheModesOfANewFile) {
  HostFolder folder(dir_);
  const mode_t mask = umask(022);
  std::string name;
  auto named = folder.CreateTemporary(".out.", name);
  auto unnamed = folder.CreateUnnamed();
  umask(mask);
  EXPECT_TRUE(name.starts_with(".out.")) << name;
  struct stat st;
  ASSERT_EQ(stat(Path(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(named->Identity(), IdentityAt(Path(name)));
  if (!unnamed) GTEST_SKIP() << "no unnamed files on the file system of /tmp";
  ASSERT_EQ(fstat(unnamed->fd(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  folder.LinkIn(unnamed->fd(), "linked");
  EXPECT_EQ(unnamed->Identity(), IdentityAt(Path("linked")));
  EXPECT_EQ(CodeOf([&] { folder.LinkIn(unnamed->fd(), name); }), error_code::kFileAlreadyOpen);
}

TEST_F(HostFolderTest, APathSplitsIntoFolderAndName) {
  EXPECT_EQ(FolderOf("a.com"), ".");
  EXPECT_EQ(FolderOf("/a.com"), "/");
  EXPECT_EQ(FolderOf("d/e/a.com"), "d/e");
  EXPECT_EQ(BaseNameOf("d/e/a.com"), "a.com");
}

}  // namespace
}  // namespace vornake
