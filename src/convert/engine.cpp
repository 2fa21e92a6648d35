#include "convert/engine.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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

/// Fills `values` with up to `chunk` input bytes (the zero fill of the last
/// block included) and returns how many it took; 0 once the input ended.
size_t TakeChunk(RecordInput& input, uint8_t* values, size_t chunk) {
  size_t count = 0;
  while (count < chunk) {
    const size_t taken = input.Take(values + count, chunk - count);
    if (taken == 0) break;
    count += taken;
  }
  return count;
}

/// One reading of a listing, line by line or many written lines at a time,
/// into the values of the current chunk, which is written once full.
class ListingReading {
 public:
  ListingReading(ByteSource& listing, RecordOutput* output, ConversionObserver& observer,
                 ListingDiagnosis* diagnosis, PlainLinesAhead* ahead = nullptr)
      : reader_(listing),
        output_(output),
        observer_(observer),
        diagnosis_(diagnosis),
        ahead_(output == nullptr && (diagnosis == nullptr || diagnosis->TakesPlainLines())
                   ? ahead
                   : nullptr) {}

  ListingOutcome Run() {
    observer_.ChunkReading();
    while (!reader_.AtListingEnd()) {
      if (ahead_ && reader_.AtLineStart() && TakeRunAhead()) continue;
      if (!WrittenLines() && !WrittenSumsLine()) Line();
    }
    WriteChunk(count_);
    return outcome_;
  }

 private:
  /// Lines as the writer makes them (with any line end), decoded many at a
  /// time straight into the buffer as long as they fit whole into the current
  /// chunk; false when the next line is another, or would cross the seam.
  bool WrittenLines();
  /// A sums line as the writer makes it; false when the next line is another.
  bool WrittenSumsLine();
  /// After a comment line: its comparison, told to the observer.
  void Commented(std::optional<int16_t> value);
  /// A run of written lines read ahead that starts here, taken as its lines
  /// would be: false when there is none. The sums lines within it give the
  /// verdict of the last one, but are not told to the observer one by one:
  /// a run is read only for a check, whose observer draws its progress.
  bool TakeRunAhead();
  /// Any line, read and cut on its own.
  void Line();
  void CommentLine(std::string_view line, uint64_t number);
  void DataLine(std::string_view line, uint64_t number, size_t offset);
  /// After the values of a line (or of a run of lines) are in the buffer: a
  /// chunk that is full is written, and what is left of the line starts the next.
  void AddValues(size_t added);
  void WriteChunk(size_t n);

  HexListingReader reader_;
  RecordOutput* const output_;  ///< none in a check
  ConversionObserver& observer_;
  ListingDiagnosis* const diagnosis_;
  PlainLinesAhead* const ahead_;  ///< only for a check, and a diagnosis that can take them
  ByteBuffer buffer_;
  uint8_t* const values_ = buffer_.values();
  size_t count_ = 0;  ///< values of the current chunk in the buffer
  std::vector<uint8_t> line_values_;
  ListingOutcome outcome_;
  ChecksumVerdict verdict_;
};

bool ListingReading::WrittenLines() {
  const size_t room = (kByteBufferSize - count_) / kLineValues;
  if (room == 0) return false;
  const uint64_t first = reader_.NextLineNumber();
  const size_t lines = reader_.ReadWrittenLines(values_ + count_, room);
  if (lines == 0) return false;
  if (diagnosis_) diagnosis_->WrittenLines(values_ + count_, lines, first);
  AddValues(lines * kLineValues);
  return true;
}

bool ListingReading::TakeRunAhead() {
  const PlainLines* run = ahead_->Here();
  if (run == nullptr) return false;
  const uint64_t first = reader_.NextLineNumber();
  if (diagnosis_) diagnosis_->PlainRun(*run, first, outcome_.checksum);
  if (run->sums_lines > 0) {
    // The verdict of its last comment line, a sums line, as the lines would give it.
    verdict_.checksum_line = false;
    verdict_.checksum =
        static_cast<int16_t>((outcome_.checksum + run->checksum_before_tail) % kChecksumModulus);
    outcome_.last_verdict = verdict_;
  }
  outcome_.checksum = static_cast<int16_t>((outcome_.checksum + run->checksum) % kChecksumModulus);
  reader_.SkipLines(run->lines + run->sums_lines);
  const size_t values = static_cast<size_t>(run->lines * kLineValues);
  ahead_->Skip();
  // Heard as chunks of their own: a check writes nothing.
  observer_.ChunkWriting(values);
  observer_.ChunkWritten(values);
  observer_.ChunkReading();
  return true;
}

bool ListingReading::WrittenSumsLine() {
  uint16_t sums[kLinesPerSumsLine];
  const uint64_t number = reader_.NextLineNumber();
  const size_t count = reader_.ReadWrittenSumsLine(sums);
  if (count == 0) return false;
  if (diagnosis_) diagnosis_->WrittenSumsLine(sums, count, number, outcome_.checksum);
  Commented(std::nullopt);
  return true;
}

void ListingReading::Line() {
  const uint64_t number = reader_.NextLineNumber();
  const size_t offset = reader_.NextColumnOffset();
  const Text line = reader_.ReadListingLine();
  switch (ClassifyLine(line)) {
    case LineKind::EmptyLine:
      break;
    case LineKind::CommentLine:
      CommentLine(line, number);
      break;
    case LineKind::DataLine:
      DataLine(line, number, offset);
      break;
  }
}

void ListingReading::CommentLine(std::string_view line, uint64_t number) {
  std::optional<int16_t> value;
  try {
    value = ChecksumLineValue(line);
  } catch (const ProgramError& error) {
    if (error.code() == error_code::kOverflow) throw ChecksumOverflow(number);
    throw;
  }
  if (diagnosis_) diagnosis_->CommentLine(line, number, value, outcome_.checksum);
  Commented(value);
}

void ListingReading::Commented(std::optional<int16_t> value) {
  verdict_.checksum_line = value.has_value();
  if (value) {
    verdict_.expected = *value;
    outcome_.any_checksum_line = true;
  }
  verdict_.checksum = outcome_.checksum;
  outcome_.last_verdict = verdict_;
  observer_.CommentLine(verdict_);
}

void ListingReading::DataLine(std::string_view line, uint64_t number, size_t offset) {
  if (diagnosis_) diagnosis_->DataLine(line, number, offset);
  line_values_.clear();
  PairValues(line, line_values_);
  std::copy(line_values_.begin(), line_values_.end(), values_ + count_);
  AddValues(line_values_.size());
}

void ListingReading::AddValues(size_t added) {
  outcome_.checksum = AddToChecksum(outcome_.checksum, values_ + count_, added);
  count_ += added;
  if (count_ < kByteBufferSize) return;
  WriteChunk(kByteBufferSize);
  count_ -= kByteBufferSize;
  std::copy_n(values_ + kByteBufferSize, count_, values_);
  observer_.ChunkReading();
}

void ListingReading::WriteChunk(size_t n) {
  observer_.ChunkWriting(n);
  if (output_ != nullptr) output_->WriteRecords(values_, n);
  observer_.ChunkWritten(n);
}

}  // namespace

int16_t ConvertToListing(RecordInput& input, ByteSink& listing, ConversionObserver& observer,
                         LineSums sums) {
  HexListingWriter writer(listing, sums);
  ByteBuffer buffer;
  uint8_t* const values = buffer.values();
  int16_t checksum = 0;
  size_t count = 0;
  do {
    observer.ChunkReading();
    count = TakeChunk(input, values, kByteBufferSize);
    checksum = AddToChecksum(checksum, values, count);
    observer.ChunkWriting(count);
    writer.WriteChunk(values, count);
    observer.ChunkWritten(count);
  } while (count == kByteBufferSize);
  observer.InputRead();
  writer.FinishListing(checksum);
  return checksum;
}

ListingOutcome ConvertFromListing(ByteSource& listing, RecordOutput& output,
                                  ConversionObserver& observer, ListingDiagnosis* diagnosis) {
  return ListingReading(listing, &output, observer, diagnosis).Run();
}

ListingOutcome CheckListing(ByteSource& listing, ConversionObserver& observer,
                            ListingDiagnosis* diagnosis, PlainLinesAhead* ahead) {
  return ListingReading(listing, nullptr, observer, diagnosis, ahead).Run();
}

}  // namespace vornake
