/*
 * Checks how typed names become host paths and how host names become listing forms, on an
 * in-memory file system. The fixture gives each test two drive folders and one file whose name is
 * a drive letter; tests add their own entries before they ask. Failures are compared as text, so
 * one table can hold paths and error codes side by side.
 */
#include "files/drives.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/program_error.h"
#include "files/memory_fs.h"

namespace vornake {
namespace {

/// The resolved path, or "error N".
std::string Outcome(const std::function<std::string()>& action) {
  // Only ProgramError becomes text; an exception of another type passes through and fails the
  // test.
  try {
    return action();
  } catch (const ProgramError& e) {
    return "error " + std::to_string(e.code());
  }
}

class DrivesTest : public ::testing::Test {
 protected:
  DrivesTest() {
    fs.AddFolder("A");
    fs.AddFolder("b");
    fs.AddFile("F");  // a file, not a folder: no drive F
  }
  // Declared before the drives, which keep a reference to it and so need it built first and
  // destroyed last.
  MemoryFileSystem fs;
  Drives drives{fs};
};

TEST_F(DrivesTest, TypedNamesBecomeHostPathsOrTheirCodes) {
  struct Case {
    Text typed;
    std::string read;    ///< ResolveFile
    std::string create;  ///< ResolveNewFile
  };
  // The dot may stand at index 8 at most, so ABCDEFGH.COMMAND passes and ABCDEFGHI.COM, with its
  // dot at 9, does not. "A:" loses its prefix first and then counts as an empty name, which is
  // where the two columns differ. "AB:X" has no colon at index 1, so nothing is stripped and the
  // colon left in the name gives 52.
  const std::vector<Case> cases = {
      {"PROG.COM", "PROG.COM", "PROG.COM"},
      {"C:PROG.COM", "PROG.COM", "PROG.COM"},
      {"c:prog.com", "prog.com", "prog.com"},
      {"A:PROG.COM", "A/PROG.COM", "A/PROG.COM"},
      {"a:x", "A/x", "A/x"},
      {"B:X.HEX", "b/X.HEX", "b/X.HEX"},
      {"ABCDEFGH.COMMAND", "ABCDEFGH.COMMAND", "ABCDEFGH.COMMAND"},
      {"ABCDEFGHIJKL", "ABCDEFGHIJKL", "ABCDEFGHIJKL"},  // no dot: no limit
      {"MY FILE.", "MY FILE.", "MY FILE."},
      {"\x82t\x82.txt", "\xC3\xA9t\xC3\xA9.txt",
       "\xC3\xA9t\xC3\xA9.txt"},  // code page 437 to UTF-8
      // Names that cannot be file names.
      {"ABCDEFGHI.COM", "error 52", "error 52"},
      {".HIDDEN", "error 52", "error 52"},
      {"..", "error 52", "error 52"},
      {"A:.X", "error 52", "error 52"},
      {"A.B.C", "error 52", "error 52"},
      {"X\x01Y", "error 52", "error 52"},
      {"X\x1B[2J", "error 52", "error 52"},
      {"X\x7F", "error 52", "error 52"},
      {"TAB\tX", "error 52", "error 52"},
      {"../ETC", "error 52", "error 52"},
      {"A/X", "error 52", "error 52"},
      {"A\\X", "error 52", "error 52"},
      {"G:X", "error 52", "error 52"},
      {"1:X", "error 52", "error 52"},
      {":X", "error 52", "error 52"},
      {"AB:X", "error 52", "error 52"},
      {"A:B:X", "error 52", "error 52"},
      {"A::X", "error 52", "error 52"},
      // No name: nothing to find, nothing to create.
      {"", "error 53", "error 52"},
      {"   ", "error 53", "error 52"},
      {"A:", "error 53", "error 52"},
      // Drives whose folder is missing.
      {"D:X", "error 71", "error 71"},
      {"F:X", "error 71", "error 71"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Outcome([&] { return drives.ResolveFile(c.typed); }), c.read);
    EXPECT_EQ(Outcome([&] { return drives.ResolveNewFile(c.typed); }), c.create);
  }
}

TEST_F(DrivesTest, AnExistingFileIsFoundWhateverTheCaseExactMatchFirst) {
  fs.AddFile("A/Prog.com");
  fs.AddFile("A/PROG.COM");
  fs.AddFile("A/prog.COM");
  fs.AddFolder("A/sub.dir");
  EXPECT_EQ(drives.ResolveFile("A:PROG.COM"), "A/PROG.COM");
  EXPECT_EQ(drives.ResolveFile("A:prog.COM"), "A/prog.COM");
  // No entry is spelled PROG.com, so the scan that ignores case decides, and Prog.com was added
  // first.
  EXPECT_EQ(drives.ResolveFile("a:PROG.com"), "A/Prog.com") << "first in directory order";
  EXPECT_EQ(drives.ResolveNewFile("A:PROG.com"), "A/Prog.com") << "the one replaced";
  EXPECT_EQ(drives.ResolveNewFile("A:NEW.com"), "A/NEW.com") << "a new file as typed";
  // The scan skips sub.dir because it is a directory, so the path keeps the typed spelling.
  EXPECT_EQ(drives.ResolveNewFile("A:SUB.DIR"), "A/SUB.DIR") << "a folder is no file";
}

TEST_F(DrivesTest, DriveFolders) {
  fs.AddFolder("E");
  fs.AddFolder("e");
  EXPECT_EQ(drives.DriveFolder('C'), ".");
  EXPECT_EQ(drives.DriveFolder('c'), ".");
  EXPECT_EQ(drives.DriveFolder('a'), "A");
  EXPECT_EQ(drives.DriveFolder('B'), "b");
  EXPECT_EQ(drives.DriveFolder('e'), "E") << "upper case first";
  EXPECT_EQ(Outcome([&] { return drives.DriveFolder('D'); }), "error 71");
  EXPECT_EQ(Outcome([&] { return drives.DriveFolder('F'); }), "error 71");
  // A bare letter outside A to F gives 53 here, while the typed name G:X gives 52, since splitting
  // the name rejects the prefix before a folder is looked up.
  EXPECT_EQ(Outcome([&] { return drives.DriveFolder('G'); }), "error 53");
  EXPECT_EQ(Outcome([&] { return drives.DriveFolder('1'); }), "error 53");
  fs.SetNotReady("A", true);
  EXPECT_EQ(Outcome([&] { return drives.DriveFolder('A'); }), "error 71");
}

TEST(EntryFormTest, HostNamesInTwelveCharacters) {
  struct Case {
    std::string host;
    Text form;
  };
  // The last dot splits the name. In archive.tar.gz it is at index 11: the part before it is cut
  // to "archive.", dot included, then come the separator and "gz", hence two dots in a row. FOO.
  // has an empty extension, so its dot is left blank. Each invalid byte counts as one character,
  // so FF FE gives two question marks, while the three bytes of one valid character give one.
  const std::vector<Case> cases = {
      {"PROG.COM", "PROG    .COM"},
      {"README", "README      "},
      {"prog.com", "PROG    .COM"},
      {"verylongname.markdown", "VERYLONG.MAR"},
      {"a.b.c", "A.B     .C  "},
      {"archive.tar.gz", "ARCHIVE..GZ "},
      {"FOO.", "FOO         "},
      {"x\x01y.t\tt", "X?Y     .T?T"},
      {"\x1B[2J", "?[2J        "},
      {"del\x7F", "DEL?        "},
      {"caf\xC3\xA9.txt", "CAF\x90    .TXT"},        // é upper case as É, code 144
      {"na\xC3\xAFve", "NA\x8BVE       "},           // ï has no upper case in the code page
      {"\xE6\x97\xA5.txt", "?       .TXT"},          // no glyph in the code page
      {"\xFF\xFE.txt", "??      .TXT"},              // not UTF-8
      {"\xE2\x99\xAA\xE2\x99\xAB", "??          "},  // glyphs only control codes show
      {"\xC2\x85x", "?X          "},                 // a C1 control
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(EntryForm(c.host), c.form);
  }
}

TEST_F(DrivesTest, ListOrdinaryFilesListsRegularFilesAndLinksToThemInDirectoryOrder) {
  fs.AddFile("A/ZETA.COM");
  fs.AddFolder("A/SUB");
  fs.AddFile("A/.hidden");
  fs.AddSymlink("A/LINK.HEX", "A/ZETA.COM");
  fs.AddSymlink("A/DANGLING", "A/NOWHERE");
  fs.AddSymlink("A/TODIR", "A/SUB");
  fs.AddOther("A/PIPE");
  fs.AddFile("A/alpha.txt");
  // A link counts by what it leads to, so LINK.HEX is listed, but the dangling link and the link
  // to a folder are not. ZETA stays ahead of ALPHA because nothing is sorted.
  EXPECT_EQ(ListOrdinaryFiles(drives, 'a'),
            (std::vector<Text>{"ZETA    .COM", "LINK    .HEX", "ALPHA   .TXT"}));
}

TEST_F(DrivesTest, ListOrdinaryFilesFailures) {
  fs.AddFolder("A/SUB");
  fs.AddFile("A/.profile");
  fs.AddFolder("E");
  fs.AddFile("E/X");
  // Drive A holds only a folder and a dot name here, so nothing is left to list and it fails like
  // the empty drive b. The throw comes before front() could touch an empty vector.
  EXPECT_EQ(Outcome([&] { return ListOrdinaryFiles(drives, 'A').front(); }), "error 53");
  EXPECT_EQ(Outcome([&] { return ListOrdinaryFiles(drives, 'b').front(); }), "error 53");
  EXPECT_EQ(Outcome([&] { return ListOrdinaryFiles(drives, 'D').front(); }), "error 71");
  EXPECT_EQ(Outcome([&] { return ListOrdinaryFiles(drives, 'G').front(); }), "error 53");
  // Drive C is the root, where the folders A, b and E are passed over and only the fixture's file
  // F remains.
  EXPECT_EQ(ListOrdinaryFiles(drives, 'c'), std::vector<Text>{"F           "});
  EXPECT_EQ(ListOrdinaryFiles(drives, 'E'), std::vector<Text>{"X           "});
  fs.SetNotReady("E", true);
  EXPECT_EQ(Outcome([&] { return ListOrdinaryFiles(drives, 'E').front(); }), "error 71");
}

}  // namespace
}  // namespace vornake
