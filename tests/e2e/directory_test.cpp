// The directory view, run in the real program over real folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace vornake::e2e {
namespace {

// Opens the directory view from the menu, types drive letters and compares the 25 screen rows with
// what the folders on disk should give. Drive C is the working directory, while A and D are tested
// as folders of that name inside it. A pass goes from the prompt through a drive letter to a
// listing or a failure message and then to the view-another question, where Y starts over and N
// returns to the title. The files must exist before the letter is typed, and the question is
// awaited before the rows are checked, because it is the lowest text on the screen.
constexpr std::string_view kTitle = " VIEW DISK DIRECTORY ";
constexpr std::string_view kPrompt = "ENTER DRIVE LETTER (A-F):";
constexpr std::string_view kQuestion = "   VIEW ANOTHER ? (Y OR N) ";
// The row is compared as a whole, so the leading blanks and the doubled word belong to the
// expected text.
constexpr std::string_view kTryAgain =
    "     OR CHECK AND SEE IF IT IS PLUGGED IN, OR WHATEVER, AND TRY TRY AGAIN !";

std::string NoResponse(std::string_view letter) {
  // The letter appears in the case it was typed in, so callers pass "b" or "E" unchanged.
  return "     NO RESPONSE FROM DRIVE " + std::string(letter) +
         ". PLEASE PUT A DISK IN IT, OR CLOSE THE DOOR,";
}

/// "F001.TXT", "F002.TXT", ... and their 12-character entries.
std::string FileName(int n) {
  // Three digits hold for 1 to 999; from 1000 on the name grows and Entry, which keeps four
  // characters, would cut off a digit.
  char name[16];
  std::snprintf(name, sizeof name, "F%03d.TXT", n);
  return name;
}
std::string Entry(int n) {
  // "F001" and four blanks fill the eight name columns; the dot and extension bring the entry to
  // 12.
  return FileName(n).substr(0, 4) + "    .TXT";
}

class DirectoryTest : public E2eTest {
 protected:
  /// From the menu into the job, waiting at the drive prompt.
  void SetUp() override {
    StartAtMenu();
    // The menu option needs Enter, while the drive letter and the Y or N that follow are taken as
    // single keys.
    Type("3\r");
    ASSERT_TRUE(AtPrompt());
  }

  /// The job's first screen: title and prompt, nothing below, cursor hidden.
  ::testing::AssertionResult AtPrompt() {
    // All conditions sit in one predicate so that they hold for the same screen. The prompt is
    // compared with a trailing blank: that is column 53, where a typed letter is echoed, so an
    // already answered prompt does not match.
    if (session.WaitFor([&] {
          return session.TextAt(1, 30, 21) == kTitle &&
                 session.TextAt(3, 28, 26) == "ENTER DRIVE LETTER (A-F): " && Blank(5) &&
                 !session.CursorVisible();
        })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the drive prompt never showed";
  }

  void ExpectPromptScreen() {
    // The 29 blanks, the 21 characters of the title and the 30 blanks after it cover all 80
    // columns.
    ExpectCells(1, 1, std::string(29, ' '), 7, 0);
    ExpectCells(1, 30, kTitle, 0, 7);
    ExpectCells(1, 51, std::string(30, ' '), 7, 0);
    ExpectRow(2, "");
    ExpectRow(3, std::string(27, ' ') + std::string(kPrompt));
    ExpectCells(3, 28, kPrompt, 7, 0);
    for (int row = 4; row <= 25; ++row) ExpectRow(row, "");
    EXPECT_FALSE(session.CursorVisible());
  }

  bool Blank(int row) const {
    return session.RowText(row).find_first_not_of(' ') == std::string::npos;
  }

  /// Waits for the view-another question on `row`.
  ::testing::AssertionResult QuestionOn(int row) { return WaitForText(row, 26, kQuestion); }
  /// The question on `row`, nothing below, and the cursor hidden (the
  /// terminal then need not move it, so where it stands is not asked).
  void ExpectQuestionOn(int row) {
    // Nothing is awaited here, so QuestionOn must have succeeded for the same row first.
    ExpectRow(row, std::string(25, ' ') + std::string(kQuestion));
    EXPECT_FALSE(session.CursorVisible());
    for (int r = row + 1; r <= 25; ++r) ExpectRow(r, "");
  }

  /// The entries of a row at columns 1, 14, ... 66, each followed by a blank.
  std::vector<std::string> EntriesOf(int row) {
    std::vector<std::string> entries;
    // Columns 1, 14, 27, 40, 53 and 66 give six entries a row; the last ends in column 77.
    for (int column = 1; column <= 66; column += 13) {
      const std::string entry = session.TextAt(row, column, 12);
      // Empty places are skipped, so the size of the result is the number of files shown on the
      // row.
      if (entry != std::string(12, ' ')) entries.push_back(entry);
      EXPECT_EQ(session.TextAt(row, column + 12, 1), " ") << "row " << row << " col " << column;
    }
    return entries;
  }
  /// The entries of rows `first` to `last`, sorted: a host directory has no fixed order.
  std::vector<std::string> SortedEntries(int first, int last) {
    std::vector<std::string> all;
    for (int row = first; row <= last; ++row) {
      for (std::string& e : EntriesOf(row)) all.push_back(std::move(e));
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  void AddFiles(int from, int to) {
    // Both ends are included, and naming a file that already exists does no harm, so a test can
    // grow its set by starting from 1 again.
    for (int n = from; n <= to; ++n) session.WriteFile(FileName(n), "x");
  }
  void MakeFolder(const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(session.WorkDir()) / name);
  }
};

TEST_F(DirectoryTest, ScreenAndPrompt) {
  ExpectPromptScreen();
  EXPECT_EQ(session.BellCount(), 0);
}

TEST_F(DirectoryTest, RefusedKeysBeepOnceEachAndThePromptStays) {
  AddFiles(1, 1);
  int bells = 0;
  // G is the first letter past the allowed range. F1 reaches the program as several bytes and must
  // still count as one key with one bell.
  for (std::string_view key :
       {std::string_view("G"), std::string_view("1"), key::kEnter, key::kF1}) {
    Key(key);
    // Waiting for the bell before the next key ties each beep to its own key.
    ASSERT_TRUE(WaitForBells(++bells)) << "key " << key;
    ASSERT_TRUE(WaitForText(3, 28, kPrompt));
  }
  Type("c");
  ASSERT_TRUE(QuestionOn(8));
  // The four refused keys rang once each, and the accepted letter added nothing.
  EXPECT_EQ(session.BellCount(), 4);
  ExpectRow(3, std::string(27, ' ') + std::string(kPrompt) + "c");
  ExpectRow(5, Entry(1));
}

TEST_F(DirectoryTest, LowerCaseCListsTheWorkingDirectory) {
  session.WriteFile("PROG.COM", "x");
  MakeFolder("SUB");
  Type("c");
  ASSERT_TRUE(QuestionOn(8));
  ExpectRow(3, std::string(27, ' ') + std::string(kPrompt) + "c");
  ExpectCells(3, 53, "c", 7, 0);
  ExpectRow(4, "");
  // A folder of the working directory is not a file.
  ExpectRow(5, "PROG    .COM");
  ExpectCells(5, 1, "PROG    .COM", 7, 0);
  ExpectRow(6, "");
  ExpectRow(7, "");
  ExpectQuestionOn(8);
  EXPECT_EQ(session.BellCount(), 0);
}

TEST_F(DirectoryTest, SixSevenAndEightFilesAndYesStartsOver) {
  struct Pass {
    int files;
    int entries_on_row6;
    int question_row;
  };
  bool first = true;
  // Entries start on row 5, six to a row, and two blank rows come before the question. Six files
  // give 5 + 1 + 2 = row 8; the seventh opens a second row and moves the question to row 9.
  for (const Pass& pass : {Pass{6, 0, 8}, Pass{7, 1, 9}, Pass{8, 2, 9}}) {
    SCOPED_TRACE(pass.files);
    // The files are added while the program is already running, so the new listing must read the
    // folder again.
    AddFiles(1, pass.files);
    if (!first) {
      Type("Y");
      ASSERT_TRUE(AtPrompt());
      ExpectPromptScreen();
    }
    first = false;
    Type("C");
    ASSERT_TRUE(QuestionOn(pass.question_row));
    EXPECT_EQ(EntriesOf(5).size(), 6u);
    EXPECT_EQ(EntriesOf(6).size(), static_cast<size_t>(pass.entries_on_row6));
    std::vector<std::string> expected;
    for (int n = 1; n <= pass.files; ++n) expected.push_back(Entry(n));
    EXPECT_EQ(SortedEntries(5, 6), expected);
    // The blank rows start at 7 when row 6 has entries, otherwise at 6.
    for (int row = pass.entries_on_row6 ? 7 : 6; row < pass.question_row; ++row) ExpectRow(row, "");
    ExpectQuestionOn(pass.question_row);
  }
  EXPECT_EQ(session.BellCount(), 0);
}

TEST_F(DirectoryTest, FolderAListedByLowerCaseA) {
  AddFiles(1, 3);  // drive C's files must not show
  session.WriteFile("A/GAME.EXE", "x");
  session.WriteFile("A/notes.txt", "x");
  Type("a");
  ASSERT_TRUE(QuestionOn(8));
  ExpectRow(3, std::string(27, ' ') + std::string(kPrompt) + "a");
  // Lower-case host names are shown in capitals and padded to eight characters before the dot.
  EXPECT_EQ(SortedEntries(5, 5), (std::vector<std::string>{"GAME    .EXE", "NOTES   .TXT"}));
  ExpectQuestionOn(8);
}

struct FailingDrive {
  const char* letter;
  const char* folder;  ///< made with only a sub-folder and a hidden file; none when empty
};

// A drive without a folder and a folder with nothing to list get the same answer. D exists but
// holds only a sub-folder and a hidden file, and neither counts as an entry.
TEST_F(DirectoryTest, DrivesThatCannotBeListed) {
  bool first = true;
  int bells = 0;
  for (const FailingDrive& drive :
       {FailingDrive{"b", ""}, FailingDrive{"E", ""}, FailingDrive{"d", "D"}}) {
    SCOPED_TRACE(drive.letter);
    if (*drive.folder) {
      MakeFolder(std::string(drive.folder) + "/SUB");
      session.WriteFile(std::string(drive.folder) + "/SUB/INNER.TXT", "x");
      session.WriteFile(std::string(drive.folder) + "/.hidden", "x");
    }
    if (!first) {
      Type("y");
      ASSERT_TRUE(AtPrompt());
    }
    first = false;
    Type(drive.letter);
    // Each failure rings three times, and the count is never reset between passes.
    bells += 3;
    ASSERT_TRUE(QuestionOn(10));
    EXPECT_EQ(session.BellCount(), bells);
    ExpectRow(3, std::string(27, ' ') + std::string(kPrompt) + drive.letter);
    ExpectRow(4, "");
    ExpectRow(5, NoResponse(drive.letter));
    ExpectRow(6, "");
    ExpectRow(7, kTryAgain);
    ExpectRow(8, "");
    ExpectRow(9, "");
    ExpectQuestionOn(10);
  }
}

TEST_F(DirectoryTest, OtherAnswersBeepThenNoGoesToTheTitleScreen) {
  AddFiles(1, 2);
  Type("c");
  ASSERT_TRUE(QuestionOn(8));
  Type("X");
  ASSERT_TRUE(WaitForBells(1));
  Key(key::kF1);
  ASSERT_TRUE(WaitForBells(2));
  // Refused answers must leave the listing and the question as they were.
  EXPECT_EQ(SortedEntries(5, 5), (std::vector<std::string>{Entry(1), Entry(2)}));
  ExpectRow(6, "");
  ExpectRow(7, "");
  ExpectQuestionOn(8);
  Type("n");
  ASSERT_TRUE(WaitForText(13, 33, "CHOOSE OPTION: "));
  // The 15 characters of the menu prompt start in column 33, so the cursor waits in column 48.
  ASSERT_TRUE(WaitForCursor(13, 48));
  ExpectRow(1, RuleLine());
  EXPECT_EQ(session.BellCount(), 2);
}

TEST_F(DirectoryTest, LongListingScrollsAndRow25StaysBlank) {
  AddFiles(1, 150);  // 25 rows of six
  Type("c");
  // Unscrolled, the 25 rows of entries would fill rows 5 to 29 and put the question on row 32;
  // eight scrolls bring it to row 24.
  ASSERT_TRUE(QuestionOn(24));
  ExpectQuestionOn(24);
  ExpectRow(22, "");
  ExpectRow(23, "");
  // Eight scrolls: the title, the prompt and the first four rows of entries are gone.
  const std::vector<std::string> shown = SortedEntries(1, 21);
  // 21 of the 25 rows of entries remain, six to a row, which makes 126.
  EXPECT_EQ(shown.size(), 126u);
  // The list is sorted, so a file shown twice would stand next to itself.
  EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
  for (const std::string& entry : shown) {
    // The host decides the order, so which files scrolled away is unknown. The three digits are
    // cut out and only the common form is compared.
    EXPECT_EQ(entry.substr(0, 1) + entry.substr(4), "F    .TXT") << entry;
  }
  ExpectCells(25, 1, std::string(80, ' '), 7, 0);
}

TEST_F(DirectoryTest, ControlCharactersInHostNamesShowAsQuestionMarks) {
  // Acted on, these would clear the screen, ring the bell or home the cursor.
  session.WriteFile("E\x1b[2J.TXT", "x");
  // The literal is split because a hex escape takes in every hex digit after it; joined, the F
  // would become part of the escape.
  session.WriteFile(
      "F\x0c"
      "F.TXT",
      "x");
  session.WriteFile("B\x07L.TXT", "x");
  Type("c");
  ASSERT_TRUE(QuestionOn(8));
  // One question mark replaces one control character and the rest of the name stays: E, ESC, [2J
  // shows as E?[2J, five characters and three blanks.
  EXPECT_EQ(SortedEntries(5, 5),
            (std::vector<std::string>{"B?L     .TXT", "E?[2J   .TXT", "F?F     .TXT"}));
  ExpectCells(1, 30, kTitle, 0, 7);
  ExpectRow(3, std::string(27, ' ') + std::string(kPrompt) + "c");
  ExpectQuestionOn(8);
  EXPECT_EQ(session.BellCount(), 0);
}

TEST_F(DirectoryTest, LongHostNameCutToTheEntry) {
  session.WriteFile("verylongfilename.markdown", "x");
  Type("c");
  ASSERT_TRUE(QuestionOn(8));
  // Eight characters of the name and three of the extension remain, in capitals.
  ExpectRow(5, "VERYLONG.MAR");
  ExpectQuestionOn(8);
}

}  // namespace
}  // namespace vornake::e2e
