// Start-up, the title screen as the terminal shows it, and the terminal
// backend's ways out: exit, resize, suspend and resume, SIGTERM.

#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "cli_process.h"
#include "e2e_fixture.h"

namespace vornake::e2e {
namespace {

constexpr std::string_view kArrow = "\u2192";

constexpr std::string_view kNeedsATerminal =
    "vornake: needs an interactive terminal with cursor addressing, at least 80 columns by 25 "
    "rows\n";

using Startup = E2eTest;

TEST_F(Startup, WithoutATerminalSaysSoAndExits1) {
  // Pipes for the three standard files, and no controlling terminal either.
  const CliRun run = RunCli(session.WorkDir(), {}, {}, [] { setsid(); });
  EXPECT_TRUE(run.exit.exited);
  EXPECT_EQ(run.exit.status, 1);
  EXPECT_EQ(run.err, kNeedsATerminal);
  EXPECT_EQ(run.out, "");
}

class TermTest : public E2eTest {
 protected:
  void StartWithTerm(const std::string& term) {
    session.SetChildSetup([term] { setenv("TERM", term.c_str(), 1); });
    Start();
  }
};

TEST_F(TermTest, ATerminalWithoutCursorAddressingIsRefusedLikeNone) {
  StartWithTerm("dumb");
  ASSERT_TRUE(WaitForExit(1));
  // Nothing but the one line: no escape code that such a terminal would print.
  std::string line(kNeedsATerminal);
  line.insert(line.size() - 1, "\r");  // the pty's own CR before LF
  EXPECT_EQ(session.Output(), line);
}

TEST_F(TermTest, ATermWithoutTerminfoEntryGetsTheCommonForms) {
  StartWithTerm("vornake-unknown-terminal");
  ASSERT_TRUE(WaitForText(13, 33, "CHOOSE OPTION: "));
  ASSERT_TRUE(WaitForCursor(13, 48));
  ExpectCells(2, 36, " VORNAKE ", 0, 7);
  Type("4\r");
  EXPECT_TRUE(WaitForExit(0));
}

TEST_F(TermTest, Vt100FirstDrawHasNoPaddingBytes) {
  StartWithTerm("vt100");
  ASSERT_TRUE(WaitForText(13, 33, "CHOOSE OPTION: "));
  ASSERT_TRUE(WaitForCursor(13, 48));
  ExpectCells(1, 1, RuleLine(), 7, 0);
  EXPECT_EQ(session.Output().find('\0'), std::string::npos) << "NUL padding in the first draw";
  EXPECT_EQ(session.Output().find("$<"), std::string::npos) << "a padding delay sent";
}

TEST_F(TermTest, WithoutDecscusrInsertModeShowsTheBlockByCvvis) {
  // The Linux console's entry: cnorm and cvvis, no Ss, and a name no
  // DECSCUSR terminal goes by.
  StartWithTerm("linux");
  ASSERT_TRUE(WaitForText(13, 33, "CHOOSE OPTION: "));
  const std::string cvvis = "\x1b[?25h\x1b[?8c";
  ASSERT_TRUE(WaitForCursor(13, 48));
  EXPECT_EQ(session.Output().find(cvvis), std::string::npos);
  Key(key::kInsert);
  Type("7");
  ASSERT_TRUE(WaitForText(13, 48, "7"));
  ASSERT_TRUE(session.WaitFor([&] {
    const std::string& out = session.Output();
    return out.size() >= cvvis.size() &&
           out.compare(out.size() - cvvis.size(), cvvis.size(), cvvis) == 0;
  })) << "the block cursor is not the last thing sent";
  EXPECT_EQ(session.Output().find(" q"), std::string::npos) << "DECSCUSR sent";
  session.Signal(SIGTERM);
  ASSERT_TRUE(WaitForExit(0));
  const std::string& out = session.Output();
  EXPECT_GT(out.rfind("\x1b[?25h\x1b[?0c"), out.rfind(cvvis)) << "the normal cursor not restored";
}

class TitleScreen : public E2eTest {};

TEST_F(TitleScreen, CellByCell) {
  StartAtMenu();
  ExpectCells(1, 1, RuleLine(), 7, 0);
  ExpectCells(2, 1, std::string(35, ' '), 7, 0);
  ExpectCells(2, 36, " VORNAKE ", 0, 7);
  ExpectCells(2, 45, std::string(36, ' '), 7, 0);
  ExpectCells(3, 1, RuleLine(), 7, 0);
  const struct {
    int row;
    std::string_view label;
    std::string_view number;
  } kMenu[] = {
      {5, "CONVERT HEX TO BINARY (.COM OR .EXE )   ", " 1"},
      {7, "CONVERT BINARY (.COM OR .EXE ) TO HEX   ", " 2"},
      {9, "VIEW DISK DIRECTORY                     ", " 3"},
      {11, "EXIT TO DOS                             ", " 4"},
  };
  for (const auto& entry : kMenu) {
    ExpectRow(entry.row, std::string(19, ' ') + std::string(entry.label) + std::string(kArrow) +
                             std::string(entry.number));
    ExpectCells(entry.row, 20, entry.label, 7, 0);
    ExpectCells(entry.row, 60, kArrow, 7, 0);
  }
  ExpectCells(13, 33, "CHOOSE OPTION: ", 7, 0);
  ExpectRow(13, std::string(32, ' ') + "CHOOSE OPTION:");
  for (int row : {4, 6, 8, 10, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}) {
    ExpectCells(row, 1, std::string(80, ' '), 7, 0);
  }
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_EQ(session.CursorShape(), 2);  // underline
  EXPECT_EQ(session.BellCount(), 0);
  // The normal screen: nothing switches to the alternate one.
  EXPECT_EQ(session.Output().find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(session.Output().find("\x1b[?47h"), std::string::npos);
}

TEST_F(TitleScreen, TypedAnswerEchoesAndTheCursorFollows) {
  StartAtMenu();
  Type("12");
  ASSERT_TRUE(WaitForText(13, 48, "12"));
  ASSERT_TRUE(WaitForCursor(13, 50));
  ExpectCells(13, 48, "12", 7, 0);
}

TEST_F(TitleScreen, LoneEscIsToldFromKeySequences) {
  StartAtMenu();
  Type("AB");
  ASSERT_TRUE(WaitForText(13, 48, "AB"));
  Key(key::kEsc);  // alone: the line editor blanks the text
  ASSERT_TRUE(WaitForText(13, 48, "  "));
  ASSERT_TRUE(WaitForCursor(13, 48));
  Key(key::kUp);  // refused with the ErrorTone: two bells
  ASSERT_TRUE(WaitForBells(2));
  Type("5");
  Key(key::kLeft);
  ASSERT_TRUE(WaitForCursor(13, 48));
  Key(key::kDelete);
  ASSERT_TRUE(WaitForText(13, 48, " "));
  Type("4");  // the answer still works, so no stray Esc or bracket was taken as a key
  Key(key::kEnter);
  ASSERT_TRUE(WaitForExit(0));
  EXPECT_EQ(session.BellCount(), 2);
}

TEST_F(TitleScreen, ExitLeavesTheLastScreenAndRestoresTheTerminal) {
  StartAtMenu();
  const termios raw = session.Modes();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  // Without NOFLSH the kernel drops typed-ahead keys whenever Ctrl-C or Ctrl-Z raises a signal.
  EXPECT_NE(raw.c_lflag & NOFLSH, 0u);
  Type("4\r");
  ASSERT_TRUE(WaitForExit(0));
  EXPECT_EQ(session.TextAt(1, 34, 4), "THAN");
  ExpectRow(2, "");
  ExpectRow(3, "");
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_EQ(session.CursorRow(), 3);
  EXPECT_EQ(session.CursorColumn(), 1);
  EXPECT_EQ(session.CursorShape(), 1);  // the terminal's own block again
  const std::string& out = session.Output();
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m") << "SGR 0 is the last thing sent";
  EXPECT_NE(out.find("\x1b[0 q"), std::string::npos);
  const termios restored = session.Modes();
  EXPECT_NE(restored.c_lflag & ICANON, 0u);
  EXPECT_NE(restored.c_lflag & ECHO, 0u);
  EXPECT_NE(restored.c_iflag & ICRNL, 0u);
  EXPECT_EQ(restored.c_lflag & NOFLSH, 0u);
}

TEST_F(TitleScreen, SmallerTerminalShowsTheNoticeAndLargerRedrawsWhole) {
  StartAtMenu();
  Type("3");
  ASSERT_TRUE(WaitForText(13, 48, "3"));
  session.Resize(20, 60);
  ASSERT_TRUE(
      session.WaitFor([&] { return session.RowText(1).find("VORNAKE NEEDS A TERMINAL") == 0; }));
  EXPECT_FALSE(session.CursorVisible());
  session.Resize(30, 100);
  ASSERT_TRUE(WaitForText(13, 33, "CHOOSE OPTION: 3"));
  ASSERT_TRUE(WaitForCursor(13, 49));
  ExpectCells(1, 1, RuleLine(), 7, 0);
  ExpectCells(2, 36, " VORNAKE ", 0, 7);
  ExpectRow(1, RuleLine());  // the columns beyond 80 stay blank
  ExpectRow(26, "");
  ExpectRow(30, "");
  // The answer typed before the resize is still being edited.
  Key(key::kBackspace);
  ASSERT_TRUE(WaitForText(13, 48, " "));
  ASSERT_TRUE(WaitForCursor(13, 48));
}

TEST_F(TitleScreen, KeysTypedWhileTooSmallAreDroppedButCtrlCBreaks) {
  Start(24, 80);
  ASSERT_TRUE(
      session.WaitFor([&] { return session.RowText(1).find("VORNAKE NEEDS A TERMINAL") == 0; }));
  ASSERT_TRUE(session.WaitFor([&] { return (session.Modes().c_lflag & ICANON) == 0; }));
  // Each would act unseen: end the program, start a conversion.
  Type("4\r");
  ASSERT_TRUE(session.WaitInputTaken());
  Type("2\rIN.COM\r");
  ASSERT_TRUE(session.WaitInputTaken());
  EXPECT_TRUE(session.Running());
  session.Resize(25, 80);
  ASSERT_TRUE(WaitForText(13, 33, "CHOOSE OPTION: "));
  ASSERT_TRUE(WaitForCursor(13, 48));
  ExpectCells(1, 1, RuleLine(), 7, 0);
  ExpectCells(2, 36, " VORNAKE ", 0, 7);
  ExpectRow(11, std::string(19, ' ') + "EXIT TO DOS                             " +
                    std::string(kArrow) + " 4");
  ExpectRow(13, std::string(32, ' ') + "CHOOSE OPTION:");
  ExpectRow(15, "");
  Type("3");
  ASSERT_TRUE(WaitForText(13, 48, "3"));
  // Smaller again: Ctrl-C still gets the user out.
  session.Resize(24, 80);
  ASSERT_TRUE(
      session.WaitFor([&] { return session.RowText(1).find("VORNAKE NEEDS A TERMINAL") == 0; }));
  Key(key::kCtrlC);
  ASSERT_TRUE(WaitForExit(0));
  EXPECT_NE(session.Modes().c_lflag & ICANON, 0u);
  EXPECT_TRUE(session.CursorVisible());
}

TEST_F(TitleScreen, SuspendRestoresTheTerminalAndResumeRedrawsWhole) {
  StartAtMenu();
  Key(key::kCtrlZ);
  ASSERT_TRUE(session.WaitStopped());
  const termios stopped = session.Modes();
  EXPECT_NE(stopped.c_lflag & ICANON, 0u);
  EXPECT_NE(stopped.c_lflag & ECHO, 0u);
  EXPECT_TRUE(session.CursorVisible());
  // A shell clears the screen meanwhile; the resumed program must draw it all again.
  session.FeedEmulator("\x1b[H\x1b[2J$ fg");
  session.Signal(SIGCONT);
  ASSERT_TRUE(WaitForText(13, 33, "CHOOSE OPTION: "));
  ASSERT_TRUE(WaitForCursor(13, 48));
  ExpectCells(1, 1, RuleLine(), 7, 0);
  ExpectCells(2, 36, " VORNAKE ", 0, 7);
  ExpectRow(25, "");
  EXPECT_EQ(session.Modes().c_lflag & (ICANON | ECHO), 0u);
  // Keys work again.
  Type("7");
  ASSERT_TRUE(WaitForText(13, 48, "7"));
}

TEST_F(TitleScreen, SigtermEndsWithStatus0AndTheCursorVisible) {
  StartAtMenu();
  session.Signal(SIGTERM);
  ASSERT_TRUE(WaitForExit(0));
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_EQ(session.CursorShape(), 1);
  EXPECT_NE(session.Modes().c_lflag & ICANON, 0u);
  // EndProgram's line end: from row 13 to row 14, column 1.
  EXPECT_EQ(session.CursorRow(), 14);
  EXPECT_EQ(session.CursorColumn(), 1);
}

TEST_F(TitleScreen, CtrlCAtThePromptBreaks) {
  StartAtMenu();
  Type("2");
  ASSERT_TRUE(WaitForText(13, 48, "2"));
  Key(key::kCtrlC);
  ASSERT_TRUE(WaitForExit(0));
  EXPECT_EQ(session.TextAt(14, 1, 7), "*Break*");
  EXPECT_TRUE(session.CursorVisible());
}

}  // namespace
}  // namespace vornake::e2e
