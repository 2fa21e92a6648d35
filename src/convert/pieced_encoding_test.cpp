#include "convert/pieced_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/program_error.h"
#include "convert/stream_fakes.h"

namespace vornake {
namespace {

using testing::BytesInput;
using testing::TextSink;

/// An input and an output in memory; a write or a read at a chosen offset
/// fails with a chosen code.
class MemoryFiles : public PiecedFiles {
 public:
  explicit MemoryFiles(std::string input) : input_(std::move(input)) {}
  void ReadAt(uint64_t offset, uint8_t* bytes, size_t size) override {
    ASSERT_LE(offset + size, input_.size());
    const std::lock_guard lock(mutex_);
    if (read_fault && offset == read_fault->first) throw ProgramError(read_fault->second);
    std::memcpy(bytes, input_.data() + offset, size);
  }
  void WriteAt(uint64_t offset, const uint8_t* bytes, size_t size) override {
    const std::lock_guard lock(mutex_);
    for (const auto& [at, code] : write_faults) {
      if (offset == at) throw ProgramError(code);
    }
    if (output.size() < offset + size) output.resize(offset + size, '\0');
    std::memcpy(output.data() + offset, bytes, size);
    written += size;
  }
  std::optional<std::pair<uint64_t, int16_t>> read_fault;
  std::vector<std::pair<uint64_t, int16_t>> write_faults;
  std::string output;
  size_t written = 0;

 private:
  const std::string input_;
  std::mutex mutex_;
};

/// The listing as the text output gets it in order, completed as closing it
/// completes it: the end mark, then filler to a whole block.
std::string InOrder(const std::string& bytes, LineSums sums, int16_t& checksum) {
  BytesInput input(bytes);
  TextSink sink;
  ConversionObserver quiet;
  checksum = ConvertToListing(input, sink, quiet, sums);
  std::string text = sink.text + '\x1a';
  text.resize((text.size() + kBlockSize - 1) / kBlockSize * kBlockSize, '\x1a');
  return text;
}

std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

/// Every event heard, and whether each came on the caller's thread.
class Heard : public ConversionObserver {
 public:
  void ChunkWritten(size_t count) override {
    Note();
    chunk_values += count;
  }
  void InputRead() override {
    Note();
    ++input_read;
    if (refuse) throw std::runtime_error("changed");
  }
  void Note() { other_thread = other_thread || std::this_thread::get_id() != caller; }
  const std::thread::id caller = std::this_thread::get_id();
  bool other_thread = false;
  size_t chunk_values = 0;
  int input_read = 0;
  bool refuse = false;
};

TEST(ConvertToListingPieced, MakesTheListingOfTheReadingInOrderAtEverySize) {
  // Sizes around a block, a sums group, a chunk and several chunks, on no
  // kept thread and on three, with and without sums lines.
  constexpr size_t kChunk = 2 * kPiecedChunkUnit;
  std::vector<size_t> sizes = {0, 1, 127, 128, 129, 255, 256, 257};
  for (const size_t chunks : {1, 2, 7}) {
    for (const size_t delta : {size_t{0}, size_t{1}, size_t{128}, size_t{255}, size_t{256}}) {
      sizes.push_back(chunks * kChunk + delta);
      sizes.push_back(chunks * kChunk - 1 - std::min(delta, kChunk - 1));
    }
  }
  for (const size_t size : sizes) {
    const std::string bytes = Bytes(size);
    for (const LineSums sums : {LineSums::Without, LineSums::With}) {
      int16_t checksum = 0;
      const std::string expected = InOrder(bytes, sums, checksum);
      for (const int threads : {0, 3}) {
        SCOPED_TRACE(std::to_string(size) + (sums == LineSums::With ? " sums " : " ") +
                     std::to_string(threads));
        MemoryFiles files(bytes);
        Heard heard;
        EXPECT_EQ(ConvertToListingPieced(files, size, heard, sums, threads, kChunk), checksum);
        EXPECT_TRUE(files.output == expected);
        EXPECT_EQ(files.written, expected.size()) << "a byte written twice";
        EXPECT_FALSE(heard.other_thread);
        EXPECT_EQ(heard.input_read, 1);
      }
    }
  }
}

TEST(ConvertToListingPieced, FullChunksOfTheUsualSizeMakeTheSameListing) {
  const size_t size = 5 * kPiecedChunk + 1000;
  const std::string bytes = Bytes(size);
  for (const LineSums sums : {LineSums::Without, LineSums::With}) {
    int16_t checksum = 0;
    const std::string expected = InOrder(bytes, sums, checksum);
    MemoryFiles files(bytes);
    Heard heard;
    EXPECT_EQ(ConvertToListingPieced(files, size, heard, sums, 2), checksum);
    EXPECT_TRUE(files.output == expected);
    EXPECT_LE(heard.chunk_values, (size + kBlockSize - 1) / kBlockSize * kBlockSize);
  }
}

TEST(ConvertToListingPieced, TheTailWaitsForTheInputReadAndNothingOfItFollowsARefusal) {
  const size_t size = 3 * kPiecedChunkUnit + 100;
  MemoryFiles files(Bytes(size));
  Heard heard;
  heard.refuse = true;
  EXPECT_THROW(ConvertToListingPieced(files, size, heard, LineSums::Without, 2, kPiecedChunkUnit),
               std::runtime_error);
  // The whole chunks are written, the last lines and the checksum line not.
  EXPECT_EQ(files.output.size(), 3 * kPiecedChunkUnit / kLineValues * kLineChars);
  EXPECT_EQ(files.output.find(";checksum"), std::string::npos);
}

TEST(ConvertToListingPieced, TheFirstChunkThatFailsIsReportedAndNoTailWritten) {
  constexpr size_t kChunk = kPiecedChunkUnit;
  constexpr size_t kListing = kChunk / kLineValues * kLineChars;
  const size_t size = 40 * kChunk + 7;
  struct Case {
    std::string what;
    std::optional<std::pair<uint64_t, int16_t>> read_fault;
    std::vector<std::pair<uint64_t, int16_t>> write_faults;
    int16_t code;
  };
  const std::vector<Case> cases = {
      {"a write", {}, {{5 * kListing, error_code::kDiskFull}}, error_code::kDiskFull},
      {"two writes", {}, {{9 * kListing, 70}, {3 * kListing, 71}}, 71},
      {"a read", {{12 * kChunk, error_code::kDiskMediaError}}, {}, error_code::kDiskMediaError},
      {"the last write", {}, {{40 * kListing, error_code::kDiskFull}}, error_code::kDiskFull},
  };
  for (const Case& c : cases) {
    for (const int threads : {0, 3}) {
      SCOPED_TRACE(c.what + " " + std::to_string(threads));
      MemoryFiles files(Bytes(size));
      files.read_fault = c.read_fault;
      files.write_faults = c.write_faults;
      Heard heard;
      try {
        ConvertToListingPieced(files, size, heard, LineSums::Without, threads, kChunk);
        ADD_FAILURE() << "no failure";
      } catch (const ProgramError& error) {
        EXPECT_EQ(error.code(), c.code);
      }
      EXPECT_EQ(files.output.find(";checksum"), std::string::npos);
    }
  }
}

TEST(ConvertToListingPieced, AChunkThatIsNoWholeSumsGroupIsRefused) {
  MemoryFiles files(Bytes(1000));
  ConversionObserver quiet;
  for (const size_t chunk : {size_t{0}, size_t{128}, kPiecedChunk + kPiecedChunkUnit}) {
    EXPECT_THROW(ConvertToListingPieced(files, 1000, quiet, LineSums::Without, 1, chunk),
                 std::logic_error);
  }
}

}  // namespace
}  // namespace vornake
