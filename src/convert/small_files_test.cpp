// Small files and large ones through the slot forms on the memory file
// system: every way of reading and writing a file gives the bytes of the
// engine itself (a plain sink, completed as a slot completes it), a pooled
// piece never carries an earlier file's bytes into a later one, a file of at
// most a piece costs no thread and no new piece, and a file that fails on a
// full disk leaves every other file as it should be.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/program_error.h"
#include "convert/engine.h"
#include "convert/stream_fakes.h"
#include "files/file_slots.h"
#include "files/memory_fs.h"
#include "io/kept_thread.h"
#include "io/page_bytes.h"

namespace vornake {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

std::string Random(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

size_t RoundUp(size_t n) {
  return (n + 127) / 128 * 128;
}

/// How the input is read.
enum class Reading {
  AsItIs,    ///< its size known: at most a piece in one call, no thread
  Unknown,   ///< as a pipe: here until more than a piece came, then ahead
  AheadAll,  ///< claimed large: read ahead by a thread from the first byte
};

/// A host file that reports another size than its own.
class SizedAs : public HostFile {
 public:
  SizedAs(std::unique_ptr<HostFile> file, std::optional<uint64_t> size)
      : file_(std::move(file)), size_(size) {}
  size_t Read(uint8_t* buffer, size_t size) override { return file_->Read(buffer, size); }
  void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    file_->WriteAt(offset, data, size);
  }
  FileIdentity Identity() const override { return file_->Identity(); }
  void Close() override { file_->Close(); }
  std::optional<uint64_t> KnownSize() const override { return size_; }

 private:
  std::unique_ptr<HostFile> file_;
  std::optional<uint64_t> size_;
};

using testing::TextSink;

using testing::RecordBytes;

ConversionObserver& Quiet() {
  static ConversionObserver observer;
  return observer;
}

/// The listing the engine makes of `bytes`, with the end mark and filler of
/// a closed slot: what every file path must write.
std::string EngineListing(const std::string& bytes) {
  testing::BytesInput input(bytes);
  TextSink sink;
  ConvertToListing(input, sink, Quiet());
  std::string text = sink.text + '\x1A';
  text.resize(RoundUp(text.size()), '\x1A');
  return text;
}

/// The records the engine makes of a listing, in whole zero-filled blocks.
std::string EngineBinary(const std::string& listing) {
  testing::TextSource source(listing);
  RecordBytes records;
  ConvertFromListing(source, records, Quiet());
  records.bytes.resize(RoundUp(records.bytes.size()), '\0');
  return records.bytes;
}

class SmallFilesTest : public ::testing::Test {
 protected:
  std::unique_ptr<HostFile> Open(const std::string& name, Reading reading) {
    std::unique_ptr<HostFile> file = fs.OpenForReading(name);
    const std::optional<uint64_t> size = file->KnownSize();
    switch (reading) {
      case Reading::AsItIs:
        return file;
      case Reading::Unknown:
        return std::make_unique<SizedAs>(std::move(file), std::nullopt);
      case Reading::AheadAll:
        return std::make_unique<SizedAs>(std::move(file), std::max<uint64_t>(*size, 4 * kMiB));
    }
    return file;
  }

  void ToHex(const std::string& in, const std::string& out, Reading reading = Reading::AsItIs) {
    DetachedRecordInput input(Open(in, reading));
    DetachedTextOutput output(fs.Create(out));
    try {
      ConvertToListing(input.form(), output.form(), Quiet());
    } catch (...) {
      input.Close();
      output.Close();
      throw;
    }
    output.Close();
    input.Close();
  }

  void ToBin(const std::string& in, const std::string& out, Reading reading = Reading::AsItIs) {
    DetachedTextInput input(Open(in, reading));
    DetachedRecordOutput output(fs.Create(out));
    try {
      ConvertFromListing(input.form(), output.form(), Quiet());
    } catch (...) {
      input.Close();
      output.Close();
      throw;
    }
    output.Close();
    input.Close();
  }

  std::vector<MemoryFileSystem::WriteCall> WritesTo(const std::string& path) const {
    std::vector<MemoryFileSystem::WriteCall> calls;
    for (const auto& call : fs.WriteLog()) {
      if (call.path == path) calls.push_back(call);
    }
    return calls;
  }

  MemoryFileSystem fs;
};

const std::vector<size_t> kSizes = {0,     1,        127,  128,      24000,
                                    24001, kMiB / 2, kMiB, kMiB + 1, 3 * kMiB + 5};

TEST_F(SmallFilesTest, EveryWayOfReadingAndWritingGivesTheEnginesBytes) {
  unsigned seed = 1;
  for (size_t size : kSizes) {
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    const std::string bytes = Random(size, seed++);
    fs.AddFile("IN.COM", bytes);
    const std::string listing = EngineListing(bytes);
    for (Reading reading : {Reading::AsItIs, Reading::Unknown, Reading::AheadAll}) {
      SCOPED_TRACE(static_cast<int>(reading));
      ToHex("IN.COM", "OUT.HEX", reading);
      ASSERT_TRUE(fs.Contents("OUT.HEX") == listing);
      ToBin("OUT.HEX", "OUT.BIN", reading);
      std::string padded = bytes;
      padded.resize(RoundUp(size), '\0');
      ASSERT_TRUE(fs.Contents("OUT.BIN") == padded);
    }
  }
}

TEST_F(SmallFilesTest, ListingsOfAPieceAndAPieceAndOneByte) {
  // A listing of half a MiB of bytes, its filler carried on to the size.
  const std::string bytes = Random(500000, 7);
  const std::string listing = EngineListing(bytes);
  ASSERT_LT(listing.size(), kMiB);
  for (size_t size : {kMiB, kMiB + 1}) {
    SCOPED_TRACE(size);
    std::string text = listing;
    text.resize(size, '\x1A');
    fs.AddFile("L.HEX", text);
    const std::string expected = EngineBinary(text);
    for (Reading reading : {Reading::AsItIs, Reading::Unknown, Reading::AheadAll}) {
      SCOPED_TRACE(static_cast<int>(reading));
      ToBin("L.HEX", "L.BIN", reading);
      ASSERT_TRUE(fs.Contents("L.BIN") == expected);
    }
  }
}

TEST_F(SmallFilesTest, AFileOfAtMostAPieceTakesNoThreadNoNewPieceAndOneWrite) {
  const std::string bytes = Random(18000, 3);
  fs.AddFile("IN.COM", bytes);
  ToHex("IN.COM", "WARM.HEX");  // the pool's pieces exist from here on
  const size_t buffers = PiecePool::Shared().buffers_made();
  const int works = KeptThread::works_started();
  for (int i = 0; i < 20; ++i) {
    const std::string out = "OUT" + std::to_string(i) + ".HEX";
    ToHex("IN.COM", out);
    ASSERT_EQ(WritesTo(out).size(), 1u);
    ToBin(out, "OUT" + std::to_string(i) + ".BIN");
  }
  EXPECT_EQ(PiecePool::Shared().buffers_made(), buffers);
  EXPECT_EQ(KeptThread::works_started(), works);
  // A listing of a MiB of input is more than a piece: written behind, in
  // pieces at aligned offsets, by a thread that is kept for the next file.
  fs.AddFile("BIG.COM", Random(kMiB, 4));
  ToHex("BIG.COM", "BIG.HEX");
  EXPECT_GT(KeptThread::works_started(), works);
  const int threads = KeptThread::threads_started();
  const size_t large_buffers = PiecePool::Shared().buffers_made();
  for (int i = 0; i < 3; ++i) ToHex("BIG.COM", "BIG.HEX");
  EXPECT_EQ(KeptThread::threads_started(), threads);
  EXPECT_EQ(PiecePool::Shared().buffers_made(), large_buffers);
  const auto calls = WritesTo("BIG.HEX");
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].offset, 0u);
  EXPECT_EQ(calls[0].size, kMiB);
}

TEST_F(SmallFilesTest, APooledPieceCarriesNothingOfAnEarlierFile) {
  for (bool scribble : {false, true}) {
    SCOPED_TRACE(scribble);
    PiecePool::Shared().SetScribble(scribble);
    // A long file fills every piece with its bytes; the short ones after it
    // must hold only their own.
    const std::string long_bytes = Random(3 * kMiB + 77, 11);
    fs.AddFile("LONG.COM", long_bytes);
    ToHex("LONG.COM", "LONG.HEX");
    ToBin("LONG.HEX", "LONG.BIN");
    for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{24001}, kMiB - 3}) {
      SCOPED_TRACE(size);
      const std::string bytes = Random(size, static_cast<unsigned>(size) + 99);
      fs.AddFile("SHORT.COM", bytes);
      ToHex("SHORT.COM", "SHORT.HEX");
      ASSERT_TRUE(fs.Contents("SHORT.HEX") == EngineListing(bytes));
      ToBin("SHORT.HEX", "SHORT.BIN");
      std::string padded = bytes;
      padded.resize(RoundUp(size), '\0');
      ASSERT_TRUE(fs.Contents("SHORT.BIN") == padded);
      ToHex("LONG.COM", "LONG.HEX");
    }
  }
  PiecePool::Shared().SetScribble(false);
}

TEST_F(SmallFilesTest, AFullDiskMidwayLeavesEveryOtherFileAsItShouldBe) {
  // A folder of files, small and large; the disk fills during one of them,
  // and has room again after it (as when its temporary file is removed).
  std::vector<std::string> inputs;
  for (size_t i = 0; i < 12; ++i) {
    const size_t size = i == 5 ? 2 * kMiB + 3 : i == 8 ? 600000 : 100 + i * 2500;
    inputs.push_back(Random(size, static_cast<unsigned>(40 + i)));
    fs.AddFile("F" + std::to_string(i) + ".COM", inputs.back());
  }
  for (size_t failing : {size_t{3}, size_t{5}, size_t{8}}) {
    SCOPED_TRACE(failing);
    for (size_t i = 0; i < inputs.size(); ++i) {
      const std::string in = "F" + std::to_string(i) + ".COM";
      const std::string out = "F" + std::to_string(i) + ".HEX";
      if (i == failing) {
        fs.SetFreeSpace(EngineListing(inputs[i]).size() / 2);
        try {
          ToHex(in, out);
          ADD_FAILURE() << "the conversion went through a full disk";
        } catch (const ProgramError& e) {
          EXPECT_EQ(e.code(), error_code::kDiskFull);
        }
        fs.SetFreeSpace(std::nullopt);
        continue;
      }
      ToHex(in, out);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (i == failing) continue;
      SCOPED_TRACE(i);
      ASSERT_TRUE(fs.Contents("F" + std::to_string(i) + ".HEX") == EngineListing(inputs[i]));
    }
  }
}

}  // namespace
}  // namespace vornake
