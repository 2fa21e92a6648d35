#include "errors/error_trap.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error_messages.h"
#include "console/fakes.h"
#include "console/keys.h"
#include "files/memory_fs.h"

namespace vornake {
namespace {

using testing::FakeConsole;
using testing::FakeKeys;

class ErrorTrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.AddFile("IN.COM", std::string(300, 'x'));
    fake.keys.Type("k");  // the key an Other branch waits for
  }
  std::string Row(int row) const { return fake.screen.RowText(row); }
  /// A text padded with blanks to the end of the row from `column`.
  static std::string At(int column, std::string text) {
    // Column 13 gives 12 leading blanks; the row is then filled to 80, so that leftovers anywhere
    // in it show.
    std::string row(column - 1, ' ');
    row += text;
    row.resize(80, ' ');
    return row;
  }

  FakeConsole fake;
  MemoryFileSystem fs;
  Drives drives{fs};
  FileSlots slots{drives};
  ErrorTrap trap{fake.console, slots};
};

TEST_F(ErrorTrapTest, DirectoryListingBeepsThriceAndPrintsAtTheCursor) {
  slots.OpenTextInput(1, "IN.COM");  // this branch closes nothing
  fake.console.MoveCursor(5, 1);
  trap.HandleFailure(ErrorSite::DirectoryListing, ProgramError(71), "c");
  EXPECT_EQ(fake.tones.Count(800), 3);
  EXPECT_EQ(Row(5),
            At(1, "     NO RESPONSE FROM DRIVE c. PLEASE PUT A DISK IN IT, OR CLOSE THE DOOR,"));
  EXPECT_EQ(Row(6), std::string(80, ' '));
  EXPECT_EQ(Row(7),
            At(1, "     OR CHECK AND SEE IF IT IS PLUGGED IN, OR WHATEVER, AND TRY TRY AGAIN !"));
  EXPECT_EQ(fake.screen.CursorRow(), 8);
  EXPECT_TRUE(slots.IsOpen(1));
  EXPECT_EQ(fake.keys.keys.size(), 1u);  // no key taken
}

TEST_F(ErrorTrapTest, DirectoryListingMessageFollowsTheFitRule) {
  fake.console.MoveCursor(6, 60);  // 28 characters do not fit in columns 60-80
  trap.HandleFailure(ErrorSite::DirectoryListing, ProgramError(53), "A");
  EXPECT_EQ(Row(6), std::string(80, ' '));
  // The whole 28-character piece moves to row 7; the letter then takes column 29 and the full stop
  // column 30.
  EXPECT_EQ(Row(7).substr(0, 30), "     NO RESPONSE FROM DRIVE A.");
}

TEST_F(ErrorTrapTest, DialogSitesCloseBeepOnceAndPrintTheirRow) {
  struct Case {
    ErrorSite site;
    int row;
    const char* message;
  };
  for (const Case& c :
       {Case{ErrorSite::OpenInputFile, 17, "FILE NOT FOUND. TRY AGAIN ! ENTER A <$> TO QUIT"},
        Case{ErrorSite::OpenConversionFiles, 19,
             "NOT A VALID FILE NAME. TRY AGAIN ! ENTER A <$> TO QUIT."}}) {
    // A fresh console and fresh slots for each case keep the beep count at one; the disk is
    // shared.
    FakeConsole local;
    FileSlots local_slots{drives};
    ErrorTrap local_trap{local.console, local_slots};
    local_slots.OpenTextInput(1, "IN.COM");
    local_slots.CreateTextOutput(2, "OUT.HEX");
    // The code has no influence here: these two branches are chosen by the site alone.
    local_trap.HandleFailure(c.site, ProgramError(55));
    EXPECT_FALSE(local_slots.IsOpen(1));
    EXPECT_FALSE(local_slots.IsOpen(2));
    EXPECT_EQ(local.tones.Count(800), 1);
    EXPECT_EQ(local.screen.RowText(c.row), At(13, c.message));
    EXPECT_EQ(local.screen.CursorRow(), c.row + 1);
    EXPECT_FALSE(local_trap.handling());
  }
}

TEST_F(ErrorTrapTest, DiskFullAndDirectoryFullShowTheFullDiskScreen) {
  // Both codes must lead to the same screen; a code outside this pair only waits for a key.
  for (int16_t code : {61, 67}) {
    FakeConsole local;
    FileSlots local_slots{drives};
    ErrorTrap local_trap{local.console, local_slots};
    local.keys.Press(ExtendedKey(scan::kF1));
    local.console.MoveCursor(19, 13);
    local.console.PrintText("WORK IN PROGRESS");
    local_slots.CreateTextOutput(2, "OUT.HEX");
    local_trap.HandleFailure(ErrorSite::Other, ProgramError(code));
    EXPECT_FALSE(local_slots.IsOpen(2));
    EXPECT_EQ(local.screen.RowText(1), At(1, "DISK OR DISK DIRECTORY IS FULL."));
    EXPECT_EQ(local.screen.RowText(2),
              At(1, "COPY THIS PROGRAM AND YOUR SOURCE FILE TO ANOTHER DISK AND TRY AGAIN."));
    EXPECT_EQ(local.screen.RowText(3), At(1, "PRESS ANY KEY TO RETURN TO MENU."));
    EXPECT_EQ(local.screen.RowText(19), std::string(80, ' '));
    EXPECT_EQ(local.screen.CursorRow(), 3);
    // The 32-character prompt is printed without a line end, so the cursor stays behind it in
    // column 33.
    EXPECT_EQ(local.screen.CursorColumn(), 33);
    EXPECT_FALSE(local.screen.CursorVisible());
    EXPECT_TRUE(local.keys.keys.empty());  // the extended key ended the wait
    EXPECT_EQ(local.tones.tones.size(), 0u);
    // The closed listing was completed: end mark and filler.
    EXPECT_EQ(fs.Contents("OUT.HEX"), std::string(128, '\x1a'));
  }
}

TEST_F(ErrorTrapTest, OtherFailuresShowNothingAndWaitForAKey) {
  fake.console.MoveCursor(13, 33);
  fake.console.PrintText("CHOOSE OPTION: 40000");
  slots.OpenTextInput(1, "IN.COM");
  // Code 6 is not one of the two full-disk codes, so the screen is left as it was and the queued k
  // ends the wait.
  trap.HandleFailure(ErrorSite::Other, ProgramError(6));
  EXPECT_EQ(Row(13), At(33, "CHOOSE OPTION: 40000"));
  EXPECT_FALSE(slots.IsOpen(1));
  EXPECT_TRUE(fake.keys.keys.empty());
  EXPECT_EQ(fake.tones.tones.size(), 0u);
}

TEST_F(ErrorTrapTest, FailureWhileClosingEndsTheProgramWithItsMessage) {
  fs.AddFolder("B");
  TextOutput& out = slots.CreateTextOutput(2, "B:OUT.HEX");
  const uint8_t digits[] = {'4', 'D'};
  out.Write(digits);
  fs.SetNotReady("B", true);  // the pending data cannot be written at close
  fake.console.MoveCursor(10, 1);
  EXPECT_THROW(trap.HandleFailure(ErrorSite::Other, ProgramError(71)), ProgramEnd);
  // The trap ends the line first, so from row 10 the message lands on row 11; the step name shows
  // that closing failed.
  EXPECT_EQ(Row(11), At(1, "Disk not Ready IN CLOSING FILES"));
  // Still open with its pending data: main's last close tries once more.
  EXPECT_TRUE(slots.IsOpen(2));
  // The flag is cleared although the trap was left by an exception.
  EXPECT_FALSE(trap.handling());
  EXPECT_EQ(fake.keys.keys.size(), 1u);  // it did not wait
}

TEST(ErrorMessagesTest, KnownAndUnknownCodes) {
  EXPECT_EQ(ErrorMessage(5), "Illegal function call");
  EXPECT_EQ(ErrorMessage(72), "Disk Media Error");
  // 64 has no message of its own and gets the same text as a negative code.
  EXPECT_EQ(ErrorMessage(64), "Unprintable error");
  EXPECT_EQ(ErrorMessage(-1), "Unprintable error");
}

}  // namespace
}  // namespace vornake
