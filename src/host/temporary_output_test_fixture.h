#pragma once

// A fresh host folder for the tests of temporary outputs, each case run with
// unnamed files and, as on a file system without them, with named temporary
// files; removed with everything in it at the end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_folder.h"
#include "host/temporary_output.h"

namespace vornake {

class TemporaryOutputFolderTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Under TMPDIR, where it is set.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vornake-temporary-output.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    unnamed_ = GetParam();
    if (unnamed_) {
      const int fd = ::open(dir_.c_str(), O_TMPFILE | O_RDWR, 0600);
      if (fd < 0) GTEST_SKIP() << "no unnamed files on the file system of " << dir_;
      ::close(fd);
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& text, mode_t mode) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    ASSERT_EQ(::chmod(Path(name).c_str(), mode), 0);
  }
  std::string Get(const std::string& name) const {
    std::ostringstream text;
    text << std::ifstream(Path(name), std::ios::binary).rdbuf();
    return text.str();
  }
  mode_t ModeOf(const std::string& name) const {
    struct stat st {};
    ::stat(Path(name).c_str(), &st);
    return st.st_mode & 07777;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::shared_ptr<HostFolder> Folder() const {
    auto folder = std::make_shared<HostFolder>(dir_);
    if (!unnamed_) folder->RefuseUnnamed();
    return folder;
  }
  /// Makes the output OUT, writes `text` into it and closes it, unpublished.
  void Write(TemporaryOutput& output, const std::string& text) const {
    const std::shared_ptr<HostFolder> folder = Folder();
    auto file = output.Create(folder, folder->Resolve("OUT", Path("OUT")));
    file->WriteAt(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    file->Close();
  }

  std::string dir_;
  bool unnamed_ = true;
};

}  // namespace vornake
