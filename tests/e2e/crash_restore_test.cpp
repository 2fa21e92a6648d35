// A crash in the middle of a frame: the program is held in its write of a
// frame (the test stops reading until the pty is full), then crashes. What
// the crash handler sends must first end the escape sequence the frame was
// cut in, then restore the terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e_fixture.h"

namespace vornake::e2e {
namespace {

/// The system call the process waits in, -1 when it runs or cannot be told.
long WaitingIn(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(file >> number)) return -1;
  return number;
}

class CrashRestoreTest : public E2eTest {};

TEST_F(CrashRestoreTest, AFrameCutShortIsEndedBeforeTheTerminalIsRestored) {
  session.SetChildSetup([] {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);  // no core file in the working directory
  });
  StartAtMenu();
  if (HasFatalFailure()) return;
  // Each size change redraws the whole screen; with nobody reading, the pty
  // fills up and the program waits inside the write of a frame.
  bool held = false;
  for (int i = 0; i < 2000 && !held; ++i) {
    session.Resize(25, 80 + i % 2);
    for (int look = 0; look < 20 && !held; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      held = WaitingIn(session.Pid()) == SYS_write;
    }
  }
  ASSERT_TRUE(held) << "the program never waited in a write to the terminal";
  // The write cannot go on while nothing is read: the frame stays cut short.
  session.Signal(SIGSEGV);
  ASSERT_TRUE(session.WaitExit(30)) << "the program runs on";
  EXPECT_EQ(session.Exit().signal, SIGSEGV);

  const std::string& out = session.Output();
  const size_t cancel = out.rfind('\x18');
  ASSERT_NE(cancel, std::string::npos) << "no CAN before the restore bytes";
  const std::string restore = out.substr(cancel);
  EXPECT_TRUE(restore.starts_with("\x18\x1b[25;1H")) << testing::PrintToString(restore);
  EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos) << "the cursor is not shown";
  EXPECT_TRUE(restore.ends_with("\x1b[0m")) << "SGR 0 is not the last thing sent";
  EXPECT_EQ(session.CursorRow(), 25);
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_TRUE(session.CursorVisible());
}

}  // namespace
}  // namespace vornake::e2e
