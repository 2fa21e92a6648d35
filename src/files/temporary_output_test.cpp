#include "files/temporary_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vornake {
namespace {

namespace fs = std::filesystem;

/// Each case runs with unnamed files and, as on a file system without them,
/// with named temporary files.
class TemporaryOutputTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vornake-temporary-output.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    unnamed_ = GetParam();
    if (unnamed_) {
      const int fd = ::open(dir_.c_str(), O_TMPFILE | O_RDWR, 0600);
      if (fd < 0) GTEST_SKIP() << "no unnamed files on the file system of /tmp";
      ::close(fd);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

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
    for (const auto& entry : fs::directory_iterator(dir_)) {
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
  /// Makes the output OUT, writes `text` into it and closes it, uncommitted.
  void Write(TemporaryOutput& output, const std::string& text) const {
    const std::shared_ptr<HostFolder> folder = Folder();
    auto file = output.Create(folder, folder->Resolve("OUT", Path("OUT")));
    file->WriteAt(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    file->Close();
  }

  std::string dir_;
  bool unnamed_ = true;
};

TEST_P(TemporaryOutputTest, ANewNameGetsTheWholeFileAndNothingElseStays) {
  TemporaryOutput output;
  Write(output, "new bytes");
  // Until the commit nothing stands under the name, and with unnamed files no name at all.
  const std::vector<std::string> written = Names();
  EXPECT_EQ(std::count(written.begin(), written.end(), "OUT"), 0);
  EXPECT_EQ(written.size(), unnamed_ ? 0u : 1u);
  output.Commit(false);
  EXPECT_EQ(Names(), std::vector<std::string>{"OUT"});
  EXPECT_EQ(Get("OUT"), "new bytes");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(ModeOf("OUT"), 0666 & ~mask);
}

TEST_P(TemporaryOutputTest, ANameThatCameMeanwhileIsKeptUnlessReplacing) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "keep");
    TemporaryOutput output;
    Write(output, "new bytes");
    Put("OUT", "came meanwhile", 0640);
    if (replace) {
      output.Commit(true);
      EXPECT_EQ(Get("OUT"), "new bytes");
      // The unnamed file, still open, takes the modes of what it replaces.
      if (unnamed_) {
        EXPECT_EQ(ModeOf("OUT"), 0640u);
      }
    } else {
      try {
        output.Commit(false);
        ADD_FAILURE() << "committed onto a name that came meanwhile";
      } catch (const HostFailure& failure) {
        EXPECT_EQ(failure.host_error(), EEXIST);
      }
      output.Discard();
      EXPECT_EQ(Get("OUT"), "came meanwhile");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"OUT"});
    fs::remove(Path("OUT"));
  }
}

TEST_P(TemporaryOutputTest, AReplacedFileStaysAsItWasUntilTheCommitAndKeepsItsModes) {
  Put("OUT", "old bytes", 0604);
  {
    // Given up (a full disk, a failure): the old file as it was, nothing else.
    TemporaryOutput output;
    Write(output, "new bytes");
    EXPECT_EQ(Get("OUT"), "old bytes");
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"OUT"});
  EXPECT_EQ(Get("OUT"), "old bytes");
  TemporaryOutput output;
  Write(output, "new bytes");
  EXPECT_EQ(Get("OUT"), "old bytes");
  output.Commit(true);
  EXPECT_EQ(Get("OUT"), "new bytes");
  EXPECT_EQ(ModeOf("OUT"), 0604u);
  EXPECT_EQ(Names(), std::vector<std::string>{"OUT"});
}

INSTANTIATE_TEST_SUITE_P(Files, TemporaryOutputTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
}  // namespace vornake
