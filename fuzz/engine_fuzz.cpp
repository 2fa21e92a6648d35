// The two conversions over arbitrary bytes. Bytes to a listing and back give
// the bytes zero-filled to a whole block and one checksum. Listing bytes give
// the values, checksum and verdict that reading them line by line gives,
// whether the source hands them over whole, in pieces of changing sizes, or
// through mapped windows of the file, also with a window edge among them.
// A prefix of written lines puts a chunk seam among the fuzzed lines. What
// the typo finder says of line sums is the same on the fast road as line by
// line, and a listing written with sums agrees with them. A check of the
// listing cut into pieces, their written lines taken as runs, finds what one
// reading finds. A mapped file cut short while it is read fails as a changed
// input where the reading needs the pages cut away, and reads as before where
// it does not.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_error.h"
#include "convert/engine.h"
#include "convert/listing.h"
#include "convert/pieced_listing.h"
#include "convert/plain_lines.h"
#include "fuzz_check.h"
#include "host/input_changed.h"
#include "host/mapped_source.h"
#include "piece_source.h"

namespace vornake::fuzz {
namespace {

constexpr size_t kBlock = 128;

/// Sizes of the pieces a source or input hands out: they meet a written line
/// (66 bytes, 65 with one line-end character), the 255-character limit and
/// the CR LF pair at every offset.
constexpr std::array<size_t, 11> kPieces = {1, 66, 2, 65, 3, 67, 7, 254, 256, 4096, 131};

/// The bytes in pieces, then zeros to the end of the last block.
class MemoryRecordInput : public RecordInput {
 public:
  MemoryRecordInput(std::span<const uint8_t> data, size_t turn) : data_(data), turn_(turn) {}
  size_t Take(uint8_t* out, size_t max) override {
    const size_t filled = (data_.size() + kBlock - 1) / kBlock * kBlock;
    const size_t n = std::min({max, filled - pos_, kPieces[turn_++ % kPieces.size()]});
    for (size_t i = 0; i < n; ++i, ++pos_) out[i] = pos_ < data_.size() ? data_[pos_] : 0;
    return n;
  }

 private:
  std::span<const uint8_t> data_;
  size_t turn_;
  size_t pos_ = 0;
};

/// Takes writes, and offers room to build in of changing sizes (none at times).
class MemorySink : public ByteSink {
 public:
  void Write(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  std::span<uint8_t> Room(size_t size) override {
    static constexpr std::array<size_t, 7> kOffers = {0, 66, 1, 300, 65, 4096, 132};
    room_.resize(std::min(size, kOffers[turn_++ % kOffers.size()]));
    return room_;
  }
  void Commit(size_t n) override {
    Check(n <= room_.size(), "Commit past the room given");
    bytes_.insert(bytes_.end(), room_.begin(), room_.begin() + n);
  }
  std::vector<uint8_t> bytes_;

 private:
  std::vector<uint8_t> room_;
  size_t turn_ = 0;
};

class MemoryRecordOutput : public RecordOutput {
 public:
  void WriteOutputRecord(uint8_t first, uint8_t second) override {
    values.push_back(first);
    values.push_back(second);
  }
  void WriteRecords(const uint8_t* bytes, size_t count) override {
    values.insert(values.end(), bytes, bytes + count);
    if (count % 2 == 1) values.push_back(0);
  }
  std::vector<uint8_t> values;
};

/// Holds the observer's calls to the order the engine documents.
class ChunkObserver : public ConversionObserver {
 public:
  void ChunkReading() override {
    Check(!reading_, "ChunkReading twice without a chunk between");
    reading_ = true;
  }
  void ChunkWriting(size_t count) override {
    Check(reading_, "ChunkWriting without ChunkReading");
    Check(count <= kByteBufferSize, "a chunk larger than the buffer");
    Check(!last_seen_, "a chunk after a short one");
    if (count < kByteBufferSize) last_seen_ = true;
    reading_ = false;
    writing_ = count;
  }
  void ChunkWritten(size_t count) override {
    Check(writing_ == count, "ChunkWritten of another count than ChunkWriting");
    writing_.reset();
    chunks_.push_back(count);
  }
  void CommentLine(const ChecksumVerdict& verdict) override { verdicts_.push_back(verdict); }

  std::vector<size_t> chunks_;
  std::vector<ChecksumVerdict> verdicts_;

 private:
  bool reading_ = false;
  bool last_seen_ = false;
  std::optional<size_t> writing_;
};

bool Same(const ChecksumVerdict& a, const ChecksumVerdict& b) {
  return a.checksum_line == b.checksum_line && a.expected == b.expected && a.checksum == b.checksum;
}

/// What a reading of a listing gave.
struct Reading {
  std::vector<uint8_t> values;  ///< as written, odd counts padded
  int16_t checksum = 0;
  std::optional<ChecksumVerdict> last_verdict;
  bool any_checksum_line = false;
  std::vector<ChecksumVerdict> verdicts;
  std::optional<int16_t> failure;  ///< the error code, when it failed
  /// What the typo finder says of the line sums, and their findings.
  std::vector<std::string> sums_report;
  uint64_t sum_findings = 0;

  bool operator==(const Reading& other) const {
    auto same_verdicts = [](const auto& a, const auto& b) {
      return std::equal(a.begin(), a.end(), b.begin(), b.end(), Same);
    };
    return values == other.values && checksum == other.checksum &&
           last_verdict.has_value() == other.last_verdict.has_value() &&
           (!last_verdict || Same(*last_verdict, *other.last_verdict)) &&
           any_checksum_line == other.any_checksum_line &&
           same_verdicts(verdicts, other.verdicts) && failure == other.failure &&
           sums_report == other.sums_report && sum_findings == other.sum_findings;
  }
};

/// The lines of a report about line sums, not the checksum's.
std::vector<std::string> SumsReport(const ListingDiagnosis& diagnosis) {
  std::vector<std::string> lines;
  for (std::string& line : diagnosis.Report("T")) {
    if (line.find("bytes sum") == std::string::npos && line.find(" sum") != std::string::npos) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

Reading Convert(ByteSource& source) {
  Reading reading;
  MemoryRecordOutput output;
  ChunkObserver observer;
  ListingDiagnosis diagnosis;
  try {
    const ListingOutcome outcome = ConvertFromListing(source, output, observer, &diagnosis);
    reading.sums_report = SumsReport(diagnosis);
    reading.sum_findings = diagnosis.SumFindingCount();
    reading.checksum = outcome.checksum;
    reading.last_verdict = outcome.last_verdict;
    reading.any_checksum_line = outcome.any_checksum_line;
    size_t total = 0;
    for (size_t count : observer.chunks_) total += count;
    Check(output.values.size() == total + total % 2, "records written are not the chunks told");
  } catch (const ProgramError& e) {
    Check(e.code() == error_code::kOverflow, "a listing failed other than at a checksum value");
    reading.failure = e.code();
  }
  reading.values = std::move(output.values);
  reading.verdicts = std::move(observer.verdicts_);
  return reading;
}

/// The same listing read line by line, as a person would read its rules,
/// after written lines that gave `before`; the typo finder told of each line
/// on the general road.
Reading ReadByLines(std::span<const uint8_t> data, std::vector<uint8_t> before) {
  PieceSource source(data);
  HexListingReader reader(source);
  Reading reading;
  ListingDiagnosis diagnosis;
  const uint64_t lines_before = before.size() / 32;
  if (lines_before > 0) diagnosis.WrittenLines(before.data(), lines_before, 1);
  std::vector<uint8_t> values = std::move(before);
  reading.checksum = AddToChecksum(0, values.data(), values.size());
  while (!reader.AtListingEnd()) {
    const uint64_t number = lines_before + reader.NextLineNumber();
    const size_t offset = reader.NextColumnOffset();
    const Text line = reader.ReadListingLine();
    const LineKind kind = ClassifyLine(line);
    if (kind == LineKind::DataLine) {
      diagnosis.DataLine(line, number, offset);
      const size_t before = values.size();
      PairValues(line, values);
      reading.checksum =
          AddToChecksum(reading.checksum, values.data() + before, values.size() - before);
    } else if (kind == LineKind::CommentLine) {
      std::optional<int16_t> value;
      if (FailsOnlyWith(error_code::kOverflow, [&] { value = ChecksumLineValue(line); })) {
        // Only the chunks filled before the line were written.
        values.resize(values.size() / kByteBufferSize * kByteBufferSize);
        reading.values = std::move(values);
        reading.failure = error_code::kOverflow;
        reading.checksum = 0;
        reading.last_verdict.reset();
        reading.any_checksum_line = false;
        return reading;
      }
      diagnosis.CommentLine(line, number, value, reading.checksum);
      ChecksumVerdict verdict = reading.last_verdict.value_or(ChecksumVerdict{});
      verdict.checksum_line = value.has_value();
      if (value) {
        verdict.expected = *value;
        reading.any_checksum_line = true;
      }
      verdict.checksum = reading.checksum;
      reading.last_verdict = verdict;
      reading.verdicts.push_back(verdict);
    }
  }
  if (values.size() % 2 == 1) values.push_back(0);
  reading.values = std::move(values);
  reading.sums_report = SumsReport(diagnosis);
  reading.sum_findings = diagnosis.SumFindingCount();
  return reading;
}

/// A mapped source whose file is cut to `cut` bytes at the first Peek once
/// `before` bytes are consumed. It shows at most kAhead bytes at a time, so
/// that the reader has touched no page past the consumed bytes and kAhead
/// more when the cut comes.
class ShrinkingSource : public ByteSource {
 public:
  static constexpr size_t kAhead = 4096;
  ShrinkingSource(MappedSource& source, int fd, uint64_t before, uint64_t cut)
      : source_(source), fd_(fd), before_(before), cut_(cut) {}
  std::span<const uint8_t> Peek() override {
    if (!cut_done_ && consumed_ >= before_) {
      Check(ftruncate(fd_, static_cast<off_t>(cut_)) == 0, "ftruncate");
      cut_done_ = true;
    }
    const std::span<const uint8_t> bytes = source_.Peek();
    return bytes.first(std::min(bytes.size(), kAhead));
  }
  void Consume(size_t n) override {
    consumed_ += n;
    source_.Consume(n);
  }

 private:
  MappedSource& source_;
  int fd_;
  uint64_t before_, cut_;
  uint64_t consumed_ = 0;
  bool cut_done_ = false;
};

/// A file that MappedSource maps, rewritten for each listing.
class MappedFile {
 public:
  MappedFile() : fd_(memfd_create("listing", MFD_CLOEXEC)) { Check(fd_ >= 0, "memfd_create"); }
  Reading Convert(std::span<const uint8_t> bytes) {
    Write(bytes);
    MappedSource source(fd_, bytes.size());
    Reading reading = fuzz::Convert(source);
    Check(reading.failure || source.done() == ConsumedUpToEnd(bytes),
          "the mapped source did not end where the listing ends");
    return reading;
  }

  /// Reads `bytes` with the file cut to `cut` bytes once `before` are read
  /// (before + 2 * kAhead <= cut): what reads the same as `expected` and
  /// what must fail.
  void ConvertShrinking(std::span<const uint8_t> bytes, uint64_t before, uint64_t cut,
                        const Reading& expected) {
    Write(bytes);
    const uint64_t end = ConsumedUpToEnd(bytes);
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    MappedSource mapped(fd_, bytes.size());
    ShrinkingSource source(mapped, fd_, before, cut);
    bool changed = false;
    Reading reading;
    try {
      reading = fuzz::Convert(source);
    } catch (const InputChanged&) {
      changed = true;
    }
    if (end <= cut) {
      Check(!changed && reading == expected, "a cut past the listing's end changed its reading");
    } else if (end > (cut + page - 1) / page * page) {
      Check(changed || reading.failure, "a reading of pages cut away did not fail as changed");
    }
  }

 private:
  void Write(std::span<const uint8_t> bytes) {
    Check(ftruncate(fd_, 0) == 0, "ftruncate");
    Check(pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
          "pwrite");
  }

  /// Where a reading stops: the end mark, or the physical end.
  static uint64_t ConsumedUpToEnd(std::span<const uint8_t> bytes) {
    const void* mark = std::memchr(bytes.data(), 0x1a, bytes.size());
    return mark ? static_cast<const uint8_t*>(mark) - bytes.data() : bytes.size();
  }
  int fd_;
};

/// The line ends a listing may be saved with; the writer's is the first.
constexpr std::array<std::string_view, 3> kLineEnds = {"\r\n", "\n", "\r"};

/// Lines as the writer makes them, of changing values, well over a window,
/// each ended by kLineEnds[end].
const std::string& WrittenLines(size_t end) {
  static const std::array<std::string, 3> texts = [] {
    std::array<std::string, 3> all;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t e = 0; e < all.size(); ++e) {
      std::string& lines = all[e];
      for (uint32_t n = 0; lines.size() < MappedSource::kWindow + 4096; ++n) {
        for (int i = 0; i < 64; ++i) lines += kDigits[(n * 7 + i * 13 + (n >> 4)) % 16];
        lines += kLineEnds[e];
      }
    }
    return all;
  }();
  return texts[end];
}

/// Characters of one of those lines.
size_t LineLength(size_t end) {
  return 64 + kLineEnds[end].size();
}

/// The values of WrittenLines (alike for every line end), read line by line.
const std::vector<uint8_t>& WrittenValues() {
  static const std::vector<uint8_t> values = [] {
    std::vector<uint8_t> all;
    const std::string& text = WrittenLines(0);
    for (size_t at = 0; at < text.size(); at += 66) PairValues(text.substr(at, 64), all);
    return all;
  }();
  return values;
}

/// `length` bytes of whole written lines and one comment line (2 to 67
/// bytes plus its line end).
std::string Prefix(size_t length, size_t end) {
  const size_t tail = 1 + kLineEnds[end].size();
  const size_t lines = length < tail ? 0 : (length - tail) / LineLength(end);
  std::string prefix = WrittenLines(end).substr(0, lines * LineLength(end));
  const size_t rest = length - prefix.size();
  if (rest >= tail) prefix += ";" + std::string(rest - tail, 'x') + std::string(kLineEnds[end]);
  return prefix;
}

/// A listing in memory, as the pieced reading of a check takes it.
class MemoryListing : public WholeListing {
 public:
  explicit MemoryListing(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::span<const uint8_t> bytes() const override { return bytes_; }

 private:
  std::span<const uint8_t> bytes_;
};

/// What a check of a listing gave, with what its diagnosis found.
struct Checked {
  std::optional<ListingOutcome> outcome;
  std::optional<uint64_t> overflow_line;
  std::vector<std::string> report;
  uint64_t findings = 0;
  bool swaps_matter = false;

  bool operator==(const Checked& other) const {
    const bool same_outcome =
        outcome.has_value() == other.outcome.has_value() &&
        (!outcome ||
         (outcome->checksum == other.outcome->checksum &&
          outcome->any_checksum_line == other.outcome->any_checksum_line &&
          outcome->last_verdict.has_value() == other.outcome->last_verdict.has_value() &&
          (!outcome->last_verdict || Same(*outcome->last_verdict, *other.outcome->last_verdict))));
    return same_outcome && overflow_line == other.overflow_line && report == other.report &&
           findings == other.findings && swaps_matter == other.swaps_matter;
  }
};

Checked CheckOf(ByteSource& source, PlainLinesAhead* ahead, ListingDiagnosis::Depth depth) {
  Checked checked;
  ListingDiagnosis diagnosis(depth);
  ConversionObserver quiet;
  try {
    checked.outcome = CheckListing(source, quiet, &diagnosis, ahead);
  } catch (const ChecksumOverflow& overflow) {
    checked.overflow_line = overflow.line;
  }
  checked.report = diagnosis.Report("F.HEX");
  checked.findings = diagnosis.FindingCount();
  checked.swaps_matter = diagnosis.SwapsMatter();
  return checked;
}

/// A check of the listing in pieces (cut every few bytes, moved on to line
/// ends), their written lines taken as runs, against one reading of it.
void CheckPieced(std::span<const uint8_t> bytes, uint8_t control) {
  static constexpr std::array<uint64_t, 6> kPieceSizes = {37, 66, 67, 130, 1000, 4096};
  const auto depth = control % 2 == 0 ? ListingDiagnosis::Depth::kFindingsOnly
                                      : ListingDiagnosis::Depth::kNotesWithoutSwaps;
  PieceSource whole(bytes);
  const Checked expected = CheckOf(whole, nullptr, depth);
  MemoryListing memory(bytes);
  // Read ahead by a thread for one input in eight, else as the reading goes.
  PiecedListing pieced(
      memory, PiecedListing::Cuts{kPieceSizes[control / 2 % kPieceSizes.size()], {}},
      control % 8 == 3 ? 1 : 0, depth == ListingDiagnosis::Depth::kNotesWithoutSwaps);
  Check(CheckOf(pieced, &pieced, depth) == expected,
        "a check in pieces finds other than one reading");
}

bool SamePlain(const PlainLines& a, const PlainLines& b) {
  const auto same_repeats = [&] {
    if (a.repeats.size() != b.repeats.size()) return false;
    for (size_t i = 0; i < a.repeats.size(); ++i) {
      if (a.repeats[i].index != b.repeats[i].index || a.repeats[i].sum != b.repeats[i].sum) {
        return false;
      }
    }
    return true;
  };
  return a.lines == b.lines && a.checksum == b.checksum && a.head == b.head && a.last == b.last &&
         same_repeats() && a.repeats_total == b.repeats_total && a.sums_lines == b.sums_lines &&
         a.lines_before_sums == b.lines_before_sums && a.first_sums == b.first_sums &&
         a.first_sums_count == b.first_sums_count && a.tail_lines == b.tail_lines &&
         a.tail == b.tail && a.checksum_before_tail == b.checksum_before_tail;
}

/// The lines of the bytes before a line end read at once, and through a
/// buffer of little more than the reader's look-ahead, as a thread reads a
/// piece larger than its buffer: alike.
void CheckFedInParts(std::span<const uint8_t> bytes, uint8_t control) {
  if (bytes.empty()) return;
  const std::optional<uint64_t> end =
      LineEndAfter(bytes, 1 + control * 7919u % bytes.size(), PiecedListing::kScan);
  if (!end || *end == 0) return;
  const size_t size = static_cast<size_t>(*end);
  const std::span<const uint8_t> piece = bytes.first(std::min(size + 1, bytes.size()));
  const bool compare = control & 16;
  const std::optional<PlainLines> whole = ReadPlainLines(piece, size, compare);
  const size_t buffer = PlainLinesReader::kLookAhead + 1 + control * 37u % 3000;
  PlainLinesReader reader(size, compare);
  std::vector<uint8_t> held(buffer);
  size_t from = 0, to = 0;
  bool fed = true;
  while (fed && to < piece.size()) {
    const size_t taken = static_cast<size_t>(reader.taken());
    std::memmove(held.data(), held.data() + (taken - from), to - taken);
    from = taken;
    const size_t more = std::min(buffer - (to - from), piece.size() - to);
    std::memcpy(held.data() + (to - from), piece.data() + to, more);
    to += more;
    fed = reader.Feed({held.data(), to - from}, to == piece.size());
  }
  const std::optional<PlainLines> parts = fed ? reader.Finish() : std::nullopt;
  Check(whole.has_value() == parts.has_value() && (!whole || SamePlain(*whole, *parts)),
        "the lines read through a buffer give other than read at once");
}

void CheckRoundTrip(std::span<const uint8_t> data, uint8_t control) {
  // Repeated so that some inputs fill a chunk or more.
  std::vector<uint8_t> bytes;
  for (int i = 0, times = 1 + control % 13; i < times; ++i) {
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  MemoryRecordInput input(bytes, control);
  MemorySink listing;
  ChunkObserver to_hex;
  const LineSums sums = control & 8 ? LineSums::With : LineSums::Without;
  const int16_t checksum = ConvertToListing(input, listing, to_hex, sums);

  std::vector<uint8_t> filled = bytes;
  filled.resize((bytes.size() + kBlock - 1) / kBlock * kBlock, 0);
  Check(checksum == AddToChecksum(0, filled.data(), filled.size()),
        "the listing's checksum is not the sum of the filled bytes");
  PieceSource source(listing.bytes_, kPieces, control);
  const Reading back = Convert(source);
  Check(!back.failure && back.values == filled, "a listing did not give its bytes back");
  Check(back.checksum == checksum, "the listing read back sums to another checksum");
  Check(back.any_checksum_line && back.last_verdict && back.last_verdict->checksum_line &&
            back.last_verdict->correct(),
        "a listing read back does not agree with its own checksum line");
  Check(back.sum_findings == 0 && back.sums_report.empty(),
        "a listing written with or without sums disagrees with its own sums");
}

void CheckListing(std::span<const uint8_t> data, uint8_t control) {
  // Values before the fuzzed lines such that a chunk seam falls 1 to 160
  // values into them, for two inputs in three: written lines, then a short
  // one, ended by CR LF, LF or CR, so that the fast road for each meets the
  // seams and the fuzzed bytes.
  const size_t end = control / 7 % kLineEnds.size();
  std::string text;
  std::string short_line;
  std::vector<uint8_t> before;
  if (control % 3 != 0) {
    const size_t lines = 745 + (control / 3) % 5;
    const size_t pairs = (control / 16) % 32;
    short_line = WrittenLines(end).substr(0, 2 * pairs) + std::string(kLineEnds[end]);
    text = WrittenLines(end).substr(0, lines * LineLength(end)) + short_line;
    // The values of the written lines, from those lines read once.
    before.assign(WrittenValues().begin(), WrittenValues().begin() + lines * 32);
  }
  text.append(data.begin(), data.end());
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());

  // Line by line from the short line on, so that the fuzzed bytes do not
  // stand at the start of a file where they do not (a byte-order mark).
  short_line.append(data.begin(), data.end());
  const Reading expected = ReadByLines(
      {reinterpret_cast<const uint8_t*>(short_line.data()), short_line.size()}, std::move(before));
  PieceSource whole(bytes);
  Check(Convert(whole) == expected, "the engine reads other than line by line (whole)");
  PieceSource pieces(bytes, kPieces, control);
  Check(Convert(pieces) == expected, "the engine reads other than line by line (in pieces)");
  static MappedFile mapped;
  Check(mapped.Convert(bytes) == expected, "the engine reads other than line by line (mapped)");
  CheckPieced(bytes, control);
  CheckFedInParts(bytes, control);

  // The file cut short somewhere while it is read, for one input in four.
  if (control % 4 == 2 && bytes.size() > 2 * ShrinkingSource::kAhead) {
    const uint64_t before = control * 331u % (bytes.size() - 2 * ShrinkingSource::kAhead);
    const uint64_t cut = before + 2 * ShrinkingSource::kAhead + control * 7919u % 16384;
    if (cut < bytes.size()) mapped.ConvertShrinking(bytes, before, cut, expected);
  }

  // A window edge `at` bytes into the fuzzed lines, for one input in four
  // (a window is large: each costs much more than the rest).
  if (control % 4 != 1) return;
  const size_t at = control % (data.size() + 1);
  std::string far = Prefix(MappedSource::kWindow - at, end);
  far.append(data.begin(), data.end());
  const std::span<const uint8_t> far_bytes(reinterpret_cast<const uint8_t*>(far.data()),
                                           far.size());
  PieceSource far_whole(far_bytes);
  Check(mapped.Convert(far_bytes) == Convert(far_whole),
        "a window edge changes what the engine reads");
}

}  // namespace
}  // namespace vornake::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornake::fuzz;
  const uint8_t control = size > 0 ? data[size - 1] : 0;
  std::span<const uint8_t> bytes(data, size);
  CheckRoundTrip(bytes, control);
  CheckListing(bytes, control);
  return 0;
}
