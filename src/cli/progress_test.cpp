#include "cli/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vornake::cli {
namespace {

constexpr uint64_t kMiB = 1 << 20;

TEST(ProgressText, ShareBytesRateAndTimeLeftOrBytesAndRate) {
  // 64 MiB in 2 seconds is 32 MiB/s, so the 192 MiB still to do take 6 seconds.
  EXPECT_EQ(ProgressText("big.com", 64 * kMiB, 256 * kMiB, 2.0),
            "big.com   25%  64.0 MiB of 256.0 MiB  32.0 MiB/s  0:06 left");
  EXPECT_EQ(ProgressText("-", 1536 * 1024, std::nullopt, 0.5), "-  1.5 MiB  3.0 MiB/s");
  EXPECT_EQ(ProgressText("x", 700, std::nullopt, 1.0), "x  700 B  700 B/s");
  // More done than the total: share and bytes stop at the total, but the rate counts all 3 MiB.
  EXPECT_EQ(ProgressText("x", 3 * kMiB, 2 * kMiB, 1.0),
            "x  100%  2.0 MiB of 2.0 MiB  3.0 MiB/s  0:00 left");
  EXPECT_EQ(ProgressText("x", 1, 4000 * kMiB, 1.0).substr(0, 8), "x    0% ");
  // 7999 MiB left at 1 MiB/s are 7999 seconds: 2 hours, 13 minutes and 19 seconds.
  EXPECT_NE(ProgressText("x", kMiB, 8000 * kMiB, 1.0).find("2:13:19 left"), std::string::npos);
}

TEST(ProgressText, ALongNameIsCutAtItsStart) {
  const std::string name = "folder/" + std::string(100, 'n') + "/last.com";
  const std::string text = ProgressText(name, kMiB, 2 * kMiB, 1.0);
  EXPECT_EQ(text.size(), 79u);
  EXPECT_TRUE(text.starts_with("...")) << text;
  EXPECT_NE(text.find("last.com   50%"), std::string::npos) << text;
}

TEST(ProgressText, ALongNameIsCutWhereACharacterStarts) {
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\xc3\xa9";  // é
  // The characters are two bytes long, so one of two neighbouring widths must cut inside a
  // character. That line comes out a byte shorter, hence LE below.
  for (const size_t width : {70u, 71u}) {
    const std::string text = ProgressText(name, kMiB, 2 * kMiB, 1.0, width);
    ASSERT_TRUE(text.starts_with("...")) << text;
    EXPECT_EQ(text.substr(3, 2), "\xc3\xa9") << width;
    EXPECT_LE(text.size(), width);
  }
}

TEST(ProgressText, ANarrowLineLeavesOutTheNameAndTheLastFiguresToFit) {
  const std::string name = "big.com";
  const struct {
    size_t width;
    std::string text;
  } cases[] = {
      {59, "big.com   25%  64.0 MiB of 256.0 MiB  32.0 MiB/s  0:06 left"},
      {58, "...com   25%  64.0 MiB of 256.0 MiB  32.0 MiB/s  0:06 left"},
      {55, " 25%  64.0 MiB of 256.0 MiB  32.0 MiB/s  0:06 left"},
      {49, "big.com   25%  64.0 MiB of 256.0 MiB  32.0 MiB/s"},
      {44, " 25%  64.0 MiB of 256.0 MiB  32.0 MiB/s"},
      {38, "big.com   25%  64.0 MiB of 256.0 MiB"},
      {28, " 25%  64.0 MiB of 256.0 MiB"},
      {26, "big.com   25%"},
      {2, " 2"},
      {0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressText(name, 64 * kMiB, 256 * kMiB, 2.0, c.width), c.text) << c.width;
  }
  EXPECT_EQ(ProgressText("-", 1536 * 1024, std::nullopt, 0.5, 12), "1.5 MiB") << "no total";
}

/// What the line writes to a pipe.
std::string Drained(int fd) {
  std::string text;
  char buffer[1024];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

TEST(ProgressLine, AfterHalfASecondAtMostTenTimesASecondThenErased) {
  int pipe_fds[2];
  // Non-blocking, so that Drained stops at an empty pipe instead of waiting for more while the
  // write end is open.
  ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
  ProgressLine line(pipe_fds[1]);
  line.Start("-", std::nullopt, 100.0);
  line.Update(1000, 100.4);
  line.Update(1000, 100.5);
  EXPECT_EQ(Drained(pipe_fds[0]), "") << "not before half a second";
  line.Update(2 * kMiB, 101.0);
  EXPECT_EQ(Drained(pipe_fds[0]), "\r-  2.0 MiB  2.0 MiB/s");
  line.Update(3 * kMiB, 101.05);
  EXPECT_EQ(Drained(pipe_fds[0]), "") << "a tenth of a second between draws";
  // 900 bytes in 1.2 seconds are 750 B/s. The line shrinks from 21 characters to 17, which leaves
  // four blanks.
  line.Update(900, 101.2);
  // A shorter line blanks what the longer one left.
  EXPECT_EQ(Drained(pipe_fds[0]), "\r-  900 B  750 B/s    ");
  line.Finish();
  EXPECT_EQ(Drained(pipe_fds[0]), "\r\x1b[K");
  line.Finish();
  EXPECT_EQ(Drained(pipe_fds[0]), "") << "erased once";
  // Hidden for one file, as when its output goes to the same terminal.
  line.Start("-", std::nullopt, 200.0);
  line.Update(kMiB, 201.0);
  line.Hide();
  EXPECT_EQ(Drained(pipe_fds[0]), "\r-  1.0 MiB  1.0 MiB/s\r\x1b[K") << "erased as it hides";
  line.Update(2 * kMiB, 202.0);
  EXPECT_EQ(Drained(pipe_fds[0]), "");
  line.Start("-", std::nullopt, 300.0);
  line.Update(kMiB, 301.0);
  EXPECT_EQ(Drained(pipe_fds[0]), "\r-  1.0 MiB  1.0 MiB/s") << "the next file shows again";
  line.Finish();
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  ProgressLine off(-1);
  off.Start("-", std::nullopt, 0);
  off.Update(kMiB, 10);
  off.Finish();  // nothing to write to, nothing fails
}

std::vector<std::string> DrawnLines(int fd) {
  std::vector<std::string> lines;
  for (const char c : Drained(fd)) {
    if (c == '\r') {
      lines.emplace_back();
    } else if (!lines.empty()) {
      lines.back() += c;
    }
  }
  return lines;
}

TEST(ProgressLine, FitsTheTerminalsWidthAsItIsResized) {
  int master = -1, slave = -1;
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 40;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  // No output processing: the bytes come through as written.
  struct termios modes;
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  cfmakeraw(&modes);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  EXPECT_EQ(LineWidth(slave), 39u);

  ProgressLine line(slave);
  line.Start("a-rather-long-name.com", 256 * kMiB, 100.0);
  line.Update(64 * kMiB, 102.0);
  const std::vector<std::string> wide = DrawnLines(master);
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0], " 25%  64.0 MiB of 256.0 MiB  32.0 MiB/s");
  EXPECT_EQ(wide[0].size(), 39u);

  size.ws_col = 30;
  ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
  line.Update(128 * kMiB, 104.0);
  const std::vector<std::string> narrow = DrawnLines(master);
  ASSERT_EQ(narrow.size(), 1u);
  EXPECT_EQ(narrow[0], " 50%  128.0 MiB of 256.0 MiB ") << "blanks up to the new width only";
  line.Finish();
  close(master);
  close(slave);
}

}  // namespace
}  // namespace vornake::cli
