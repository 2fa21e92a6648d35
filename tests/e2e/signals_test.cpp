// Signals that reach the program from outside: SIGTERM, SIGHUP and the other
// signals that ask a process to stop end it as EndProgram does wherever it
// stands, and a conversion they cut short (or SIGKILL) leaves the file at its
// output name as it was; the signals of a crash give the terminal back and end the process
// as the signal does; Ctrl-C during a conversion is a break request that
// waits for the next key wait; a resize and a suspend with its resume draw
// the whole screen again.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "work_folder.h"

namespace vornake::e2e {
namespace {

/// Zero bytes of a sparse file: quick to make, and the conversion of one this
/// large is still running when the test acts on it.
constexpr off_t kLongInput = 200'000'000;
/// Long enough to catch the conversion at work, short enough to let it finish.
constexpr off_t kMediumInput = 100'000'000;

/// Bytes of the listing of `count` zero bytes (a multiple of 128): the digit
/// lines, the empty line, the checksum line with 0, the end mark and its filler.
size_t ListingSizeOfZeros(size_t count) {
  return (count / 32 * 66 + 17 + 127) / 128 * 128;
}

/// The file is the whole listing of `count` zero bytes; read in pieces, as it is large.
::testing::AssertionResult IsListingOfZeros(const std::string& path, size_t count) {
  std::ifstream file(path, std::ios::binary);
  const size_t body = count / 32 * 66;
  const std::string block = ZeroDigitLines(66 * 16384);
  std::string got(block.size(), '\0');
  for (size_t at = 0; at < body; at += block.size()) {
    const size_t length = std::min(block.size(), body - at);
    file.read(got.data(), static_cast<std::streamsize>(length));
    if (static_cast<size_t>(file.gcount()) != length || got.compare(0, length, block, 0, length)) {
      return ::testing::AssertionFailure() << "the digit lines differ after byte " << at;
    }
  }
  std::string trailer = "\r\n;checksum 0 \r\n\x1a";
  trailer.resize(ListingSizeOfZeros(count) - body, '\x1a');
  const std::string rest{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (rest != trailer) {
    return ::testing::AssertionFailure() << "the listing does not end in its checksum line, "
                                            "end mark and filler";
  }
  return ::testing::AssertionSuccess();
}

/// The modes of a pty that nobody has changed: those the program found.
termios FreshPtyModes() {
  int master = -1;
  int slave = -1;
  termios modes{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    close(slave);
    close(master);
  }
  return modes;
}

/// The terminal's modes are all as they were before the program started.
::testing::AssertionResult ModesAsBefore(const termios& modes) {
  const termios before = FreshPtyModes();
  if (modes.c_iflag != before.c_iflag || modes.c_oflag != before.c_oflag ||
      modes.c_cflag != before.c_cflag || modes.c_lflag != before.c_lflag) {
    return ::testing::AssertionFailure()
           << std::hex << "iflag " << modes.c_iflag << " oflag " << modes.c_oflag << " cflag "
           << modes.c_cflag << " lflag " << modes.c_lflag << ", before " << before.c_iflag << " "
           << before.c_oflag << " " << before.c_cflag << " " << before.c_lflag;
  }
  for (int i = 0; i < NCCS; ++i) {
    if (modes.c_cc[i] != before.c_cc[i]) {
      return ::testing::AssertionFailure()
             << "control character " << i << " is " << int{modes.c_cc[i]} << ", before "
             << int{before.c_cc[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

std::string SignalName(int signal_number) {
  const char* name = sigabbrev_np(signal_number);  // none for the real-time signals
  return name != nullptr ? std::string("Sig") + name
                         : "Sigrtmin" + std::to_string(signal_number - SIGRTMIN);
}

class SignalsTest : public JobTest {
 protected:
  /// A sparse file of `size` zero bytes on drive C:.
  void MakeSparseInput(const std::string& name, off_t size) {
    const std::string path = session.WorkDir() + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }
  /// From the menu into binary to hex of a sparse IN.COM, output IN.HEX,
  /// waiting until the conversion shows it is at work.
  void ConvertSparseInput(off_t size) {
    MakeSparseInput("IN.COM", size);
    StartBinaryToHex("IN.COM", "IN.HEX", "");
    ASSERT_TRUE(AtWork());
  }
  /// The listing takes its name when the job closes it: none yet means the
  /// conversion is still at work.
  ::testing::AssertionResult ListingUnfinished() {
    if (!session.FileExists("IN.HEX")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the conversion had already ended";
  }
  /// A complete listing standing at IN.HEX before the conversion onto it.
  std::string PutOldListing() {
    const std::string old = ExpectedListing(SampleBytes(5000));
    session.WriteFile("IN.HEX", old);
    return old;
  }
  /// The working directory holds the input and the old listing, nothing else.
  void ExpectOldListingAlone(const std::string& old) {
    EXPECT_TRUE(session.ReadFile("IN.HEX") == old) << "the old listing was changed";
    EXPECT_EQ(NamesIn(session.WorkDir()), (std::vector<std::string>{"IN.COM", "IN.HEX"}));
  }
  /// The whole title screen and the job's dialog over it are on the terminal.
  ::testing::AssertionResult ConversionScreenShown() {
    const struct {
      int row;
      int column;
      std::string text;
    } shown[] = {
        {1, 1, RuleLine()},
        {2, 36, " VORNAKE "},
        {3, 1, RuleLine()},
        {11, 20, "EXIT TO DOS"},
        {13, 29, " CONVERT BINARY TO HEX "},
        {15, 13, std::string(kInputQuestion) + "IN.COM"},
        {17, 13, "NAME FOR OUTPUT FILE ? (DEFAULT=IN.HEX) IN.HEX"},
    };
    if (session.WaitFor([&] {
          for (const auto& s : shown) {
            const auto glyphs = std::count_if(s.text.begin(), s.text.end(),
                                              [](char b) { return (b & 0xC0) != 0x80; });
            if (session.TextAt(s.row, s.column, static_cast<int>(glyphs)) != s.text) {
              return false;
            }
          }
          return true;
        })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the screen was not drawn again";
  }
  /// Ended as EndProgram ends: status 0, terminal modes, cursor and its shape restored.
  void ExpectEndedAndRestored() {
    ASSERT_TRUE(WaitForExit(0, 30));
    ExpectTerminalRestored();
  }
  /// Modes as before, the cursor visible in the terminal's own shape, own colours.
  void ExpectTerminalRestored() {
    EXPECT_TRUE(ModesAsBefore(session.Modes()));
    EXPECT_TRUE(session.CursorVisible());
    const std::string& out = session.Output();
    const size_t restored = out.rfind("\x1b[0 q");
    ASSERT_NE(restored, std::string::npos) << "the cursor shape is not restored";
    for (const char* shape : {"\x1b[4 q", "\x1b[2 q"}) {
      const size_t set = out.rfind(shape);
      EXPECT_TRUE(set == std::string::npos || set < restored) << "a shape set after the restore";
    }
    EXPECT_EQ(out.rfind("\x1b[?25l"), out.rfind("\x1b[?25l", out.rfind("\x1b[?25h")))
        << "the cursor hidden after it was shown";
    EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m") << "SGR 0 is not the last thing sent";
  }
};

enum class Place { kMenu, kQuestion, kConversion };

struct EndCase {
  int signal;
  Place place;
};

std::string PrintEndCase(const ::testing::TestParamInfo<EndCase>& info) {
  const char* const places[] = {"AtTheMenu", "InAQuestion", "DuringAConversion"};
  return SignalName(info.param.signal) + places[static_cast<int>(info.param.place)];
}

class EndSignalTest : public SignalsTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndSignalTest, EndsAsEndProgramDoes) {
  const EndCase c = GetParam();
  StartAtMenu();
  switch (c.place) {
    case Place::kMenu:
      session.Signal(c.signal);
      ExpectEndedAndRestored();
      // The line end from the prompt on row 13.
      EXPECT_EQ(session.CursorRow(), 14);
      EXPECT_EQ(session.CursorColumn(), 1);
      break;
    case Place::kQuestion:
      Type("2\r");
      ASSERT_TRUE(AtInputQuestion());
      Key(key::kInsert);  // the block cursor, which the end must undo
      Type("HALF.C");
      ASSERT_TRUE(WaitForCursor(15, 65));
      session.Signal(c.signal);
      ExpectEndedAndRestored();
      EXPECT_EQ(session.TextAt(15, 59, 7), "HALF.C ");
      EXPECT_EQ(session.CursorRow(), 16);
      EXPECT_EQ(session.CursorColumn(), 1);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(session.WorkDir()),
                              std::filesystem::directory_iterator()),
                0)
          << "a file was created";
      break;
    case Place::kConversion: {
      // Cut short, the conversion keeps nothing of itself: the listing that
      // stood at its output name stays byte for byte.
      const std::string old = PutOldListing();
      ConvertSparseInput(kLongInput);
      if (HasFatalFailure()) return;
      session.Signal(c.signal);
      ExpectEndedAndRestored();
      ExpectOldListingAlone(old);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndSignalTest,
    ::testing::Values(EndCase{SIGTERM, Place::kMenu}, EndCase{SIGHUP, Place::kMenu},
                      EndCase{SIGQUIT, Place::kMenu}, EndCase{SIGUSR1, Place::kMenu},
                      EndCase{SIGUSR2, Place::kMenu}, EndCase{SIGALRM, Place::kMenu},
                      EndCase{SIGVTALRM, Place::kMenu}, EndCase{SIGPROF, Place::kMenu},
                      EndCase{SIGXCPU, Place::kMenu}, EndCase{SIGPIPE, Place::kMenu},
                      EndCase{SIGRTMIN, Place::kMenu}, EndCase{SIGPOLL, Place::kMenu},
                      EndCase{SIGPWR, Place::kMenu}, EndCase{SIGSTKFLT, Place::kMenu},
                      EndCase{SIGRTMAX, Place::kMenu}, EndCase{SIGTERM, Place::kQuestion},
                      EndCase{SIGHUP, Place::kQuestion}, EndCase{SIGQUIT, Place::kQuestion},
                      EndCase{SIGTERM, Place::kConversion}, EndCase{SIGHUP, Place::kConversion},
                      EndCase{SIGQUIT, Place::kConversion}, EndCase{SIGUSR1, Place::kConversion},
                      EndCase{SIGALRM, Place::kConversion}, EndCase{SIGUSR2, Place::kConversion},
                      EndCase{SIGPIPE, Place::kConversion}),
    PrintEndCase);

TEST_F(SignalsTest, SigkillDuringAConversionLeavesTheOldListing) {
  const std::string old = PutOldListing();
  StartAtMenu();
  ConvertSparseInput(kLongInput);
  if (HasFatalFailure()) return;
  session.Signal(SIGKILL);
  ASSERT_TRUE(session.WaitExit(30)) << "the program runs on";
  EXPECT_EQ(session.Exit().signal, SIGKILL);
  ExpectOldListingAlone(old);
}

TEST_F(SignalsTest, AfterSigkillAShellOnTheTerminalStillWaitsForInput) {
  StartAtMenu();
  session.Signal(SIGKILL);
  ASSERT_TRUE(session.WaitExit(30));
  EXPECT_EQ(session.Exit().signal, SIGKILL);
  // Nothing restored the modes; a read must still wait for a byte, not end
  // the shell at once with nothing read.
  const termios left = session.Modes();
  EXPECT_EQ(left.c_lflag & ICANON, 0u) << "the modes were the program's when it was killed";
  EXPECT_GE(left.c_cc[VMIN], 1);
  EXPECT_EQ(left.c_cc[VTIME], 0);
}

TEST_F(SignalsTest, AStopSignalIgnoredAtStartStaysIgnored) {
  // As nohup leaves SIGHUP, or a script a background job's SIGQUIT.
  session.SetChildSetup([] { signal(SIGQUIT, SIG_IGN); });
  StartAtMenu();
  session.Signal(SIGQUIT);
  Type("3");
  ASSERT_TRUE(WaitForText(13, 48, "3"));
  EXPECT_TRUE(session.Running());
  session.Signal(SIGTERM);
  ExpectEndedAndRestored();
}

struct CrashCase {
  int signal;
  bool during_conversion;
};

std::string PrintCrashCase(const ::testing::TestParamInfo<CrashCase>& info) {
  return SignalName(info.param.signal) +
         (info.param.during_conversion ? "DuringAConversion" : "AtTheMenu");
}

class CrashSignalTest : public SignalsTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashSignalTest, RestoresTheTerminalAndEndsAsTheSignalDoes) {
  const CrashCase c = GetParam();
  // No core file in the working directory; the status tells the signal all the same.
  session.SetChildSetup([] {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  });
  StartAtMenu();
  if (c.during_conversion) {
    ConvertSparseInput(kLongInput);
    if (HasFatalFailure()) return;
  } else {
    Type("2\r");
    ASSERT_TRUE(AtInputQuestion());
    Key(key::kInsert);  // the block cursor, which the end must undo
    ASSERT_TRUE(session.WaitFor([&] { return session.Output().ends_with("\x1b[2 q"); }));
  }
  session.Signal(c.signal);
  ASSERT_TRUE(session.WaitExit(30)) << "the program runs on";
  EXPECT_FALSE(session.Exit().exited) << "exit status " << session.Exit().status;
  EXPECT_EQ(session.Exit().signal, c.signal) << strsignal(session.Exit().signal);
  ExpectTerminalRestored();
  // The shell's prompt goes below the screen, which stays.
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_EQ(session.CursorRow(), 25);
  ExpectCells(1, 36, " VORNAKE ", 0, 7);  // a row up: the line end scrolled
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignalTest,
                         ::testing::Values(CrashCase{SIGSEGV, false}, CrashCase{SIGBUS, false},
                                           CrashCase{SIGFPE, false}, CrashCase{SIGILL, false},
                                           CrashCase{SIGABRT, false}, CrashCase{SIGTRAP, false},
                                           CrashCase{SIGSYS, false}, CrashCase{SIGSEGV, true}),
                         PrintCrashCase);

TEST_F(SignalsTest, AFaultOnAKeptThreadRestoresTheTerminal) {
  // The first read or write of a kept thread faults there (a library loaded
  // into the program for this test alone); no core file is left.
  session.SetChildSetup([] {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    setenv("LD_PRELOAD", VORNAKE_FAULT_ON_KEPT_THREAD, 1);
    // Not built with AddressSanitizer, it comes before that build's runtime.
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string options = (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
  });
  StartAtMenu();
  MakeSparseInput("IN.COM", kLongInput);
  StartBinaryToHex("IN.COM", "IN.HEX", "");
  ASSERT_TRUE(session.WaitExit(30)) << "the program runs on";
  EXPECT_EQ(session.Exit().signal, SIGSEGV) << strsignal(session.Exit().signal);
  ExpectTerminalRestored();
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_EQ(session.CursorRow(), 25);
}

TEST_F(SignalsTest, CtrlCDuringAConversionEndsTheNoticeInstead) {
  StartAtMenu();
  ConvertSparseInput(kMediumInput);
  if (HasFatalFailure()) return;
  // Held still in the middle of the work, so that the break surely comes during it.
  session.Signal(SIGSTOP);
  ASSERT_TRUE(session.WaitStopped());
  ASSERT_TRUE(ListingUnfinished());
  Key(key::kCtrlC);
  session.Signal(SIGCONT);
  // The conversion finishes; the break is the key that ends the notice.
  ASSERT_TRUE(AtTitle(60));
  EXPECT_TRUE(session.Running());
  EXPECT_NE(session.Output().find(" IN.HEX CREATED "), std::string::npos) << "no notice was shown";
  EXPECT_EQ(session.Output().find("*Break*"), std::string::npos);
  EXPECT_TRUE(IsListingOfZeros(session.WorkDir() + "/IN.HEX", kMediumInput));
  // And the program goes on as usual.
  Type("4\r");
  EXPECT_TRUE(WaitForExit(0));
}

TEST_F(SignalsTest, ResizeDuringAConversionRedrawsWhole) {
  StartAtMenu();
  ConvertSparseInput(kLongInput);
  if (HasFatalFailure()) return;
  session.FeedEmulator("\x1b[2J");
  session.Resize(30, 100);
  EXPECT_TRUE(ConversionScreenShown());
  EXPECT_TRUE(Blank(session.RowText(22))) << "the conversion had already ended";
  session.Signal(SIGTERM);
  ExpectEndedAndRestored();
}

TEST_F(SignalsTest, SuspendAndResumeDuringAConversion) {
  StartAtMenu();
  ConvertSparseInput(kMediumInput);
  if (HasFatalFailure()) return;
  Key(key::kCtrlZ);
  ASSERT_TRUE(session.WaitStopped());
  ASSERT_TRUE(ListingUnfinished());
  const termios stopped = session.Modes();
  EXPECT_NE(stopped.c_lflag & ICANON, 0u);
  EXPECT_NE(stopped.c_lflag & ECHO, 0u);
  EXPECT_TRUE(session.CursorVisible());
  session.FeedEmulator("\x1b[2J");
  session.Signal(SIGCONT);
  EXPECT_TRUE(ConversionScreenShown());
  // The conversion goes on where it stopped.
  ASSERT_TRUE(AtNotice("IN.HEX", 60));
  EXPECT_EQ(session.Modes().c_lflag & (ICANON | ECHO), 0u);
  EXPECT_TRUE(IsListingOfZeros(session.WorkDir() + "/IN.HEX", kMediumInput));
}

}  // namespace
}  // namespace vornake::e2e
