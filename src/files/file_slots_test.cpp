#include "files/file_slots.h"
#include "base/code_of.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/program_error.h"
#include "files/memory_fs.h"
#include "host/descriptor_file.h"

namespace vornake {
namespace {

/// Bytes that are never zero, so that the zero fill is told from the data.
std::string Pattern(size_t n, int seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(1 + (i * 7 + seed) % 255);
  return s;
}

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

size_t RoundUp(size_t n) {
  return (n + 127) / 128 * 128;
}

using testing::CodeOf;

constexpr size_t kPiece = size_t{1} << 20;

/// Every write call to `path` starts at a page-aligned offset right after the
/// one before, and only the last is shorter than a piece.
void ExpectLargeAlignedWrites(const MemoryFileSystem& fs, const std::string& path) {
  std::vector<MemoryFileSystem::WriteCall> calls;
  for (const MemoryFileSystem::WriteCall& call : fs.WriteLog()) {
    if (call.path == path) calls.push_back(call);
  }
  ASSERT_FALSE(calls.empty());
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "write " << i << " at " << calls[i].offset);
    EXPECT_EQ(calls[i].offset % 4096, 0u);
    if (i + 1 < calls.size()) {
      EXPECT_GE(calls[i].size, kPiece);
      EXPECT_EQ(calls[i + 1].offset, calls[i].offset + calls[i].size);
    }
  }
}

class FileSlotsTest : public ::testing::Test {
 protected:
  FileSlotsTest() {
    fs.AddFolder("A");
    fs.AddFolder("B");
  }
  std::string Takeall(RecordInput& in, size_t step) {
    std::string got;
    std::vector<uint8_t> chunk(step);
    while (size_t n = in.Take(chunk.data(), step)) got.append(chunk.begin(), chunk.begin() + n);
    return got;
  }

  MemoryFileSystem fs;
  Drives drives{fs};
  FileSlots slots{drives};
};

TEST_F(FileSlotsTest, RecordInputGivesTheFileThenZerosToTheEndOfItsLastBlock) {
  struct Case {
    size_t length;
    size_t step;  ///< bytes asked for by each Take
  };
  for (Case c :
       {Case{0, 24000}, Case{1, 24000}, Case{127, 24000}, Case{128, 24000}, Case{129, 24000},
        Case{24001, 24000}, Case{24001, 1000}, Case{300, 1}, Case{(size_t{1} << 20) + 5, 24000}}) {
    SCOPED_TRACE(::testing::Message() << c.length << " bytes, taken " << c.step << " at a time");
    std::string data = Pattern(c.length);
    fs.AddFile("IN.COM", data);
    RecordInput& in = slots.OpenRecordInput(1, "IN.COM");
    std::string expected = data + std::string(RoundUp(c.length) - c.length, '\0');
    EXPECT_EQ(Takeall(in, c.step), expected);
    uint8_t byte;
    EXPECT_EQ(in.Take(&byte, 1), 0u) << "the input stays ended";
    slots.Close(1);
  }
}

TEST_F(FileSlotsTest, InputIsReadInLargeBlocks) {
  fs.AddFile("IN.COM", Pattern(65408));
  RecordInput& in = slots.OpenRecordInput(1, "IN.COM");
  Takeall(in, 24000);
  EXPECT_LE(fs.ReadCalls(), 3u);
}

TEST_F(FileSlotsTest, TextInputPeeksAndConsumesTheBytesInOrder) {
  std::string data = Pattern((size_t{1} << 20) + 77);
  fs.AddFile("IN.HEX", data);
  TextInput& in = slots.OpenTextInput(1, "IN.HEX");
  std::string got;
  for (auto bytes = in.Peek(); !bytes.empty(); bytes = in.Peek()) {
    size_t n = std::min<size_t>(bytes.size(), 1000);
    got.append(reinterpret_cast<const char*>(bytes.data()), n);
    in.Consume(n);
  }
  EXPECT_EQ(got, data);
  EXPECT_TRUE(in.Peek().empty());
}

TEST_F(FileSlotsTest, TextOutputCloseAddsTheEndMarkAndFillerToAWholeBlock) {
  for (size_t length : {0, 1, 126, 127, 128, 129, 255, 256, 1000}) {
    SCOPED_TRACE(length);
    std::string data = Pattern(length);
    TextOutput& out = slots.CreateTextOutput(2, "OUT.HEX");
    // In two pieces, as a job writes chunk by chunk.
    out.Write(Bytes(data.substr(0, length / 3)));
    out.Write(Bytes(data.substr(length / 3)));
    slots.Close(2);
    std::string expected = data + std::string(RoundUp(length + 1) - length, '\x1A');
    EXPECT_EQ(fs.Contents("OUT.HEX"), expected);
  }
}

/// A small output is written once, at its close: nothing goes out before
/// its time, to be written again later (a pipe could not take that).
TEST_F(FileSlotsTest, ASmallOutputIsWrittenInOneWriteAtItsClose) {
  TextOutput& text = slots.CreateTextOutput(1, "OUT.HEX");
  RecordOutput& records = slots.CreateRecordOutput(2, "OUT.COM");
  text.Write(Bytes("0A0B\r\n"));
  text.Write(Bytes("FF"));
  records.WriteOutputRecord(0x4D, 0x5A);
  records.WriteRecords(reinterpret_cast<const uint8_t*>("\x90\x00\x03"), 3);
  EXPECT_EQ(fs.Written("OUT.HEX"), "") << "buffered, not written per call";
  EXPECT_EQ(fs.Written("OUT.COM"), "");
  EXPECT_EQ(fs.WriteCalls(), 0u);
  slots.CloseAllFiles();
  EXPECT_EQ(fs.WriteCalls(), 2u);
  EXPECT_EQ(fs.Contents("OUT.HEX"), "0A0B\r\nFF" + std::string(120, '\x1A'));
  EXPECT_EQ(fs.Contents("OUT.COM"), std::string("MZ\x90\0\x03\0", 6) + std::string(122, '\0'));
}

/// Bytes built in place through Room and Commit reach the disk as written
/// ones do, and the buffer goes out at the same bytes: only when it is full.
TEST_F(FileSlotsTest, TextOutputRoomIsFilledInPlaceLikeWrite) {
  const std::string data = Pattern(kPiece * 2 + 1000);
  TextOutput& written = slots.CreateTextOutput(1, "A:OUT.HEX");
  TextOutput& built = slots.CreateTextOutput(2, "B:OUT.HEX");
  for (size_t at = 0; at < data.size();) {
    const size_t want = std::min<size_t>(50000, data.size() - at);
    const std::span<uint8_t> room = built.Room(want);
    ASSERT_FALSE(room.empty());
    // Room gives less than asked only at the buffer's end.
    EXPECT_EQ(room.size(), std::min(want, kPiece - at % kPiece));
    std::copy_n(data.begin() + static_cast<ptrdiff_t>(at), room.size(), room.begin());
    built.Commit(room.size());
    written.Write(Bytes(data.substr(at, room.size())));
    at += room.size();
  }
  slots.CloseAllFiles();
  std::vector<std::pair<uint64_t, size_t>> written_calls, built_calls;
  for (const MemoryFileSystem::WriteCall& call : fs.WriteLog()) {
    (call.path == "A/OUT.HEX" ? written_calls : built_calls).emplace_back(call.offset, call.size);
  }
  EXPECT_EQ(built_calls, written_calls);
  EXPECT_EQ(built_calls.size(), 3u);
  EXPECT_EQ(fs.Contents("B/OUT.HEX"), fs.Contents("A/OUT.HEX"));
  EXPECT_EQ(fs.Contents("B/OUT.HEX"),
            data + std::string(RoundUp(data.size() + 1) - data.size(), '\x1A'));
}

TEST_F(FileSlotsTest, RecordOutputIsZeroFilledToTheEndOfItsLastBlock) {
  for (size_t count : {0, 1, 2, 127, 128, 129, 24001}) {
    SCOPED_TRACE(count);
    std::string data = Pattern(count);
    RecordOutput& out = slots.CreateRecordOutput(2, "OUT.COM");
    out.WriteRecords(reinterpret_cast<const uint8_t*>(data.data()), count);
    slots.Close(2);
    // An odd count gets a zero second field, which the zero fill covers.
    EXPECT_EQ(fs.Contents("OUT.COM"), data + std::string(RoundUp(count) - count, '\0'));
  }
}

TEST_F(FileSlotsTest, LargeOutputsGoOutInLargeWrites) {
  std::string data = Pattern((size_t{1} << 20) + 301);
  RecordOutput& records = slots.CreateRecordOutput(1, "OUT.COM");
  TextOutput& text = slots.CreateTextOutput(2, "OUT.HEX");
  for (size_t at = 0; at < data.size(); at += 24000) {
    size_t n = std::min<size_t>(24000, data.size() - at);
    records.WriteRecords(reinterpret_cast<const uint8_t*>(data.data()) + at, n);
    text.Write(Bytes(data.substr(at, n)));
  }
  slots.CloseAllFiles();
  EXPECT_LE(fs.WriteCalls(), 4u);
  ExpectLargeAlignedWrites(fs, "OUT.COM");
  ExpectLargeAlignedWrites(fs, "OUT.HEX");
  EXPECT_EQ(fs.Contents("OUT.COM"), data + std::string(RoundUp(data.size()) - data.size(), '\0'));
  EXPECT_EQ(fs.Contents("OUT.HEX"),
            data + std::string(RoundUp(data.size() + 1) - data.size(), '\x1A'));
}

TEST_F(FileSlotsTest, EveryHostFailureOfAnOpenReachesItsCode) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> fault;
    std::function<void(FileSlots&)> open;
    int16_t code;
  };
  auto none = [](MemoryFileSystem&) {};
  const std::vector<Case> cases = {
      {"input not found", none, [](FileSlots& s) { s.OpenTextInput(1, "NONE.HEX"); }, 53},
      {"record input not found", none, [](FileSlots& s) { s.OpenRecordInput(1, "A:NONE"); }, 53},
      {"empty input name", none, [](FileSlots& s) { s.OpenRecordInput(1, ""); }, 53},
      {"bad name", none, [](FileSlots& s) { s.CreateTextOutput(2, "TOOLONGNAME.HEX"); }, 52},
      {"bad slot number", none, [](FileSlots& s) { s.OpenTextInput(3, "HERE.HEX"); }, 52},
      {"directory full", [](MemoryFileSystem& fs) { fs.SetDirectoryFull(true); },
       [](FileSlots& s) { s.CreateRecordOutput(2, "NEW.COM"); }, 67},
      {"write protect", [](MemoryFileSystem& fs) { fs.SetWriteProtected(true); },
       [](FileSlots& s) { s.CreateTextOutput(2, "A:NEW.HEX"); }, 70},
      {"drive not ready", [](MemoryFileSystem& fs) { fs.SetNotReady("A", true); },
       [](FileSlots& s) { s.OpenTextInput(1, "A:HERE.HEX"); }, 71},
      {"drive folder missing", none, [](FileSlots& s) { s.CreateTextOutput(2, "D:NEW.HEX"); }, 71},
      {"slot open already", none,
       [](FileSlots& s) {
         s.OpenTextInput(1, "HERE.HEX");
         s.OpenRecordInput(1, "A:HERE.HEX");
       },
       55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs;
    fs.AddFolder("A");
    fs.AddFile("HERE.HEX", "12");
    fs.AddFile("A/HERE.HEX", "34");
    Drives drives(fs);
    FileSlots slots(drives);
    c.fault(fs);
    EXPECT_EQ(CodeOf([&] { c.open(slots); }), c.code);
    EXPECT_EQ(fs.Names("A"), std::vector<std::string>{"HERE.HEX"}) << "nothing created";
  }
}

TEST_F(FileSlotsTest, AFailedOpenLeavesTheSlotClosed) {
  EXPECT_EQ(CodeOf([&] { slots.OpenTextInput(1, "NONE.HEX"); }), 53);
  EXPECT_FALSE(slots.IsOpen(1));
  fs.AddFile("NONE.HEX", "x");
  slots.OpenTextInput(1, "NONE.HEX");
  EXPECT_TRUE(slots.IsOpen(1));
}

/// A write failure at the close reaches its code; only a full disk lets the
/// slot go (a failure behind the writer: see AFailureBehindTheWriter...).
TEST_F(FileSlotsTest, WriteFailuresAtTheCloseReachTheirCodes) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> fault;
    int16_t code;
  };
  const std::vector<Case> cases = {
      {"disk full", [](MemoryFileSystem& fs) { fs.SetFreeSpace(0); }, 61},
      {"write protect", [](MemoryFileSystem& fs) { fs.SetWriteProtected(true); }, 70},
      {"not ready", [](MemoryFileSystem& fs) { fs.SetNotReady("A", true); }, 71},
      {"media error", [](MemoryFileSystem& fs) { fs.SetWriteErrorAfter(0); }, 72},
  };
  const std::string first = Pattern(24000, 1);
  const std::string second = Pattern(24000, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      MemoryFileSystem fs;
      fs.AddFolder("A");
      Drives drives(fs);
      FileSlots slots(drives);
      TextOutput& out = slots.CreateTextOutput(2, "A:OUT.HEX");
      out.Write(Bytes(first));
      c.fault(fs);
      out.Write(Bytes(second));
      EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), c.code);
      // Only a full disk lets the slot go: other failures keep it for a retry.
      EXPECT_EQ(slots.IsOpen(2), c.code != 61);
    }
    {
      MemoryFileSystem fs;
      fs.AddFolder("A");
      Drives drives(fs);
      FileSlots slots(drives);
      RecordOutput& out = slots.CreateRecordOutput(2, "A:OUT.COM");
      out.WriteRecords(reinterpret_cast<const uint8_t*>(first.data()), 101);
      c.fault(fs);
      out.WriteRecords(reinterpret_cast<const uint8_t*>(second.data()), second.size());
      EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), c.code);
      EXPECT_EQ(slots.IsOpen(2), c.code != 61);
    }
  }
}

TEST_F(FileSlotsTest, AReadFailureReachesItsCode) {
  fs.AddFile("A/IN.COM", Pattern(5000));
  fs.AddFile("A/IN.HEX", Pattern(5000));
  RecordInput& records = slots.OpenRecordInput(1, "A:IN.COM");
  TextInput& text = slots.OpenTextInput(2, "A:IN.HEX");
  fs.SetReadErrorAfter(1000);
  std::vector<uint8_t> buffer(24000);
  EXPECT_EQ(CodeOf([&] { records.Take(buffer.data(), buffer.size()); }), 72);
  fs.SetNotReady("A", true);
  EXPECT_EQ(CodeOf([&] { text.Peek(); }), 71);
}

TEST_F(FileSlotsTest, APartialWriteOnAFullDiskKeepsWhatFitted) {
  fs.SetFreeSpace(1000);
  TextOutput& out = slots.CreateTextOutput(2, "OUT.HEX");
  std::string data = Pattern(3000);
  out.Write(Bytes(data));
  EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 61);
  EXPECT_EQ(fs.Contents("OUT.HEX"), data.substr(0, 1000));
}

/// Writes `data` in pieces of 24,000 bytes, as a job does, until one fails;
/// returns its code (0 when none did) and how many bytes went in before it.
std::pair<int16_t, size_t> WriteUntilAFailure(TextOutput* text, RecordOutput* records,
                                              const std::string& data) {
  size_t at = 0;
  const int16_t code = CodeOf([&] {
    for (; at < data.size(); at += 24000) {
      const size_t n = std::min<size_t>(24000, data.size() - at);
      if (text) {
        text->Write(Bytes(data.substr(at, n)));
      } else {
        records->WriteRecords(reinterpret_cast<const uint8_t*>(data.data()) + at, n);
      }
    }
  });
  return {code, at};
}

// A full disk keeps nothing pending: the close writes nothing more and does
// not fail again, so the full-disk screen follows. Any other failure keeps
// the pending data, and the close tries to write it again.
TEST_F(FileSlotsTest, AFullDiskLeavesNothingForTheClose) {
  // Pieces: the first one meets the full disk behind the writer.
  const std::string data = Pattern(4 * kPiece);
  TextOutput& text = slots.CreateTextOutput(1, "A:OUT.HEX");
  RecordOutput& records = slots.CreateRecordOutput(2, "B:OUT.COM");
  fs.SetFreeSpace(1000);
  EXPECT_EQ(WriteUntilAFailure(&text, nullptr, data).first, 61);
  EXPECT_EQ(CodeOf([&] { text.Room(10); }), 61) << "no room on a full disk, as no Write";
  uint64_t calls = fs.WriteCalls();
  EXPECT_EQ(CodeOf([&] { slots.Close(1); }), 0);
  EXPECT_EQ(fs.WriteCalls(), calls) << "nothing was pending";
  EXPECT_EQ(fs.Contents("A/OUT.HEX"), data.substr(0, 1000));
  // At the close: the partial write filled what had room; nothing grew after it.
  fs.SetFreeSpace(std::nullopt);
  records.WriteRecords(reinterpret_cast<const uint8_t*>(data.data()), 300);
  fs.SetFreeSpace(200);
  EXPECT_EQ(CodeOf([&] { slots.Close(2); }), 61);
  calls = fs.WriteCalls();
  EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 0);
  EXPECT_EQ(fs.WriteCalls(), calls);
  EXPECT_EQ(fs.Contents("B/OUT.COM"), data.substr(0, 200));
  EXPECT_FALSE(slots.IsOpen(1));
  EXPECT_FALSE(slots.IsOpen(2));
}

TEST_F(FileSlotsTest, ADriveThatStillFailsMakesTheCloseFailAgain) {
  TextOutput& out = slots.CreateTextOutput(2, "A:OUT.HEX");
  fs.SetNotReadyAfterWriting("A", 1000);
  out.Write(Bytes(Pattern(3000)));
  EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 71);
  EXPECT_TRUE(slots.IsOpen(2)) << "the pending data waits for the next close";
  EXPECT_EQ(fs.Written("A/OUT.HEX")->size(), 1000u);
  EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 71);
  // Once the drive answers, the close completes the listing, end mark once.
  fs.SetNotReady("A", false);
  EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 0);
  EXPECT_FALSE(slots.IsOpen(2));
  EXPECT_EQ(fs.Contents("A/OUT.HEX"), Pattern(3000) + std::string(72, '\x1A'));
}

// A new output takes its name when its slot is closed: until then the file
// of that name (found in another case, too) stays as it was.
TEST_F(FileSlotsTest, AnOutputReplacesTheFileOfItsNameOnlyWhenClosed) {
  fs.AddFile("A/Prog.hex", "old listing");
  TextOutput& out = slots.CreateTextOutput(2, "A:PROG.HEX");
  out.Write(Bytes("0A0B\r\n"));
  EXPECT_EQ(fs.Contents("A/Prog.hex"), "old listing");
  slots.Close(2);
  EXPECT_EQ(fs.Contents("A/Prog.hex")->substr(0, 6), "0A0B\r\n");
  EXPECT_EQ(fs.Names("A"), std::vector<std::string>{"Prog.hex"}) << "the one in another case";
  // Dropped unclosed, as when a signal ends the program, it replaces nothing.
  slots.CreateTextOutput(2, "A:PROG.HEX").Write(Bytes("FF\r\n"));
  slots.DiscardAllFiles();
  EXPECT_EQ(fs.Contents("A/Prog.hex")->substr(0, 6), "0A0B\r\n");
  EXPECT_FALSE(slots.IsOpen(2));
}

// Nobody retries a detached file's close: a drive that does not answer fails
// it once, and the file is closed with what was written.
TEST_F(FileSlotsTest, ADetachedFileIsClosedWhateverFails) {
  DetachedTextOutput out(fs.Create("A/OUT.HEX"));
  fs.SetNotReadyAfterWriting("A", 1000);
  out.form().Write(Bytes(Pattern(3000)));
  EXPECT_EQ(CodeOf([&] { out.Close(); }), 71);
  EXPECT_EQ(CodeOf([&] { out.Close(); }), 0) << "already closed";
  fs.SetNotReady("A", false);
  EXPECT_EQ(fs.Contents("A/OUT.HEX"), Pattern(3000).substr(0, 1000));
}

TEST_F(FileSlotsTest, ADriveThatAnswersAgainGetsThePendingDataAtClose) {
  std::string data = Pattern(700);
  {
    TextOutput& out = slots.CreateTextOutput(2, "A:OUT.HEX");
    out.Write(Bytes(data.substr(0, 300)));
    fs.SetNotReady("A", true);
    out.Write(Bytes(data.substr(300)));
    EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 71);
    fs.SetNotReady("A", false);
    slots.CloseAllFiles();
    EXPECT_EQ(fs.Contents("A/OUT.HEX"), data + std::string(RoundUp(701) - 700, '\x1A'));
  }
  {
    RecordOutput& out = slots.CreateRecordOutput(2, "A:OUT.COM");
    out.WriteRecords(reinterpret_cast<const uint8_t*>(data.data()), 300);
    fs.SetWriteErrorAfter(0);
    out.WriteRecords(reinterpret_cast<const uint8_t*>(data.data()) + 300, 400);
    EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 72);
    fs.SetWriteErrorAfter(std::nullopt);
    slots.CloseAllFiles();
    EXPECT_EQ(fs.Contents("A/OUT.COM"), data + std::string(RoundUp(700) - 700, '\0'));
  }
}

TEST_F(FileSlotsTest, CloseAllFilesClosesSlotTwoWhenSlotOneFails) {
  TextOutput& first = slots.CreateTextOutput(1, "A:ONE.HEX");
  TextOutput& second = slots.CreateTextOutput(2, "B:TWO.HEX");
  first.Write(Bytes("11"));
  second.Write(Bytes("22"));
  fs.SetNotReady("A", true);
  EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 71);
  EXPECT_TRUE(slots.IsOpen(1));
  EXPECT_FALSE(slots.IsOpen(2));
  EXPECT_EQ(fs.Contents("B/TWO.HEX"), "22" + std::string(126, '\x1A'));
  fs.SetNotReady("A", false);
  EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 0) << "closed slots are skipped";
  EXPECT_EQ(fs.Contents("A/ONE.HEX"), "11" + std::string(126, '\x1A'));
}

TEST_F(FileSlotsTest, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
  const std::string input = Pattern(1000);
  fs.AddFile("PROG.COM", input);
  fs.AddHardLink("PROG.COM", "A/HARD.COM");
  fs.AddSymlink("B/SOFT.COM", "PROG.COM");
  fs.AddFile("A/PROG.COM", "other");
  for (const char* output : {"PROG.COM", "prog.com", "C:Prog.Com", "A:HARD.COM", "b:soft.com"}) {
    SCOPED_TRACE(output);
    for (bool records : {false, true}) {
      RecordInput& in = slots.OpenRecordInput(1, "PROG.COM");
      int16_t code = CodeOf([&] {
        if (records) {
          slots.CreateRecordOutput(2, output);
        } else {
          slots.CreateTextOutput(2, output);
        }
      });
      EXPECT_EQ(code, 55);
      EXPECT_FALSE(slots.IsOpen(2));
      EXPECT_EQ(fs.Contents("PROG.COM"), input);
      std::vector<uint8_t> buffer(1024);
      EXPECT_EQ(in.Take(buffer.data(), buffer.size()), 1024u) << "the input still reads";
      slots.CloseAllFiles();
    }
  }
  // The same name on another drive is another file.
  slots.OpenTextInput(1, "PROG.COM");
  slots.CreateTextOutput(2, "A:PROG.COM");
  slots.CloseAllFiles();
  EXPECT_EQ(fs.Contents("PROG.COM"), input);
}

TEST_F(FileSlotsTest, AnOutputReplacesTheFileOfTheSameNameInAnotherCase) {
  fs.AddFile("A/Out.Hex", Pattern(5000));
  TextOutput& out = slots.CreateTextOutput(2, "A:OUT.HEX");
  out.Write(Bytes("AB"));
  slots.Close(2);
  EXPECT_EQ(fs.Names("A"), std::vector<std::string>{"Out.Hex"});
  EXPECT_EQ(fs.Contents("A/Out.Hex"), "AB" + std::string(126, '\x1A'));
  slots.CreateRecordOutput(2, "A:NEW.com");
  slots.Close(2);
  EXPECT_EQ(fs.Names("A"), (std::vector<std::string>{"Out.Hex", "NEW.com"}));
  EXPECT_EQ(fs.Contents("A/NEW.com"), "") << "no record written: an empty file";
}

/// A piece is written behind the caller: its failure comes out of a later call
/// on the caller's thread. A full disk leaves nothing pending; any other
/// failure keeps the piece and what came after it, and the close writes them
/// again until the drive answers.
TEST_F(FileSlotsTest, AFailureBehindTheWriterComesOutOfALaterCall) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> fault;
    std::function<void(MemoryFileSystem&)> heal;
    int16_t code;
  };
  const std::vector<Case> cases = {
      {"disk full", [](MemoryFileSystem& fs) { fs.SetFreeSpace(1000); },
       [](MemoryFileSystem& fs) { fs.SetFreeSpace(std::nullopt); }, 61},
      {"not ready", [](MemoryFileSystem& fs) { fs.SetNotReadyAfterWriting("A", 1000); },
       [](MemoryFileSystem& fs) { fs.SetNotReady("A", false); }, 71},
      {"media error", [](MemoryFileSystem& fs) { fs.SetWriteErrorAfter(1000); },
       [](MemoryFileSystem& fs) { fs.SetWriteErrorAfter(std::nullopt); }, 72},
  };
  const std::string data = Pattern(4 * kPiece);
  for (const Case& c : cases) {
    for (bool text : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.what << (text ? ", text" : ", records"));
      MemoryFileSystem fs;
      fs.AddFolder("A");
      Drives drives(fs);
      FileSlots slots(drives);
      TextOutput* text_out = text ? &slots.CreateTextOutput(2, "A:OUT") : nullptr;
      RecordOutput* record_out = text ? nullptr : &slots.CreateRecordOutput(2, "A:OUT");
      c.fault(fs);
      const auto [code, accepted] = WriteUntilAFailure(text_out, record_out, data);
      EXPECT_EQ(code, c.code);
      // The first piece failed; the caller learnt it when it shipped a later
      // one, with one or two pieces queued behind the failed one.
      EXPECT_GT(accepted, kPiece);
      EXPECT_LT(accepted, 3 * kPiece);
      EXPECT_EQ(fs.Written("A/OUT"), data.substr(0, 1000));
      const uint64_t calls = fs.WriteCalls();
      if (c.code == 61) {
        EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 0);
        EXPECT_FALSE(slots.IsOpen(2));
        EXPECT_EQ(fs.WriteCalls(), calls) << "nothing was pending";
        EXPECT_EQ(fs.Contents("A/OUT"), data.substr(0, 1000));
        continue;
      }
      EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), c.code);
      EXPECT_TRUE(slots.IsOpen(2)) << "the pending data waits for the next close";
      c.heal(fs);
      EXPECT_EQ(CodeOf([&] { slots.CloseAllFiles(); }), 0);
      EXPECT_FALSE(slots.IsOpen(2));
      // Every piece, the last one full when the failure came out.
      const std::string kept = data.substr(0, (accepted / kPiece + 1) * kPiece);
      EXPECT_EQ(fs.Contents("A/OUT"), text ? kept + std::string(128, '\x1A') : kept);
    }
  }
}

/// Input is read ahead of the caller: a failure comes out of the call that
/// reaches it, after every byte read before it, and the next call reads again
/// from where the reading stopped.
TEST_F(FileSlotsTest, AReadFailureAheadOfTheReaderComesAfterTheBytesBeforeIt) {
  const std::string data = Pattern(3 * kPiece + 100);
  const size_t before = kPiece + kPiece / 2;
  fs.AddFile("IN.COM", data);
  fs.AddFile("IN.HEX", data);
  RecordInput& records = slots.OpenRecordInput(1, "IN.COM");
  TextInput& text = slots.OpenTextInput(2, "IN.HEX");
  fs.SetReadErrorAfter(before);
  std::string taken;
  std::vector<uint8_t> chunk(24000);
  auto take_all = [&] {
    while (size_t n = records.Take(chunk.data(), chunk.size())) {
      taken.append(chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n));
    }
  };
  EXPECT_EQ(CodeOf(take_all), 72);
  // Every whole Take before the failure; the failing one's bytes go with it.
  EXPECT_EQ(taken, data.substr(0, before / 24000 * 24000));
  EXPECT_EQ(CodeOf([&] { text.Peek(); }), 72);

  fs.SetReadErrorAfter(std::nullopt);
  std::string read;
  for (auto bytes = text.Peek(); !bytes.empty(); bytes = text.Peek()) {
    read.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    text.Consume(bytes.size());
  }
  EXPECT_EQ(read, data);
  taken.clear();
  take_all();
  EXPECT_EQ(taken, data.substr(before) + std::string(RoundUp(data.size()) - data.size(), '\0'));
  slots.CloseAllFiles();
}

TEST(DetachedTextOutputTest, AStreamIsWrittenInOrderAndGetsTheSlotFormsBytes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    auto stream = std::make_unique<DescriptorFile>(fds[1], true);
    EXPECT_FALSE(stream->size());
    DetachedTextOutput listing(std::move(stream));
    const std::string text = "0102\r\n";
    listing.form().Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    listing.Close();
  }
  std::string got(256, '\0');
  got.resize(static_cast<size_t>(read(fds[0], got.data(), got.size())));
  EXPECT_EQ(got, "0102\r\n" + std::string(122, '\x1a'));
  close(fds[0]);

  ASSERT_EQ(pipe(fds), 0);
  DescriptorFile in_order(fds[1], true);
  const uint8_t byte = 7;
  in_order.WriteAt(0, &byte, 1);
  EXPECT_NE(CodeOf([&] { in_order.WriteAt(0, &byte, 1); }), 0) << "a write back in a stream";
  DescriptorFile reader(fds[0], true);
  uint8_t back = 0;
  EXPECT_EQ(reader.Read(&back, 1), 1u);
  EXPECT_EQ(reader.bytes_read(), 1u);
}

}  // namespace
}  // namespace vornake
