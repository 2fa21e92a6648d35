#include "work_folder.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vornake::e2e {

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string TemporaryFolder(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void TmpfsMounts::Mount(const std::string& path, const std::string& options) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  // Runs once per process. Without MS_PRIVATE on the whole tree, new mounts could still propagate
  // out of the unshared namespace.
  [[maybe_unused]] static const bool own_mounts =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  std::filesystem::create_directory(path);
  if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    const int error = errno;
    if (error == EPERM || error == EACCES) {
      GTEST_SKIP() << "mount(2) of a tmpfs is not allowed here: " << std::strerror(error);
    }
    FAIL() << "mount of a tmpfs at " << path << " failed: " << std::strerror(error);
  }
  // Reached only on success: the skip and failure macros return from this function alone, so the
  // caller can test empty().
  mounts_.push_back(path);
}

void TmpfsMounts::Unmount(const std::string& path) {
  EXPECT_EQ(umount2(path.c_str(), 0), 0) << "umount " << path << ": " << std::strerror(errno);
  std::erase(mounts_, path);
}

void TmpfsMounts::UnmountAll() {
  // Newest first, so a mount inside another goes before its parent; MNT_DETACH detaches even a
  // busy one.
  for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  mounts_.clear();
}

}  // namespace vornake::e2e
