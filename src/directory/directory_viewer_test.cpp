/*
 * Runs the view-directory job against an in-memory disk and a fake console, then reads the outcome
 * back from the screen cells, the cursor and the recorded tones. A test puts files on the disk,
 * queues keys and starts the job; once the queue is empty the next wait throws, which stops the
 * job with its screen as it stood. The expected rows follow from one sum: a listing or failure
 * message starts on row 5, and the question comes two empty rows below its end.
 */
#include "directory/directory_viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "console/fakes.h"
#include "console/keys.h"
#include "files/memory_fs.h"

namespace vornake {
namespace {

using testing::FakeConsole;
using testing::FakeKeys;

// 21 characters with the outer blanks, so from column 30 the reversed stretch runs to column 50.
constexpr const char* kTitle = " VIEW DISK DIRECTORY ";
constexpr const char* kPrompt = "ENTER DRIVE LETTER (A-F):";
constexpr const char* kQuestion = "   VIEW ANOTHER ? (Y OR N) ";

/// A text with its trailing blanks cut, as rows are compared (the blanks of
/// the fixed texts show in the title's colours and the cursor position).
std::string Trimmed(std::string text) {
  // On an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

/// The view-another question as its row shows it.
std::string QuestionRow() {
  return Trimmed(std::string(25, ' ') + kQuestion);
}

std::string NoResponseRow(const std::string& letter) {
  return "     NO RESPONSE FROM DRIVE " + letter + ". PLEASE PUT A DISK IN IT, OR CLOSE THE DOOR,";
}
constexpr const char* kTryAgainRow =
    "     OR CHECK AND SEE IF IT IS PLUGGED IN, OR WHATEVER, AND TRY TRY AGAIN !";

/// "F001.TXT", "F002.TXT", ... and their 12-character entries.
std::string FileName(int n) {
  std::string digits = std::to_string(n);
  // 7 gets two zeros and 42 gets one; min keeps the unsigned subtraction from wrapping once n has
  // more than three digits.
  return "F" + std::string(3 - std::min<size_t>(3, digits.size()), '0') + digits + ".TXT";
}
std::string Entry(int n) {
  // Pads the four-character stem to eight before the extension: 7 gives F007, four blanks, then
  // .TXT. This holds up to 999, since a longer stem would be cut.
  return FileName(n).substr(0, 4) + "    .TXT";
}

/// A program's worth of context over the fakes; the disk outlives the slots.
class DirectoryViewerTest : public ::testing::Test {
 protected:
  void AddFiles(const std::string& folder, int count) {
    for (int n = 1; n <= count; ++n) fs.AddFile(folder + FileName(n), "x");
  }
  /// Runs the job until it returns (the answer "n") or the scripted keys run out.
  bool RunUntilReturn() {
    // Both key waits lie outside the job's own try block, so the exhausted queue comes through to
    // here. Each call starts the job afresh, but the disk and the beep count carry over from the
    // call before.
    try {
      ViewDirectory(context);
      return true;
    } catch (const FakeKeys::Exhausted&) {
      return false;
    }
  }
  /// A row with its trailing blanks cut.
  std::string Row(int row) const { return Trimmed(fc.screen.RowText(row)); }
  int Beeps() const { return fc.tones.Count(800); }
  void ExpectCursor(int row, int column) const {
    EXPECT_EQ(fc.screen.CursorRow(), row);
    EXPECT_EQ(fc.screen.CursorColumn(), column);
  }
  /// The question on `row`, the cursor after it, and no row below written.
  void ExpectQuestionOn(int row) const {
    // The row comparison ignores the question's last blank; the cursor column proves that it was
    // printed, as 25 blanks and 27 characters end in column 52.
    EXPECT_EQ(Row(row), QuestionRow());
    ExpectCursor(row, 53);
    for (int r = row + 1; r <= kRows; ++r) EXPECT_EQ(Row(r), "") << "row " << r;
  }
  void ExpectPromptScreen() const {
    EXPECT_EQ(Row(1), Trimmed(std::string(29, ' ') + kTitle));
    // Checks the colour of blank cells too, so reverse video that leaks past either end of the
    // title fails here.
    for (int c = 1; c <= kColumns; ++c) {
      const bool reverse = c >= 30 && c <= 50;
      EXPECT_EQ(fc.screen.CellAt(1, c).attribute,
                AttributeOf(reverse ? kReverseColours : kNormalColours))
          << "column " << c;
    }
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(Row(3), std::string(27, ' ') + kPrompt);
    EXPECT_EQ(fc.screen.CurrentAttribute(), AttributeOf(kNormalColours));
    for (int r = 4; r <= kRows; ++r) EXPECT_EQ(Row(r), "") << "row " << r;
  }

  // Later members hold references to earlier ones, so the order of declaration has to keep each
  // one below what it refers to.
  MemoryFileSystem fs;
  Drives drives{fs};
  FakeConsole fc;
  FileSlots slots{drives};
  ErrorTrap trap{fc.console, slots};
  FixedTexts texts = BuildFixedTexts();
  JobContext context{fc.console, slots, drives, trap, texts};
};

TEST_F(DirectoryViewerTest, DrawsTitleAndPromptAndWaitsWithoutEcho) {
  // Leftovers of the menu must go: the job starts on a cleared screen.
  fc.screen.MoveCursor(20, 1);
  fc.screen.PrintText("MENU LEFTOVER");
  EXPECT_FALSE(RunUntilReturn());
  ExpectPromptScreen();
  EXPECT_EQ(Beeps(), 0);
}

struct RefusedKey {
  const char* name;
  std::string key;
};

void PrintTo(const RefusedKey& c, std::ostream* os) {
  *os << c.name;
}

class DirectoryRefusedKeyTest : public DirectoryViewerTest,
                                public ::testing::WithParamInterface<RefusedKey> {};

// The first run stops at the redrawn prompt; the second repeats the refused key and then takes c,
// which shows that a refusal leaves the loop running.
TEST_P(DirectoryRefusedKeyTest, BeepsOnceRedrawsThePromptAndStillTakesALetter) {
  fc.keys.Press(GetParam().key);
  EXPECT_FALSE(RunUntilReturn());
  EXPECT_EQ(Beeps(), 1);
  ExpectPromptScreen();

  // The next key is read as a drive letter as before.
  AddFiles("", 1);
  fc.keys.Press(GetParam().key);
  fc.keys.Type("c");
  EXPECT_FALSE(RunUntilReturn());
  EXPECT_EQ(Beeps(), 2);
  EXPECT_EQ(Row(3), std::string(27, ' ') + kPrompt + "c");
  EXPECT_EQ(Row(5), Entry(1));
}

// G and g lie just past the accepted ranges and @ just before A, so a bound off by one would show
// here.
INSTANTIATE_TEST_SUITE_P(Keys, DirectoryRefusedKeyTest,
                         ::testing::Values(RefusedKey{"LetterG", "G"}, RefusedKey{"LetterAt", "@"},
                                           RefusedKey{"Lowerg", "g"}, RefusedKey{"Digit1", "1"},
                                           RefusedKey{"Enter", "\r"}, RefusedKey{"Escape", "\x1b"},
                                           RefusedKey{"F1", ExtendedKey(scan::kF1)},
                                           // Code 0 first, even though its scan code is 'C'.
                                           RefusedKey{"ExtendedC", ExtendedKey('C')}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DirectoryViewerTest, LowerCaseCEchoedAndWorkingDirectoryListed) {
  fs.AddFile("PROG.COM", "x");
  fs.AddFile("README", "x");
  fc.keys.Type("c");
  EXPECT_FALSE(RunUntilReturn());
  EXPECT_EQ(Row(3), std::string(27, ' ') + kPrompt + "c");
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(Row(5), "PROG    .COM README");
  EXPECT_EQ(Row(6), "");
  ExpectQuestionOn(8);
  EXPECT_EQ(Beeps(), 0);
}

/// Six entries from `first` on, as their row shows them.
std::string SixFrom(int first) {
  std::string row = Entry(first);
  for (int n = first + 1; n < first + 6; ++n) row += " " + Entry(n);
  return row;
}

struct LayoutCase {
  int files;
  std::vector<std::string> rows;  ///< rows from 5 on, trailing blanks cut
  // 5 plus the number of rows plus 2: seven files take two rows, which gives 9.
  int question_row;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.files << " files";
}

class DirectoryLayoutTest : public DirectoryViewerTest,
                            public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(DirectoryLayoutTest, SixEntriesToARowThenTwoEmptyRowsAndTheQuestion) {
  const LayoutCase& c = GetParam();
  AddFiles("", c.files);
  fc.keys.Type("C");
  EXPECT_FALSE(RunUntilReturn());
  int row = 5;
  for (const std::string& expected : c.rows) {
    EXPECT_EQ(Row(row), expected) << "row " << row;
    ++row;
  }
  for (; row < c.question_row; ++row) EXPECT_EQ(Row(row), "") << "row " << row;
  ExpectQuestionOn(c.question_row);
}

// 6 and 12 fill their last row exactly: the listing has then already ended the line and must not
// end it again, or the question would come one row lower.
INSTANTIATE_TEST_SUITE_P(
    Files, DirectoryLayoutTest,
    ::testing::Values(LayoutCase{1, {Entry(1)}, 8}, LayoutCase{6, {SixFrom(1)}, 8},
                      LayoutCase{7, {SixFrom(1), Entry(7)}, 9},
                      LayoutCase{8, {SixFrom(1), Entry(7) + " " + Entry(8)}, 9},
                      LayoutCase{12, {SixFrom(1), SixFrom(7)}, 9}),
    [](const auto& info) { return std::to_string(info.param.files); });

TEST_F(DirectoryViewerTest, EntriesStartAtTheSixColumnsInDirectoryOrder) {
  // Created out of alphabetical order: the listing must not sort.
  for (const char* name : {"ZED.C", "ALPHA.H", "MID", "BETA.TXT", "Q.Q", "ABC.DEF", "LAST.X"}) {
    fs.AddFile(name, "x");
  }
  fc.keys.Type("c");
  EXPECT_FALSE(RunUntilReturn());
  const std::vector<std::string> at = {"ZED     .C  ", "ALPHA   .H  ", "MID         ",
                                       "BETA    .TXT", "Q       .Q  ", "ABC     .DEF"};
  for (size_t i = 0; i < at.size(); ++i) {
    // Columns 1, 14, 27, 40, 53 and 66, each entry with its blank taking 13. A seventh would need
    // columns 79 to 90, so it goes to row 6.
    const int column = 1 + 13 * static_cast<int>(i);
    EXPECT_EQ(fc.screen.RowText(5).substr(column - 1, 13), at[i] + " ") << "column " << column;
  }
  EXPECT_EQ(Row(6), "LAST    .X");
}

// A folder named after the letter plays the drive, even when the cases differ, and the names in it
// are shown in capitals.
TEST_F(DirectoryViewerTest, DriveFolderAListedByLowerCaseA) {
  AddFiles("", 3);  // drive C's files must not show
  fs.AddFolder("A");
  fs.AddFile("A/GAME.EXE", "x");
  fs.AddFile("A/notes.txt", "x");
  fc.keys.Type("a");
  EXPECT_FALSE(RunUntilReturn());
  EXPECT_EQ(Row(3), std::string(27, ' ') + kPrompt + "a");
  EXPECT_EQ(Row(5), "GAME    .EXE NOTES   .TXT");
  ExpectQuestionOn(8);
}

TEST_F(DirectoryViewerTest, LowerCaseFolderIsADriveForAnUpperCaseLetter) {
  fs.AddFolder("d");
  fs.AddFile("d/DATA.BIN", "x");
  fc.keys.Type("D");
  EXPECT_FALSE(RunUntilReturn());
  EXPECT_EQ(Row(5), "DATA    .BIN");
}

struct FailingDrive {
  const char* name;
  std::string typed;
  void (*set_up)(MemoryFileSystem&);
};

void PrintTo(const FailingDrive& c, std::ostream* os) {
  *os << c.name;
}

class DirectoryFailingDriveTest : public DirectoryViewerTest,
                                  public ::testing::WithParamInterface<FailingDrive> {};

// One layout serves each cause because the trap's listing branch ignores the code. Files are
// gathered before any is printed, so row 5 is free for the message, which leaves the cursor on row
// 8; two empty lines then put the question on row 10.
TEST_P(DirectoryFailingDriveTest, ThreeBeepsMessageOnRows5To7QuestionOnRow10) {
  GetParam().set_up(fs);
  fc.keys.Type(GetParam().typed);
  EXPECT_FALSE(RunUntilReturn());
  EXPECT_EQ(Beeps(), 3);
  EXPECT_EQ(Row(3), std::string(27, ' ') + kPrompt + GetParam().typed);
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(Row(5), NoResponseRow(GetParam().typed));
  EXPECT_EQ(Row(6), "");
  EXPECT_EQ(Row(7), kTryAgainRow);
  EXPECT_EQ(Row(8), "");
  EXPECT_EQ(Row(9), "");
  ExpectQuestionOn(10);
  // A flag left set would turn the next failed drive into a second failure, which ends the
  // program.
  EXPECT_FALSE(trap.handling());
}

INSTANTIATE_TEST_SUITE_P(
    Drives, DirectoryFailingDriveTest,
    ::testing::Values(FailingDrive{"MissingFolderLowerCase", "b", [](MemoryFileSystem&) {}},
                      FailingDrive{"MissingFolderUpperCase", "E", [](MemoryFileSystem&) {}},
                      FailingDrive{"OnlyFoldersAndHiddenFiles", "f",
                                   [](MemoryFileSystem& fs) {
                                     // None of these counts as an ordinary file of F: a subfolder,
                                     // a hidden name, a file one level down and an entry that is
                                     // no file.
                                     fs.AddFolder("F/SUB");
                                     fs.AddFile("F/.hidden", "x");
                                     fs.AddFile("F/SUB/INNER.TXT", "x");
                                     fs.AddOther("F/PIPE");
                                   }},
                      FailingDrive{"EmptyWorkingDirectory", "c", [](MemoryFileSystem&) {}},
                      FailingDrive{"DriveNotAnswering", "a",
                                   [](MemoryFileSystem& fs) {
                                     fs.AddFolder("A");
                                     // With a file present, the failure can come only from the
                                     // drive not being ready.
                                     fs.AddFile("A/FILE.TXT", "x");
                                     fs.SetNotReady("A", true);
                                   }}),
    [](const auto& info) { return info.param.name; });

TEST_F(DirectoryViewerTest, YesStartsOverOnAClearedScreen) {
  AddFiles("", 8);
  fc.keys.Type("cY");
  EXPECT_FALSE(RunUntilReturn());
  ExpectPromptScreen();
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(DirectoryViewerTest, LowerCaseYesStartsOverAndTheNextDriveIsAskedFor) {
  fs.AddFolder("B");
  fs.AddFile("B/ONE.TXT", "x");
  // e fails with three beeps, y asks again and b succeeds; a total of three shows that the second
  // pass was silent.
  fc.keys.Type("eyb");
  EXPECT_FALSE(RunUntilReturn());
  EXPECT_EQ(Row(5), "ONE     .TXT");
  EXPECT_EQ(Row(9), "");  // the first pass's failure message is gone
  ExpectQuestionOn(8);
  EXPECT_EQ(Beeps(), 3);
}

TEST_F(DirectoryViewerTest, NoInEitherCaseEndsTheJob) {
  for (const char* answer : {"n", "N"}) {
    AddFiles("", 2);
    fc.keys.Type(std::string("c") + answer);
    EXPECT_TRUE(RunUntilReturn()) << answer;
    EXPECT_TRUE(fc.keys.keys.empty());
  }
}

TEST_F(DirectoryViewerTest, OtherAnswersBeepAndLeaveTheQuestionAlone) {
  AddFiles("", 2);
  fc.keys.Type("c");
  // An extended Y is a zero code followed by Y. The answer is compared as a whole text, so this
  // key does not count as yes.
  for (const std::string& key : {std::string("X"), std::string("\r"), std::string("1"),
                                 ExtendedKey(scan::kF1), ExtendedKey('Y')}) {
    fc.keys.Press(key);
  }
  EXPECT_FALSE(RunUntilReturn());
  // One beep for each refused key; the question is not drawn again, so the cursor must still be in
  // column 53.
  EXPECT_EQ(Beeps(), 5);
  EXPECT_EQ(Row(5), Entry(1) + " " + Entry(2));
  EXPECT_EQ(Row(6), "");
  EXPECT_EQ(Row(7), "");
  ExpectQuestionOn(8);

  // A refused answer leaves the question waiting for a real one.
  fc.keys.Type("cXn");
  EXPECT_TRUE(RunUntilReturn());
}

TEST_F(DirectoryViewerTest, LongListingScrollsAndNeverWritesRow25) {
  AddFiles("", 150);  // 25 rows of six
  fc.keys.Type("c");
  EXPECT_FALSE(RunUntilReturn());
  // 25 entry rows from row 5 and two empty rows end on row 24 after 8 scrolls:
  // the title, the prompt and the first four rows of entries are gone.
  EXPECT_EQ(fc.screen.ScrollCount(), 8u);
  // Without scrolling the question would stand on row 5 + 25 + 2 = 32; eight scrolls bring it to
  // 24.
  ExpectQuestionOn(24);
  EXPECT_EQ(Row(23), "");
  EXPECT_EQ(Row(22), "");
  for (int r = 1; r <= 21; ++r) {
    // Row 1 gives 25, the start of the fifth row of entries.
    const int first = 6 * (r + 3) + 1;  // row 21 holds entries 145 to 150
    EXPECT_EQ(Row(r), SixFrom(first)) << "row " << r;
  }
  EXPECT_EQ(fc.screen.RowText(25), std::string(kColumns, ' '));
}

}  // namespace
}  // namespace vornake
