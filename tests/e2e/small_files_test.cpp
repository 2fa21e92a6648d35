// The command line on many files in one command and one process a file: a
// small file gives the bytes a large one does, at every size around the
// piece and chunk edges, a long file's pieces carry nothing into the short
// ones after it, and a file that fills the disk midway through a folder
// leaves every other file whole and no temporary file behind.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_process.h"
#include "job_fixture.h"

namespace vornake::e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMiB = size_t{1} << 20;

class SmallFilesCliTest : public ::testing::Test {
 protected:
  /// One run of the program in the working directory; `shell` runs a shell
  /// command line instead, with $V the program.
  CliRun Vornake(const std::vector<std::string>& args, const std::function<void()>& setup = {},
                 const std::string& shell = {}) {
    if (shell.empty()) return RunCli(session.WorkDir(), args, {}, setup);
    CliCommand sh;
    sh.program = "/bin/sh";
    sh.args = {"-c", shell};
    sh.child_setup = [&setup] {
      setenv("V", kProgram.c_str(), 1);
      if (setup) setup();
    };
    CliProcess process(session.WorkDir(), sh);
    return process.Finish();
  }
  /// Only its working directory: nothing runs in its terminal.
  PtySession session;

  std::vector<std::string> Names(const std::string& folder = ".") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(session.WorkDir() + "/" + folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

const std::vector<size_t> kSizes = {0, 1, 127, 128, 24000, 24001, kMiB, kMiB + 1};

/// Another sequence than SampleBytes's, so that no two files share bytes.
std::string OtherBytes(size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  uint32_t x = 2463534242u + seed * 7919u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

TEST_F(SmallFilesCliTest, ALongFileThenShortOnesInOneCommandEachGetTheirOwnBytes) {
  std::vector<std::string> names{"LONG.COM"};
  std::vector<std::string> contents{OtherBytes(3 * kMiB + 1000, 1)};
  for (size_t i = 0; i < kSizes.size(); ++i) {
    names.push_back("S" + std::to_string(i) + ".COM");
    contents.push_back(OtherBytes(kSizes[i], static_cast<unsigned>(i + 2)));
    // Interleaved with long files, so that every pool piece has held one.
    if (i == 3) {
      names.push_back("LONG2.COM");
      contents.push_back(OtherBytes(2 * kMiB + 7, 77));
    }
  }
  for (size_t i = 0; i < names.size(); ++i) session.WriteFile(names[i], contents[i]);

  std::vector<std::string> args{"tohex", "-q"};
  args.insert(args.end(), names.begin(), names.end());
  const CliRun hex = Vornake(args);
  ASSERT_EQ(hex.exit.status, 0) << hex.err;
  EXPECT_EQ(hex.err, "");
  fs::create_directory(session.WorkDir() + "/L");
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i] + " of " + std::to_string(contents[i].size()) + " bytes");
    const std::string listing_name = names[i].substr(0, names[i].size() - 3) + "HEX";
    const std::string listing = session.ReadFile(listing_name);
    ASSERT_TRUE(listing == ExpectedListing(contents[i]));
    session.WriteFile("L/" + listing_name, listing);
    // One process a file, and a pipe in (its size unknown), give the same.
    const CliRun alone = Vornake({"tohex", "-q", "-f", "-o", "ALONE.HEX", names[i]});
    EXPECT_EQ(alone.exit.status, 0) << alone.err;
    EXPECT_TRUE(session.ReadFile("ALONE.HEX") == listing);
    const CliRun piped = Vornake({}, {}, "cat " + names[i] + " | \"$V\" tohex -q -");
    EXPECT_EQ(piped.exit.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == listing);
  }

  // Listings of exactly a piece and a piece and one byte, filler to the size.
  const std::string half = OtherBytes(500000, 99);
  for (size_t size : {kMiB, kMiB + 1}) {
    std::string text = ExpectedListing(half);
    ASSERT_LT(text.size(), size);
    text.resize(size, '\x1A');
    session.WriteFile("L/P" + std::to_string(size) + ".HEX", text);
  }

  const CliRun check = Vornake({}, {}, "\"$V\" check -q L/*.HEX");
  EXPECT_EQ(check.exit.status, 0) << check.err;
  EXPECT_EQ(check.out, "");
  // The long listing first (L/LONG.HEX sorts before the others).
  const CliRun bin = Vornake({}, {}, "\"$V\" tobin -q L/*.HEX");
  ASSERT_EQ(bin.exit.status, 0) << bin.err;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string& bytes = contents[i];
    const std::string ext = bytes.starts_with("MZ") ? "EXE" : "COM";
    const std::string binary = "L/" + names[i].substr(0, names[i].size() - 3) + ext;
    EXPECT_TRUE(session.ReadFile(binary) == Filled(bytes));
  }
  for (size_t size : {kMiB, kMiB + 1}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(session.ReadFile("L/P" + std::to_string(size) + ".COM") == Filled(half));
  }
  for (const std::string& name : Names("L")) EXPECT_FALSE(name.starts_with(".")) << name;
}

TEST_F(SmallFilesCliTest, AFullDiskMidwayThroughAFolderSparesEveryOtherFile) {
  // The file-size limit fails a write as a full disk does (code 61),
  // for one file of the folder only; the temporary file goes, and the files
  // after it are written as ever. A small file fails in the one write of its
  // close, a large one behind the job in a thread.
  struct Case {
    size_t limit;
    size_t failing_size;
  };
  for (const Case& c : {Case{256 * 1024, 200000}, Case{kMiB + kMiB / 2, kMiB}}) {
    SCOPED_TRACE(c.failing_size);
    fs::remove_all(session.WorkDir() + "/D");
    fs::create_directory(session.WorkDir() + "/D");
    std::vector<std::string> contents;
    std::vector<std::string> expected_names;
    for (size_t i = 0; i < 20; ++i) {
      const size_t size = i == 9 ? c.failing_size : 300 + i * 3001;
      contents.push_back(OtherBytes(size, static_cast<unsigned>(100 + i)));
      const std::string name = "F" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      session.WriteFile("D/" + name + ".COM", contents.back());
      expected_names.push_back(name + ".COM");
      if (i != 9) expected_names.push_back(name + ".HEX");
    }
    std::sort(expected_names.begin(), expected_names.end());
    const size_t limit = c.limit;
    const CliRun run = Vornake(
        {},
        [limit] {
          const rlimit fsize{limit, limit};
          setrlimit(RLIMIT_FSIZE, &fsize);
        },
        "\"$V\" tohex -q D/*.COM");
    EXPECT_EQ(run.exit.status, 2);
    EXPECT_EQ(run.err, "vornake: D/F09.HEX: File too large\n");
    EXPECT_EQ(Names("D"), expected_names);
    for (size_t i = 0; i < contents.size(); ++i) {
      if (i == 9) continue;
      SCOPED_TRACE(i);
      const std::string name = "D/F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".HEX";
      EXPECT_TRUE(session.ReadFile(name) == ExpectedListing(contents[i]));
    }
  }
}

}  // namespace
}  // namespace vornake::e2e
