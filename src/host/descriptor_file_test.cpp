#include "host/descriptor_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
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

TEST_F(HostFolderTest, AFileIsReadAtOffsetsWithoutMovingAndWrittenAtOffsetsByThreadsAtOnce) {
  Put("in", "0123456789");
  std::unique_ptr<DescriptorFile> in = OpenHostInput(Path("in"));
  uint8_t bytes[8] = {};
  EXPECT_EQ(in->ReadAt(3, bytes, 4), 4u);
  EXPECT_EQ(std::string(bytes, bytes + 4), "3456");
  EXPECT_EQ(in->ReadAt(8, bytes, 8), 2u) << "fewer at the end";
  EXPECT_EQ(in->ReadAt(10, bytes, 8), 0u);
  EXPECT_EQ(in->bytes_read(), 6u);
  EXPECT_EQ(in->Read(bytes, 2), 2u) << "the read position stays at the start";
  EXPECT_EQ(std::string(bytes, bytes + 2), "01");

  const int fd = ::open(Path("out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  DescriptorFile out(fd, true);
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&out, i] {
      const std::string piece(1000, static_cast<char>('a' + i));
      for (int round = 0; round < 50; ++round) {
        out.WriteAt(static_cast<uint64_t>(round * 4 + i) * 1000,
                    reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  out.Close();
  std::ifstream file(Path("out"), std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(written.size(), 200000u);
  for (size_t at = 0; at < written.size(); at += 1000) {
    EXPECT_EQ(written.find_first_not_of(static_cast<char>('a' + at / 1000 % 4), at),
              at + 1000 == written.size() ? std::string::npos : at + 1000);
  }
}

std::atomic<int> g_interrupted{0};

TEST_F(HostFolderTest, AnOpenInterruptedByASignalIsTriedAgain) {
  // A FIFO's open waits for the other end; a signal whose handler does not
  // restart calls interrupts it there (EINTR), and the open must go on waiting.
  ASSERT_EQ(::mkfifo(Path("FIFO").c_str(), 0600), 0);
  struct sigaction interrupting {
  }, before{};
  interrupting.sa_handler = [](int) { ++g_interrupted; };
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &before), 0);
  std::atomic<pid_t> tid{0};
  int opened = -2, error = 0;
  std::thread opener([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    opened = OpenRetrying(AT_FDCWD, Path("FIFO").c_str(), O_RDONLY | O_CLOEXEC);
    error = errno;
  });
  // Interrupted only once the thread waits inside the open itself.
  const auto in_open = [&] {
    std::ifstream call("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
    long number = -1;
    return static_cast<bool>(call >> number) && number == SYS_openat;
  };
  for (int tries = 0; tries < 5000 && (tid == 0 || !in_open()); ++tries) ::usleep(1000);
  ASSERT_TRUE(in_open()) << "the thread never waited in the open";
  ::syscall(SYS_tgkill, ::getpid(), tid.load(), SIGUSR1);
  for (int tries = 0; tries < 5000 && g_interrupted == 0; ++tries) ::usleep(1000);
  ::usleep(20000);  // time for a failed open to return
  // Read and write: never waits, and lets a reader that waits go.
  const int writer = ::open(Path("FIFO").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  opener.join();
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(g_interrupted, 1);
  EXPECT_GE(opened, 0) << std::strerror(error);
  if (opened >= 0) ::close(opened);
  if (writer >= 0) ::close(writer);
}

}  // namespace
}  // namespace vornake
