#include "convert/engine.h"

#include <algorithm>
#include <memory>

#include "convert/listing.h"
#include "convert/listing_format.h"

namespace vornake {

namespace {

/// The values of the current chunk, filled from the start for each chunk.
/// Room for a full chunk and the rest of the line that filled it, never
/// cleared (every value is written before it is read), and taken once for
/// the thread: every conversion after the first uses the same room, so a file
/// allocates none (a second buffer alive at once gets room of its own).
class ByteBuffer {
 public:
  static constexpr size_t kRoom = kByteBufferSize + kLineValuesMax;
  ByteBuffer();
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  uint8_t* values() { return values_; }

 private:
  std::unique_ptr<uint8_t[]> own_;  ///< when the thread's room is in use
  uint8_t* values_;
};

struct ThreadRoom {
  std::unique_ptr<uint8_t[]> values;
  bool in_use = false;
};
thread_local ThreadRoom thread_room;

ByteBuffer::ByteBuffer() {
  if (thread_room.in_use) {
    own_.reset(new uint8_t[kRoom]);
    values_ = own_.get();
    return;
  }
  if (!thread_room.values) thread_room.values.reset(new uint8_t[kRoom]);
  thread_room.in_use = true;
  values_ = thread_room.values.get();
}

ByteBuffer::~ByteBuffer() {
  if (!own_) thread_room.in_use = false;
}

/// Fills the buffer with up to a chunk of input bytes (the zero fill of the
/// last block included) and returns how many it took; 0 once the input ended.
size_t TakeChunk(RecordInput& input, ByteBuffer& buffer) {
  size_t count = 0;
  while (count < kByteBufferSize) {
    const size_t taken = input.Take(buffer.values() + count, kByteBufferSize - count);
    if (taken == 0) break;
    count += taken;
  }
  return count;
}

}  // namespace

int16_t ConvertToListing(RecordInput& input, ByteSink& listing, ConversionObserver& observer) {
  HexListingWriter writer(listing);
  ByteBuffer buffer;
  int16_t checksum = 0;
  size_t count = 0;
  do {
    observer.ChunkReading();
    count = TakeChunk(input, buffer);
    checksum = AddToChecksum(checksum, buffer.values(), count);
    observer.ChunkWriting(count);
    writer.WriteChunk(buffer.values(), count);
    observer.ChunkWritten(count);
  } while (count == kByteBufferSize);
  writer.FinishListing(checksum);
  return checksum;
}

ListingOutcome ConvertFromListing(ByteSource& listing, RecordOutput* output,
                                  ConversionObserver& observer, ListingDiagnosis* diagnosis) {
  HexListingReader reader(listing);
  ListingOutcome outcome;
  ChecksumVerdict verdict;
  ByteBuffer buffer;
  // Room for a full chunk and the rest of the line that filled it; `count`
  // says how much of it holds values of the current chunk.
  uint8_t* const values = buffer.values();
  size_t count = 0;
  std::vector<uint8_t> line_values;
  line_values.reserve(kLineValuesMax);

  auto write_chunk = [&](size_t n) {
    observer.ChunkWriting(n);
    if (output != nullptr) output->WriteRecords(values, n);
    observer.ChunkWritten(n);
  };
  // After the values of a line (or of a run of lines) are in the buffer: a
  // chunk that is full is written, and what is left of the line starts the next.
  auto add_values = [&](size_t added) {
    outcome.checksum = AddToChecksum(outcome.checksum, values + count, added);
    count += added;
    if (count < kByteBufferSize) return;
    write_chunk(kByteBufferSize);
    count -= kByteBufferSize;
    std::copy_n(values + kByteBufferSize, count, values);
    observer.ChunkReading();
  };

  observer.ChunkReading();
  while (!reader.AtListingEnd()) {
    // Lines as the writer makes them are decoded many at a time, straight into
    // the buffer, as long as they fit whole into the current chunk; every other
    // line, and one that would cross a chunk seam, is read and cut line by line.
    if (const size_t room = (kByteBufferSize - count) / kLineValues; room > 0) {
      const uint64_t first = reader.NextLineNumber();
      if (const size_t lines = reader.ReadCanonicalLines(values + count, room); lines > 0) {
        if (diagnosis) diagnosis->WrittenLines(values + count, lines, first);
        add_values(lines * kLineValues);
        continue;
      }
    }
    const uint64_t number = reader.NextLineNumber();
    const size_t offset = reader.NextColumnOffset();
    const Text line = reader.ReadListingLine();
    switch (ClassifyLine(line)) {
      case LineKind::EmptyLine:
        break;
      case LineKind::CommentLine: {
        std::optional<int16_t> value;
        try {
          value = ChecksumLineValue(line);
        } catch (const ProgramError& error) {
          if (error.code() == error_code::kOverflow) throw ChecksumOverflow(number);
          throw;
        }
        if (diagnosis) diagnosis->CommentLine(line, number, value, outcome.checksum);
        verdict.checksum_line = value.has_value();
        if (value) {
          verdict.expected = *value;
          outcome.any_checksum_line = true;
        }
        verdict.checksum = outcome.checksum;
        outcome.last_verdict = verdict;
        observer.CommentLine(verdict);
        break;
      }
      case LineKind::DataLine:
        if (diagnosis) diagnosis->DataLine(line, number, offset);
        line_values.clear();
        PairValues(line, line_values);
        std::copy(line_values.begin(), line_values.end(), values + count);
        add_values(line_values.size());
        break;
    }
  }
  write_chunk(count);
  return outcome;
}

}  // namespace vornake
