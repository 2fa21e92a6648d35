// Real disk faults under the program: a drive that fills up during a
// conversion, a drive whose directory is full, a write-protected drive. The
// drives are small tmpfs mounts (root only; skipped where mounting is not
// allowed) or, for the full disk, a file-size limit on the program.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "work_folder.h"

namespace vornake::e2e {
namespace {

/// Bytes of listing that one chunk of 24,000 bytes gives: 750 lines of 66.
constexpr size_t kChunkOfListing = 750 * 66;
constexpr size_t kDriveBytes = 64 * 1024;

class FaultsTest : public JobTest {
 protected:
  void TearDown() override {
    JobTest::TearDown();
    mounts_.UnmountAll();
  }

  /// Mounts a tmpfs with `options` as the folder of drive `letter`; the test
  /// is skipped, with the reason, where that is not allowed.
  void MountDrive(const std::string& letter, const std::string& options) {
    mounts_.Mount(Path(letter), options);
  }
  /// Makes a mounted drive read-only.
  void WriteProtect(const std::string& letter) {
    ASSERT_EQ(mount(nullptr, Path(letter).c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  }
  /// Unmounts a drive now; fails while the program holds a file on it open.
  void Unmount(const std::string& letter) { mounts_.Unmount(Path(letter)); }

  /// Files the program holds open in its working directory (the drives included).
  std::vector<std::string> OpenFilesInWorkDir() const {
    std::vector<std::string> open;
    const std::string fds = "/proc/" + std::to_string(session.Pid()) + "/fd";
    std::error_code error;
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
      const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
      if (target.rfind(session.WorkDir(), 0) == 0) open.push_back(target);
      ++seen;
    }
    // The terminal at least is always open.
    if (seen == 0) ADD_FAILURE() << "cannot list " << fds;
    return open;
  }

  /// Binary to hex of 1 MiB from C: to `output`, where the disk fills up:
  /// the full-disk screen, both files closed, the listing written so far on
  /// disk in place of the file that stood there. Leaves the program at the
  /// full-disk screen.
  void ConvertUntilTheDiskIsFull(const std::string& output, const std::string& output_path) {
    const std::string bytes = SampleBytes(1 << 20);
    session.WriteFile("IN.COM", bytes);
    session.WriteFile(output_path, "an old listing");
    StartAtMenu();
    StartBinaryToHex("IN.COM", "IN.HEX", output);
    ASSERT_TRUE(WaitForText(3, 1, "PRESS ANY KEY TO RETURN TO MENU.", 30));
    ExpectRow(1, "DISK OR DISK DIRECTORY IS FULL.");
    ExpectRow(2, "COPY THIS PROGRAM AND YOUR SOURCE FILE TO ANOTHER DISK AND TRY AGAIN.");
    ExpectRow(3, "PRESS ANY KEY TO RETURN TO MENU.");
    for (int row = 4; row <= 25; ++row) ExpectRow(row, "");
    EXPECT_FALSE(session.CursorVisible());
    EXPECT_EQ(OpenFilesInWorkDir(), std::vector<std::string>{});

    const std::string written = session.ReadFile(output_path);
    const std::string expected = ExpectedListing(bytes);
    EXPECT_GE(written.size(), kChunkOfListing) << "the first chunk is not on disk";
    EXPECT_LE(written.size(), kDriveBytes);
    EXPECT_TRUE(expected.compare(0, written.size(), written) == 0)
        << "what is on disk is not the start of the listing";
  }

  /// After the full-disk screen: a key, the title screen, and a small
  /// conversion to C: that works.
  void AKeyAndTheNextConversionWorks() {
    Type("x");
    ASSERT_TRUE(AtTitle());
    const std::string bytes = SampleBytes(1000);
    session.WriteFile("SMALL.COM", bytes);
    StartBinaryToHex("SMALL.COM", "SMALL.HEX", "");
    ASSERT_TRUE(AtNotice("SMALL.HEX"));
    EXPECT_TRUE(session.ReadFile("SMALL.HEX") == ExpectedListing(bytes));
  }

  TmpfsMounts mounts_;
};

TEST_F(FaultsTest, DriveFillsUpDuringAConversion) {
  MountDrive("A", "size=" + std::to_string(kDriveBytes));
  if (IsSkipped() || HasFatalFailure()) return;
  ConvertUntilTheDiskIsFull("A:OUT.HEX", "A/OUT.HEX");
  if (HasFatalFailure()) return;
  // Nothing of the program stays open on the drive.
  Unmount("A");
  AKeyAndTheNextConversionWorks();
}

TEST_F(FaultsTest, FileSizeLimitIsAFullDisk) {
  session.SetChildSetup([] {
    const rlimit limit{kDriveBytes, kDriveBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  ConvertUntilTheDiskIsFull("OUT.HEX", "OUT.HEX");
  if (HasFatalFailure()) return;
  AKeyAndTheNextConversionWorks();
}

TEST_F(FaultsTest, FullDirectoryAndWriteProtectedDriveRefuseTheOutputName) {
  // A: room for one file, taken; B: write-protected, with a file on it.
  MountDrive("A", "size=64k,nr_inodes=2");
  if (IsSkipped() || HasFatalFailure()) return;
  session.WriteFile("A/FULL.TXT", "x");
  ASSERT_FALSE(std::ofstream(Path("A") + "/SECOND.TXT")) << "the directory of A: is not full";
  MountDrive("B", "size=64k");
  if (IsSkipped() || HasFatalFailure()) return;
  session.WriteFile("B/OLD.HEX", "old");
  WriteProtect("B");
  session.WriteFile("IN.COM", SampleBytes(1000));

  StartAtMenu();
  Type("2\r");
  ASSERT_TRUE(AtInputQuestion());
  Type("IN.COM\r");
  ASSERT_TRUE(AtOutputQuestion("IN.HEX"));
  for (const char* answer : {"A:NEW.HEX", "B:NEW.HEX", "B:OLD.HEX"}) {
    SCOPED_TRACE(answer);
    const int bells = session.BellCount();
    Type(std::string(answer) + "\r");
    ASSERT_TRUE(session.WaitFor([&] { return session.BellCount() == bells + 1; }));
    ASSERT_TRUE(AtOutputQuestion("IN.HEX"));
    EXPECT_EQ(session.TextAt(19, 13, static_cast<int>(kNotValid.size())), kNotValid);
    EXPECT_EQ(OpenFilesInWorkDir(), std::vector<std::string>{});
  }
  EXPECT_FALSE(session.FileExists("A/NEW.HEX"));
  EXPECT_FALSE(session.FileExists("B/NEW.HEX"));
  EXPECT_EQ(session.ReadFile("B/OLD.HEX"), "old");
  // The default, on C:, then works.
  Type("\r");
  ASSERT_TRUE(AtNotice("IN.HEX"));
  EXPECT_TRUE(session.ReadFile("IN.HEX") == ExpectedListing(SampleBytes(1000)));
}

}  // namespace
}  // namespace vornake::e2e
