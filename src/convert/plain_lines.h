#pragma once

// A piece of a listing cut at a line end and read on its own, on another
// thread, ahead of the reading of the whole: where the piece is nothing but
// lines as the writer makes them (64 digits of either case, ended by CR LF,
// LF or CR), the reading takes what it needs of them from here instead of
// reading them again. Anything else in a piece (a comment, a blank, a line of
// another length, a NUL, an end mark) leaves it to the reading of the whole.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "convert/findings.h"
#include "convert/listing_format.h"

namespace vornake {

/// What the reading of a listing needs of a run of written lines: how many
/// and their sum, the values of its first lines (a group of line sums keeps
/// those) and of its last, and for the notes the lines that repeat the line
/// before them (the first of the run is compared by the reading, which knows
/// the line before it).
struct PlainLines {
  uint64_t lines = 0;
  int16_t checksum = 0;  ///< of its bytes, from 0
  /// The values of the first lines (of as many as there are, up to
  /// kHeadLines), and of the last.
  static constexpr size_t kHeadLines = 64;
  std::array<uint8_t, kHeadLines * kLineValues> head{};
  std::array<uint8_t, kLineValues> last{};
  struct Repeat {
    uint64_t index = 0;  ///< of the line within the run, from 1
    int sum = 0;         ///< of its bytes
  };
  std::vector<Repeat> repeats;  ///< the first kFindingsShown
  uint64_t repeats_total = 0;
  /// Sums lines as the writer makes them among the lines: the first one's values and the data lines
  /// before it, whose group began before the run; every later group is of 8 lines that agree with
  /// their sums line. After the last one, its data lines (the values of the first kHeadLines) and
  /// the checksum of the bytes before them.
  uint64_t sums_lines = 0;
  uint64_t lines_before_sums = 0;
  std::array<uint16_t, kLinesPerSumsLine> first_sums{};
  size_t first_sums_count = 0;
  uint64_t tail_lines = 0;
  std::array<uint8_t, kHeadLines * kLineValues> tail{};
  int16_t checksum_before_tail = 0;
};

/// Whether a line of values counts as one typed twice when it equals the line
/// before it: one of a single value repeated (zeros, say) does not.
bool CountsAsRepeat(const uint8_t* line, const uint8_t* before, size_t width);

/// The first place after `from`, at most `scan` bytes on, where a line of
/// `bytes` ends for the reader whatever came before it: after an LF, or after
/// a CR that is followed by neither an LF nor a NUL (the reader takes those
/// with the CR); the end of the bytes too; the start for 0. Reads no byte
/// before `from`. None when there is no such place within reach.
std::optional<uint64_t> LineEndAfter(std::span<const uint8_t> bytes, uint64_t from, size_t scan);
/// The same, from `near`: the bytes of a listing of `size` bytes from `from`
/// on, as many as there are up to scan + 1.
std::optional<uint64_t> LineEndAfter(std::span<const uint8_t> near, uint64_t from, uint64_t size,
                                     size_t scan);

/// The lines of `size` bytes, when they are written lines alone, each ended
/// within them, read from bytes fed a part at a time: so a piece is read
/// through a small buffer, and never needs to lie whole in memory.
class PlainLinesReader {
 public:
  /// With `compare`, the repeats are looked for.
  PlainLinesReader(uint64_t size, bool compare);
  PlainLinesReader(const PlainLinesReader&) = delete;
  PlainLinesReader& operator=(const PlainLinesReader&) = delete;

  /// The bytes a step of the reading looks at from where it starts, at most.
  static constexpr size_t kLookAhead = 1024;

  /// Reads on: `bytes` are those from taken() on. Unless `last`, they are
  /// fewer than those left and the reading stops less than kLookAhead before
  /// their end; `last`, they are all those left and may hold one more, the
  /// byte that follows them in the listing (a CR at their end ends a line
  /// only when no LF follows it). False where they are not written lines.
  bool Feed(std::span<const uint8_t> bytes, bool last);
  /// Bytes read so far, each line whole.
  uint64_t taken() const { return taken_; }
  /// What the lines give, after the last Feed; none where they were not
  /// written lines alone.
  std::optional<PlainLines> Finish();

 private:
  void Take(const uint8_t* lines, size_t count);
  bool Flush();

  static constexpr size_t kBatch = 512;
  static constexpr size_t kCheckedLines = 64 * kLinesPerSumsLine;
  const uint64_t size_;
  const bool compare_;
  uint64_t taken_ = 0;
  bool failed_ = false;
  PlainLines plain_;
  uint64_t sum_ = 0;
  // After the first sums line, the groups that began within the bytes: each
  // decoded where it is checked, and checked and summed many at a time.
  bool in_groups_ = false;
  size_t checked_lines_ = 0;
  std::array<uint8_t, kCheckedLines * kLineValues> checked_;
  std::array<uint16_t, kCheckedLines> checked_sums_;
  std::array<uint8_t, kBatch * kLineValues> values_;
};

/// The lines of the first `size` bytes of `bytes`, read at once as
/// PlainLinesReader reads them; `bytes` may hold the byte that follows.
std::optional<PlainLines> ReadPlainLines(std::span<const uint8_t> bytes, size_t size, bool compare);

}  // namespace vornake
