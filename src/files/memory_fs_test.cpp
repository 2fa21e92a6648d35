/*
 * Exercises the in-memory file system through its public calls: names and identities, the moment a
 * created file takes its name, the injected faults and the kinds in a listing. Each test builds
 * its own file system, so no fault or byte allowance carries over to the next. Failures are
 * compared as numeric codes through CodeOf, where 0 stands for a call that did not fail. While an
 * output is still open its bytes are looked at with Written, because Contents shows only the file
 * that holds the name.
 */
#include "files/memory_fs.h"
#include "base/code_of.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/program_error.h"

namespace vornake {
namespace {

using testing::CodeOf;

// Makes exactly one WriteAt call, without a terminating zero, so a test can reckon a fault's
// allowance from the string's length.
void Write(HostFile& file, uint64_t offset, const std::string& bytes) {
  file.WriteAt(offset, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(MemoryFileSystemTest, NamesIdentitiesAndOrder) {
  MemoryFileSystem fs;
  fs.AddFile("A/PROG.COM", "abc");  // creates folder A
  fs.AddHardLink("A/PROG.COM", "HARD.COM");
  fs.AddSymlink("SOFT.COM", "A/PROG.COM");
  // Holds the same bytes as PROG.COM, so the unequal identities below show that identity does not
  // come from content.
  fs.AddFile("A/OTHER.COM", "abc");
  EXPECT_TRUE(fs.IsDirectory("A"));
  // A comes first because adding A/PROG.COM created it before either link; what lies inside A is
  // not listed here.
  EXPECT_EQ(fs.Names("."), (std::vector<std::string>{"A", "HARD.COM", "SOFT.COM"}));
  EXPECT_EQ(fs.Identify("HARD.COM"), fs.Identify("A/PROG.COM"));
  EXPECT_EQ(fs.Identify("./SOFT.COM"), fs.Identify("A/PROG.COM"));
  EXPECT_NE(fs.Identify("A/OTHER.COM"), fs.Identify("A/PROG.COM"));
  EXPECT_EQ(fs.Identify("a/PROG.COM"), std::nullopt) << "case-sensitive";
  // A new file takes the one name it was created for, as a rename would.
  fs.Create("HARD.COM")->Close();
  EXPECT_EQ(fs.Contents("HARD.COM"), "");
  EXPECT_EQ(fs.Contents("A/PROG.COM"), "abc");
  EXPECT_NE(fs.Identify("HARD.COM"), fs.Identify("A/PROG.COM"));
}

TEST(MemoryFileSystemTest, ACreatedFileTakesItsNameOnlyWhenClosed) {
  MemoryFileSystem fs;
  fs.AddFile("OLD", "old bytes");
  fs.AddSymlink("LINK", "OLD");
  // OLD covers replacing a file, NEW a name that does not exist yet, for which `before` is empty.
  for (const char* name : {"OLD", "NEW"}) {
    SCOPED_TRACE(name);
    const std::optional<std::string> before = fs.Contents(name);
    {
      // Goes out of scope at the end of this block without Close, which is the discarding case.
      auto dropped = fs.Create(name);
      Write(*dropped, 0, "dropped");
      EXPECT_EQ(fs.Contents(name), before);
    }
    EXPECT_EQ(fs.Contents(name), before) << "a file dropped unclosed is discarded";
    auto kept = fs.Create(name);
    Write(*kept, 0, "new bytes");
    EXPECT_EQ(fs.Contents(name), before);
    kept->Close();
    EXPECT_EQ(fs.Contents(name), "new bytes");
  }
  // OLD keeps its place in the order although it was replaced, while NEW comes after LINK because
  // it was named last.
  EXPECT_EQ(fs.Names("."), (std::vector<std::string>{"OLD", "LINK", "NEW"}));
  EXPECT_EQ(fs.Contents("LINK"), "new bytes") << "a link leads to the new file";
}

TEST(MemoryFileSystemTest, FreeSpaceIsTakenOnlyByGrowth) {
  MemoryFileSystem fs;
  auto file = fs.Create("OUT");
  Write(*file, 0, std::string(100, 'a'));
  fs.SetFreeSpace(10);
  Write(*file, 0, std::string(100, 'b'));  // rewriting takes no room
  // The write covers 95 to 115 in a file of 100 bytes. Five bytes overwrite and need no room, ten
  // more use up the free space, and the last five do not fit, so 15 bytes land.
  EXPECT_EQ(CodeOf([&] { Write(*file, 95, std::string(20, 'c')); }), 61);
  EXPECT_EQ(fs.Written("OUT"), std::string(95, 'b') + std::string(15, 'c')) << "what fits";
  EXPECT_EQ(CodeOf([&] { Write(*file, 110, "d"); }), 61) << "and stays full";
  fs.SetFreeSpace(std::nullopt);
  Write(*file, 110, "d");
}

TEST(MemoryFileSystemTest, CreateFaults) {
  MemoryFileSystem fs;
  fs.AddFile("OLD");
  fs.SetDirectoryFull(true);
  EXPECT_EQ(CodeOf([&] { fs.Create("NEW"); }), 67);
  EXPECT_EQ(CodeOf([&] { fs.Create("OLD"); }), 0) << "an existing entry is reused";
  // The missing folder decides the code even while the directory is full: 53, not 67.
  EXPECT_EQ(CodeOf([&] { fs.Create("NOFOLDER/NEW"); }), 53);
  fs.SetDirectoryFull(false);
  // Opened before the protection is set, so that the last check reaches a write and not a failing
  // Create.
  auto open = fs.Create("OUT");
  fs.SetWriteProtected(true);
  EXPECT_EQ(CodeOf([&] { fs.Create("OLD"); }), 70);
  EXPECT_EQ(CodeOf([&] { Write(*open, 0, "x"); }), 70);
}

TEST(MemoryFileSystemTest, ADriveThatIsNotReadyFailsEveryAccessUntilSwitchedBack) {
  MemoryFileSystem fs;
  fs.AddFile("A/IN", "data");
  // AB begins with the same letter as the faulty folder A, so matching folders by bare string
  // prefix would wrongly fail it.
  fs.AddFile("AB/IN", "data");
  // Both files are opened before the fault, since it must also reach handles that already exist.
  auto in = fs.OpenForReading("A/IN");
  auto out = fs.Create("A/OUT");
  fs.SetNotReady("A", true);
  for (auto access : std::vector<std::function<void()>>{
           [&] { fs.OpenForReading("A/IN"); }, [&] { fs.Create("A/NEW"); },
           [&] { fs.Identify("A/IN"); }, [&] { fs.IsDirectory("A"); }, [&] { fs.List("A"); },
           [&] {
             uint8_t b;
             in->Read(&b, 1);
           },
           [&] { Write(*out, 0, "x"); }}) {
    EXPECT_EQ(CodeOf(access), 71);
  }
  EXPECT_EQ(CodeOf([&] { fs.OpenForReading("AB/IN"); }), 0) << "another folder";
  fs.SetNotReady("A", false);
  Write(*out, 0, "x");
  out->Close();
}

TEST(MemoryFileSystemTest, ADriveCanStopAnsweringAfterSomeBytes) {
  MemoryFileSystem fs;
  fs.AddFolder("B");
  auto out = fs.Create("B/OUT");
  fs.SetNotReadyAfterWriting("B", 10);
  Write(*out, 0, "12345");
  // Five of the ten bytes are used up, so of these eight only "6789A" is written before the
  // failure.
  EXPECT_EQ(CodeOf([&] { Write(*out, 5, "6789ABCD"); }), 71);
  EXPECT_EQ(fs.Written("B/OUT"), "123456789A");
  EXPECT_EQ(CodeOf([&] { out->Close(); }), 71) << "still not ready";
  EXPECT_EQ(CodeOf([&] { fs.List("B"); }), 71);
  fs.SetNotReady("B", false);
  EXPECT_EQ(fs.List("B").size(), 1u);
}

TEST(MemoryFileSystemTest, MediaErrorsAfterSomeBytes) {
  MemoryFileSystem fs;
  fs.AddFile("IN", "0123456789");
  auto in = fs.OpenForReading("IN");
  fs.SetReadErrorAfter(4);
  uint8_t buffer[10];
  // A read that gets some bytes returns the short count without failing; the error comes with the
  // next read, when nothing is left of the allowance.
  EXPECT_EQ(in->Read(buffer, 10), 4u);
  EXPECT_EQ(CodeOf([&] { in->Read(buffer, 10); }), 72);
  auto out = fs.Create("OUT");
  fs.SetWriteErrorAfter(3);
  // A write differs from a read: it stores the three bytes that fit and fails in the same call.
  EXPECT_EQ(CodeOf([&] { Write(*out, 0, "abcdef"); }), 72);
  EXPECT_EQ(fs.Written("OUT"), "abc");
}

TEST(MemoryFileSystemTest, ListingKinds) {
  MemoryFileSystem fs;
  fs.AddFile("F");
  fs.AddFolder("D");
  fs.AddSymlink("LF", "F");
  fs.AddSymlink("LD", "D");
  fs.AddSymlink("DANGLING", "NONE");
  fs.AddOther("PIPE");
  std::vector<EntryKind> kinds;
  for (const DirectoryEntry& e : fs.List(".")) kinds.push_back(e.kind);
  // Links are listed as the kind they lead to, and one that leads nowhere counts as Other, like
  // the pipe.
  EXPECT_EQ(kinds, (std::vector<EntryKind>{EntryKind::RegularFile, EntryKind::Directory,
                                           EntryKind::RegularFile, EntryKind::Directory,
                                           EntryKind::Other, EntryKind::Other}));
  EXPECT_EQ(CodeOf([&] { fs.OpenForReading("PIPE"); }), 53);
  EXPECT_EQ(CodeOf([&] { fs.Create("D"); }), 52);
  EXPECT_EQ(CodeOf([&] { fs.List("F"); }), 53);
}

}  // namespace
}  // namespace vornake
