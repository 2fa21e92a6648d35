#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/program_error.h"
#include "console/fakes.h"
#include "console/keys.h"

namespace vornake {
namespace {

using testing::FakeConsole;

std::string Trimmed(const Screen& s, int row) {
  std::string text = s.RowText(row);
  // On a blank row nothing is found, and npos + 1 is 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(ConsoleTest, ReadLineReturnsTheTextExactlyAsTyped) {
  struct Case {
    std::string typed;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"  2 \r", "  2 "},
      {"\r", ""},
      {"A,\"B\" c\r", "A,\"B\" c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FakeConsole f;
    f.keys.Type(c.typed);
    EXPECT_EQ(f.console.ReadLine(""), c.line);
    EXPECT_TRUE(f.tones.tones.empty());
  }
}

TEST(ConsoleTest, ReadLinePrintsThePromptWithoutTheFitRule) {
  FakeConsole f;
  f.screen.MoveCursor(13, 70);
  f.keys.Type("7\r");
  EXPECT_EQ(f.console.ReadLine("CHOOSE OPTION: "), "7");
  // Columns 70 to 80 hold 11 characters of the prompt; the rest wraps to the next row.
  EXPECT_EQ(f.screen.RowText(13).substr(69), "CHOOSE OPTI");
  EXPECT_EQ(Trimmed(f.screen, 14), "ON: 7");
}

TEST(ConsoleTest, EnterOnRow13LeavesTheCursorHiddenOnRow14) {
  FakeConsole f;
  f.screen.MoveCursor(13, 1);
  f.keys.Type("ABC");
  // Two steps left put the cursor on the B, so Enter is pressed inside the line and must still
  // return all of it.
  f.keys.Press(ExtendedKey(scan::kLeft));
  f.keys.Press(ExtendedKey(scan::kLeft));
  f.keys.Type("\r");
  EXPECT_EQ(f.console.ReadLine("CHOOSE OPTION: "), "ABC");
  EXPECT_EQ(f.screen.CursorRow(), 14);
  EXPECT_EQ(f.screen.CursorColumn(), 1);
  EXPECT_FALSE(f.screen.CursorVisible());
  EXPECT_EQ(Trimmed(f.screen, 13), "CHOOSE OPTION: ABC");
}

/// Records the cursor each time the layer brings the terminal up to date for a key wait.
class CursorDisplay : public Display {
 public:
  void Present(const Screen& s, bool urgent) override {
    // Only urgent calls are kept: ReadLine makes one before each key wait, whereas Refresh after
    // printing is not urgent.
    if (urgent) seen.push_back({s.CursorVisible(), s.Shape()});
  }
  struct Seen {
    bool visible;
    CursorShape shape;
  };
  std::vector<Seen> seen;
};

TEST(ConsoleTest, CursorShownForEachKeyWaitInTheShapeOfTheMode) {
  testing::FakeClock clock;
  testing::FakeTones tones{clock};
  testing::FakeKeys keys;
  CursorDisplay display;
  Screen screen;
  Console console{screen, keys, tones, clock, display};
  keys.Type("a");
  keys.Press(ExtendedKey(scan::kInsert));
  keys.Type("b\r");
  console.ReadLine("");
  // Four keys make four waits. The shape is recorded before the key is taken, so Insert, the
  // second key, shows only from the third wait on.
  ASSERT_EQ(display.seen.size(), 4u);
  const CursorShape expected[] = {CursorShape::Underline, CursorShape::Underline,
                                  CursorShape::Block, CursorShape::Block};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(display.seen[i].visible);
    EXPECT_EQ(display.seen[i].shape, expected[i]);
  }
}

TEST(ConsoleTest, InsertModeIsOffAtTheNextReadLine) {
  FakeConsole f;
  // Console passes its insert mode to each new editor and takes it back after every key, so a mode
  // left on by Enter would reach the second ReadLine, which would then return "Xabc".
  f.keys.Press(ExtendedKey(scan::kInsert));
  f.keys.Type("ab\r");
  f.console.ReadLine("");
  // Overwrite mode again: X replaces the first character.
  f.keys.Type("abc");
  f.keys.Press(ExtendedKey(scan::kLeft));
  f.keys.Press(ExtendedKey(scan::kLeft));
  f.keys.Press(ExtendedKey(scan::kLeft));
  f.keys.Type("X\r");
  EXPECT_EQ(f.console.ReadLine(""), "Xbc");
}

TEST(ConsoleTest, RefusedKeySoundsTheErrorToneAndChangesNothing) {
  FakeConsole f;
  f.keys.Type("AB");
  f.keys.Press(ExtendedKey(scan::kUp));
  f.keys.Type("\r");
  EXPECT_EQ(f.console.ReadLine(""), "AB");
  ASSERT_EQ(f.tones.tones.size(), 2u);
  EXPECT_EQ(f.tones.tones[0].hertz, 1000);
  EXPECT_EQ(f.tones.tones[1].hertz, 500);
  EXPECT_DOUBLE_EQ(f.tones.tones[0].seconds, kErrorToneSeconds);
  // The low tone waits for the high one, so it starts one tone length after 0.
  EXPECT_DOUBLE_EQ(f.tones.tones[1].start, kErrorToneSeconds);  // after the first
}

TEST(ConsoleTest, The256thCharacterIsRefused) {
  FakeConsole f;
  // The 256th x is refused, but the Enter after it is still taken.
  f.keys.Type(std::string(256, 'x') + "\r");
  EXPECT_EQ(f.console.ReadLine(""), std::string(255, 'x'));
  EXPECT_EQ(f.tones.Count(1000), 1);
  EXPECT_EQ(f.tones.Count(500), 1);
}

TEST(ConsoleTest, RefusalsWhileTheErrorToneSoundsShareIt) {
  FakeConsole f;
  // A paste far past the limit: the refusals come faster than the tone lasts.
  f.keys.Type(std::string(5000, 'x') + "\r");
  // 4745 keys are refused, yet one pair of tones covers them all, as the fake clock does not pass
  // the end of the pair.
  EXPECT_EQ(f.console.ReadLine(""), std::string(255, 'x'));
  EXPECT_EQ(f.tones.Count(1000), 1);
  EXPECT_EQ(f.tones.Count(500), 1);
  // Once it has ended, the next refusal sounds again.
  f.clock.now += 1;
  // Of these two refusals only the first sounds: the second comes while the low tone of the first
  // still lasts.
  f.keys.Press(ExtendedKey(scan::kUp));
  f.keys.Press(ExtendedKey(scan::kUp));
  f.keys.Type("\r");
  f.console.ReadLine("");
  EXPECT_EQ(f.tones.Count(1000), 2);
  EXPECT_EQ(f.tones.Count(500), 2);
}

// Checks the screen after a break. `break_row` must lie above the last row, where the final line
// end would scroll instead of moving the cursor down.
void ExpectBreakEnding(FakeConsole& f, int break_row) {
  EXPECT_EQ(Trimmed(f.screen, break_row), "*Break*");
  EXPECT_EQ(f.screen.CursorRow(), break_row + 1);
  EXPECT_EQ(f.screen.CursorColumn(), 1);
  EXPECT_TRUE(f.screen.CursorVisible());
  EXPECT_EQ(f.screen.Shape(), CursorShape::Underline);
}

TEST(ConsoleTest, BreakAtReadLinePrintsBreakAndEndsTheProgram) {
  struct Case {
    const char* name;
    bool ctrl_c;  // typed Ctrl-C rather than Ctrl-Break
  };
  for (Case c : {Case{"Ctrl-Break", false}, Case{"Ctrl-C", true}}) {
    SCOPED_TRACE(c.name);
    FakeConsole f;
    f.screen.MoveCursor(13, 1);
    f.keys.Type("AB");
    // Leaves the block cursor on, so that the underline expected at the end shows that EndProgram
    // resets the shape.
    f.keys.Press(ExtendedKey(scan::kInsert));
    // Ctrl-C arrives as a key and goes through the line editor, while Ctrl-Break is a request that
    // ReadLine looks for before it takes a key.
    if (c.ctrl_c) {
      f.keys.Type("\x03");
    } else {
      f.keys.PressBreak();
    }
    f.keys.Type("never read\r");
    EXPECT_THROW(f.console.ReadLine("CHOOSE OPTION: "), ProgramEnd);
    EXPECT_EQ(Trimmed(f.screen, 13), "CHOOSE OPTION: AB");
    ExpectBreakEnding(f, 14);
  }
}

TEST(ConsoleTest, PollKeyTurnsAPendingBreakIntoCode3) {
  FakeConsole f;
  EXPECT_EQ(f.console.PollKey(), "");
  f.keys.Press(ExtendedKey(scan::kLeft));
  f.keys.PressBreak();
  f.keys.Type("z");
  // The fake keeps a break in its place among the keys, so the earlier key comes first. The length
  // is given because the text starts with a zero byte.
  EXPECT_EQ(f.console.PollKey(), std::string("\0K", 2));
  EXPECT_EQ(f.console.PollKey(), "\x03");
  EXPECT_EQ(f.console.PollKey(), "z");
  EXPECT_EQ(f.console.PollKey(), "");
}

TEST(ConsoleTest, ABreakStopsTheToneThatSounds) {
  FakeConsole f;
  f.console.Beep();
  f.keys.PressBreak();
  // Taking the break sets the end of the tone to the present time; otherwise the second beep would
  // start at about 0.22.
  EXPECT_EQ(f.console.WaitKey(), "\x03");
  f.console.Beep();  // starts at once: the break cut the first tone short
  ASSERT_EQ(f.tones.tones.size(), 2u);
  EXPECT_EQ(f.tones.tones[1].start, 0.0);
}

TEST(ConsoleTest, WaitKeyTakesTheOldestKeyAndLeavesScreenAndCursor) {
  FakeConsole f;
  f.screen.MoveCursor(5, 7);
  f.keys.Type("qr");
  const uint64_t changes = f.screen.ChangeCount();
  EXPECT_EQ(f.console.WaitKey(), "q");
  // Unlike ReadLine, WaitKey brings the display up to date without changing the screen, so the
  // cursor stays hidden.
  EXPECT_EQ(f.screen.ChangeCount(), changes);
  EXPECT_FALSE(f.screen.CursorVisible());
  EXPECT_GE(f.display.urgent_count, 1);
  EXPECT_EQ(f.console.WaitKey(), "r");
}

TEST(ConsoleTest, ThreeBeepsSoundOneAfterAnother) {
  FakeConsole f;
  f.console.Beep();
  f.console.Beep();
  f.console.Beep();
  ASSERT_EQ(f.tones.tones.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.tones.tones[i].hertz, 800);
    // A beep lasts 128 / 582.6 = 0.2197 seconds, and each one waits for the one before.
    EXPECT_NEAR(f.tones.tones[i].start, 0.2197 * i, 1e-4);
    EXPECT_NEAR(f.tones.tones[i].seconds, 0.2197, 1e-4);
  }
  // Returns while the third tone sounds.
  EXPECT_NEAR(f.clock.now, 0.4394, 1e-4);
}

TEST(ConsoleTest, BeepWithAPendingBreakEndsTheProgram) {
  FakeConsole f;
  f.screen.MoveCursor(20, 5);
  f.keys.PressBreak();
  EXPECT_THROW(f.console.Beep(), ProgramEnd);
  EXPECT_TRUE(f.tones.tones.empty());
  // The line end moves from row 20 to 21, where "*Break*" is printed; no tone has started, because
  // Beep looks for a break first.
  ExpectBreakEnding(f, 21);
}

TEST(ConsoleTest, BellInPrintedTextBeeps) {
  FakeConsole f;
  f.console.PrintText("A\aB");
  // The bell reaches Beep through the hook set in the constructor and takes up no column.
  EXPECT_EQ(f.tones.Count(800), 1);
  EXPECT_EQ(Trimmed(f.screen, 1), "AB");
}

TEST(ConsoleTest, EndProgramDoesALineEndAndShowsTheCursor) {
  FakeConsole f;
  // Row 24 is the last, so the line end scrolls once and the cursor stays on that row.
  f.screen.MoveCursor(24, 10);
  EXPECT_THROW(f.console.EndProgram(), ProgramEnd);
  EXPECT_EQ(f.screen.ScrollCount(), 1u);
  EXPECT_EQ(f.screen.CursorRow(), 24);
  EXPECT_EQ(f.screen.CursorColumn(), 1);
  EXPECT_TRUE(f.screen.CursorVisible());
}

}  // namespace
}  // namespace vornake
