// Read-ahead and write-behind as the slots use them, over the memory file
// system, whose call counts and injected faults show what reached the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/program_error.h"
#include "files/memory_fs.h"
#include "io/read_ahead.h"
#include "io/write_behind.h"

namespace vornake {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

TEST(ReadAheadTest, AFileOfAtMostAPieceIsReadHereInACallSizedToIt) {
  MemoryFileSystem fs;
  fs.AddFile("SMALL", std::string(20000, 'a'));
  fs.AddFile("LARGE", std::string(kMiB + 1, 'b'));
  {
    auto file = fs.OpenForReading("SMALL");
    ReadAhead reader(*file);
    const uint64_t calls = fs.ReadCalls();
    EXPECT_EQ(reader.Peek().size(), 20000u);
    reader.Consume(20000);
    EXPECT_TRUE(reader.Peek().empty());
    EXPECT_FALSE(reader.reading_ahead());
    EXPECT_EQ(fs.ReadCalls() - calls, 1u);  // the bytes, short of a page past them: the end
  }
  {
    auto file = fs.OpenForReading("LARGE");
    ReadAhead reader(*file);
    size_t total = 0;
    while (!reader.Peek().empty()) {
      EXPECT_TRUE(reader.reading_ahead());
      total += reader.Peek().size();
      reader.Consume(reader.Peek().size());
    }
    EXPECT_EQ(total, kMiB + 1);
  }
}

TEST(ReadAheadTest, AReadThatFailsGivesNoneOfTheBytesBeforeItAgain) {
  std::string bytes(20000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  MemoryFileSystem fs;
  fs.AddFile("SMALL", bytes);
  auto file = fs.OpenForReading("SMALL");
  ReadAhead reader(*file);
  // The first read stops short of the fault, the next one fails, then the fault is gone.
  fs.SetReadErrorAfter(5000);
  std::string got;
  int failures = 0;
  for (int tries = 0; tries < 10; ++tries) {
    try {
      const std::span<const uint8_t> piece = reader.Peek();
      if (piece.empty()) break;
      got.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      reader.Consume(piece.size());
    } catch (const ProgramError&) {
      ++failures;
      fs.SetReadErrorAfter(std::nullopt);
    }
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes) << "bytes read before the failure came again";
}

TEST(WriteBehindTest, AnOutputOfAtMostAPieceIsWrittenInOneCallWithNoThread) {
  MemoryFileSystem fs;
  auto file = fs.Create("OUT");
  WriteBehind writer(*file);
  const std::string bytes(kMiB, 'z');
  writer.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_FALSE(writer.writing_behind());
  writer.WriteOut();
  EXPECT_EQ(fs.WriteCalls(), 1u);
  EXPECT_TRUE(fs.Written("OUT") == bytes);
  // One byte more is a second piece: from here on it is written behind.
  writer.Settle(writer.size());
  EXPECT_EQ(writer.offset(), kMiB);
}

}  // namespace
}  // namespace vornake
