#include "app/program.h"

#include <gtest/gtest.h>

#include <string>

#include "base/program_error.h"
#include "console/fakes.h"
#include "console/keys.h"
#include "files/memory_fs.h"

namespace vornake {
namespace {

using testing::FakeConsole;
using testing::FakeKeys;

class ProgramTest : public ::testing::Test {
 protected:
  /// Runs the program until the scripted keys run out (or it ends).
  /// Returns true when it ended through EndProgram.
  bool Run() {
    try {
      RunProgram(fake.console, drives, slots);
    } catch (const FakeKeys::Exhausted&) {
      return false;
    } catch (const ProgramEnd&) {
      return true;
    }
  }
  std::string Row(int row) const { return fake.screen.RowText(row); }
  static std::string Rest(std::string text) { return text + std::string(80 - text.size(), ' '); }

  FakeConsole fake;
  MemoryFileSystem fs;
  Drives drives{fs};
  FileSlots slots{drives};
};

TEST_F(ProgramTest, TitleScreenCellByCell) {
  EXPECT_FALSE(Run());
  const std::string rule(80, static_cast<char>(247));
  EXPECT_EQ(Row(1), rule);
  EXPECT_EQ(Row(2), Rest(std::string(35, ' ') + " VORNAKE "));
  EXPECT_EQ(Row(3), rule);
  const std::string arrow(1, 26);
  EXPECT_EQ(Row(5),
            Rest(std::string(19, ' ') + "CONVERT HEX TO BINARY (.COM OR .EXE )   " + arrow + " 1"));
  EXPECT_EQ(Row(7),
            Rest(std::string(19, ' ') + "CONVERT BINARY (.COM OR .EXE ) TO HEX   " + arrow + " 2"));
  EXPECT_EQ(Row(9),
            Rest(std::string(19, ' ') + "VIEW DISK DIRECTORY                     " + arrow + " 3"));
  EXPECT_EQ(Row(11),
            Rest(std::string(19, ' ') + "EXIT TO DOS                             " + arrow + " 4"));
  EXPECT_EQ(Row(13), Rest(std::string(32, ' ') + "CHOOSE OPTION: "));
  for (int row : {4, 6, 8, 10, 12, 14, 20, 25}) EXPECT_EQ(Row(row), std::string(80, ' ')) << row;
  for (int col = 1; col <= 80; ++col) {
    const uint8_t expected = (col >= 36 && col <= 44) ? 112 : 7;
    EXPECT_EQ(fake.screen.CellAt(2, col).attribute, expected) << col;
    EXPECT_EQ(fake.screen.CellAt(1, col).attribute, 7) << col;
  }
  // Waiting at the prompt: the cursor shows where the answer starts.
  EXPECT_EQ(fake.screen.CursorRow(), 13);
  EXPECT_EQ(fake.screen.CursorColumn(), 48);
}

TEST_F(ProgramTest, RefusedAnswersBeepAndBlankTheirField) {
  for (const char* answer : {"4.5", "5", "0", "-1", "ABC", "1 2", ""}) {
    SCOPED_TRACE(answer);
    FakeConsole local;
    MemoryFileSystem local_fs;
    Drives local_drives{local_fs};
    FileSlots local_slots{local_drives};
    local.keys.Type(std::string(answer) + "\r");
    EXPECT_THROW(RunProgram(local.console, local_drives, local_slots), FakeKeys::Exhausted);
    EXPECT_EQ(local.tones.Count(800), 1);
    EXPECT_EQ(local.screen.RowText(13), Rest(std::string(32, ' ') + "CHOOSE OPTION: "));
  }
}

TEST_F(ProgramTest, RefusedLongAnswerLeavesItsTail) {
  fake.keys.Type("ABCDEFGHIJKLMNO\r");
  Run();
  // Columns 33-57 blanked; the last five characters stay at 58-62 under the new prompt.
  EXPECT_EQ(Row(13).substr(32, 30), "CHOOSE OPTION:           KLMNO");
}

TEST_F(ProgramTest, OverflowingAnswerWaitsForAnyKeyThenRedraws) {
  fake.keys.Type("40000\r");
  Run();
  // Nothing shown: the answer stays on row 13 while the trap waits.
  EXPECT_EQ(Row(13).substr(32, 20), "CHOOSE OPTION: 40000");
  EXPECT_EQ(fake.tones.tones.size(), 0u);
  EXPECT_FALSE(fake.screen.CursorVisible());
  EXPECT_EQ(fake.screen.CursorRow(), 14);

  fake.keys.Press(ExtendedKey(scan::kUp));
  fake.keys.Type("4\r");
  EXPECT_TRUE(Run());
}

TEST_F(ProgramTest, ExitScreenLeavesTheSignOff) {
  fake.keys.Type("4.49\r");
  EXPECT_TRUE(Run());
  EXPECT_EQ(Row(1).substr(33, 27), "THANK YOU FOR USING VORNAKE");
  EXPECT_EQ(Row(2), std::string(80, ' '));
  EXPECT_EQ(fake.screen.CursorRow(), 3);
  EXPECT_EQ(fake.screen.CursorColumn(), 1);
  EXPECT_TRUE(fake.screen.CursorVisible());
}

// The drive of the listing stops answering when the job closes it: the trap's
// close writes the pending lines again, and a drive still failing ends the
// program with the second failure's message.
TEST_F(ProgramTest, OutputDriveFailingAtTheLastCloseEndsWithTheSecondFailure) {
  fs.AddFile("IN.COM", std::string(60000, 'x'));
  fs.AddFolder("B");
  // 60,032 bytes give 1,876 digit lines of 66 bytes: every chunk gets on disk.
  fs.SetNotReadyAfterWriting("B", 1876 * 66);
  fake.keys.Type("2\rIN.COM\rB:OUT.HEX\r");
  EXPECT_TRUE(Run());
  bool found = false;
  for (int row = 1; row <= 25; ++row) {
    found = found || Row(row).starts_with("Disk not Ready IN CLOSING FILES");
  }
  EXPECT_TRUE(found) << "no final message";
  EXPECT_EQ(fs.Written("B/OUT.HEX")->size(), 1876u * 66);
  EXPECT_TRUE(slots.IsOpen(2)) << "main's last close tries once more";
}

TEST_F(ProgramTest, BreakAtTheMenuPrintsBreak) {
  fake.keys.Type("12");
  fake.keys.PressBreak();
  EXPECT_TRUE(Run());
  EXPECT_EQ(Row(14).substr(0, 7), "*Break*");
}

}  // namespace
}  // namespace vornake
