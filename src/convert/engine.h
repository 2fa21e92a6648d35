#pragma once

// The two conversions over the file forms alone: a byte source in, a byte
// sink out, the Checksum kept. The caller hears of each chunk and each comment
// line through an observer and draws what it likes around them (the screen
// jobs their status fields and verdicts, the command line its progress); the
// engine knows nothing of a screen.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/program_error.h"
#include "convert/diagnosis.h"
#include "convert/listing.h"
#include "convert/plain_lines.h"
#include "files/file_slots.h"
#include "io/byte_stream.h"

namespace vornake {

/// Values a chunk holds: 750 listing lines, 12,000 output records.
inline constexpr size_t kByteBufferSize = 24000;

/// What a comment line of a listing compares: the checksum kept from the
/// listing's checksum lines (0 before the first) with the Checksum of the
/// bytes converted up to the line.
struct ChecksumVerdict {
  bool checksum_line = false;  ///< this line carried a checksum value
  int16_t expected = 0;
  int16_t checksum = 0;
  bool correct() const { return expected == checksum; }
};

/// Told of a conversion's steps as they happen; every step is optional.
class ConversionObserver {
 public:
  virtual ~ConversionObserver() = default;
  /// A chunk starts to be gathered from the input.
  virtual void ChunkReading() {}
  /// A chunk of `count` values is gathered and is about to be written.
  virtual void ChunkWriting(size_t count) { (void)count; }
  /// That chunk is in the output's hands (not necessarily on disk yet).
  virtual void ChunkWritten(size_t count) { (void)count; }
  /// A comment line was read (after its value, if any, was taken).
  virtual void CommentLine(const ChecksumVerdict& verdict) { (void)verdict; }
  /// Binary to hex: the input is read to its end and its checksum line is
  /// next; what this throws leaves the listing without it.
  virtual void InputRead() {}
};

/// Binary to hex: every chunk of the input (with the zero fill of its last
/// block) as digit lines, then the closing line end and the checksum line.
/// The end mark and filler come when the output is completed. Returns the
/// Checksum. A chunk that filled the buffer is followed by another pass,
/// which finds the input ended when the full chunk held its last byte.
/// With line sums, a sums line follows every 8 data lines and the last group.
int16_t ConvertToListing(RecordInput& input, ByteSink& listing, ConversionObserver& observer,
                         LineSums sums = LineSums::Without);

/// What reading a listing found.
struct ListingOutcome {
  int16_t checksum = 0;  ///< of every byte converted
  /// The comparison of the last comment line, none when there was none.
  std::optional<ChecksumVerdict> last_verdict;
  bool any_checksum_line = false;
};

/// Code 6, a checksum value out of range, at line `line` of the listing.
class ChecksumOverflow : public ProgramError {
 public:
  explicit ChecksumOverflow(uint64_t line) : ProgramError(error_code::kOverflow), line(line) {}
  uint64_t line;
};

/// Hex to binary: the values of every data line, two to a record, written a
/// chunk at a time. `diagnosis`, when given, is told of every data and
/// comment line. ChecksumOverflow at a checksum value out of range; the
/// values gathered for the current chunk are then not written.
ListingOutcome ConvertFromListing(ByteSource& listing, RecordOutput& output,
                                  ConversionObserver& observer,
                                  ListingDiagnosis* diagnosis = nullptr);

/// Written lines read ahead of a check, elsewhere (on other threads): where
/// the reading stands at a line start, it asks for a run of them that starts
/// there, and takes it instead of its bytes.
class PlainLinesAhead {
 public:
  virtual ~PlainLinesAhead() = default;
  /// The run that starts at the listing source's position, or null: the
  /// reading then goes on through the bytes.
  virtual const PlainLines* Here() = 0;
  /// Moves the source past that run.
  virtual void Skip() = 0;
};

/// A check: the listing read as ConvertFromListing reads it, its values only
/// counted into the Checksum; the observer hears of every chunk as if it had
/// been written. With `ahead` (the same object as the source, as a rule),
/// runs read ahead are taken where the diagnosis can take them: the outcome,
/// the diagnosis and any failure are those of the reading without them.
ListingOutcome CheckListing(ByteSource& listing, ConversionObserver& observer,
                            ListingDiagnosis* diagnosis = nullptr,
                            PlainLinesAhead* ahead = nullptr);

}  // namespace vornake
