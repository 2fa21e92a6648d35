#pragma once

// What a typed listing's reader notices on the way: its findings (findings.h:
// characters that are no digits, blanks that shift the pairs, lines of the
// wrong length, checksum lines that are not read as such), and, where the
// checksum disagrees, the notes on what would explain it: one mistyped digit,
// two digits swapped, a line typed twice, one single edit of the one suspect
// line. It is told of every line as the engine reads it, once, and keeps a
// bounded record: memory does not grow with the listing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/escaped_name.h"
#include "convert/findings.h"
#include "convert/line_sum_check.h"
#include "convert/plain_lines.h"
#include "convert/swap_counts.h"

namespace vornake {

class ListingDiagnosis {
 public:
  /// What the diagnosis is for: the findings and the notes of check -v; the
  /// same without the swaps, for a first reading of a listing that can be read
  /// again should they matter (see SwapsMatter); or the findings alone (their
  /// count), which need not look at neighbouring lines or swaps.
  enum class Depth { kFindingsOnly, kNotesWithoutSwaps, kWithNotes };
  explicit ListingDiagnosis(Depth depth = Depth::kWithNotes);

  /// A data line as ReadListingLine gives it: line `number` of the file, with
  /// `offset` characters of that line before this piece of it.
  void DataLine(std::string_view text, uint64_t number, size_t offset);
  /// Lines of exactly 64 digits as the writer makes them, read many at a
  /// time: 32 values each, the first one line `first` of the file.
  void WrittenLines(const uint8_t* values, size_t lines, uint64_t first);
  /// A comment line; `value` that of a checksum line, `checksum` the
  /// Checksum of the bytes before it.
  void CommentLine(std::string_view text, uint64_t number, std::optional<int16_t> value,
                   int16_t checksum);
  /// A sums line as the writer makes it, its `count` values read.
  void WrittenSumsLine(const uint16_t* sums, size_t count, uint64_t number, int16_t checksum);
  /// Written lines read elsewhere (plain_lines.h), the first one line
  /// `first`: the same as WrittenLines of their values. Only where
  /// TakesPlainLines says so.
  void PlainRun(const PlainLines& run, uint64_t first, int16_t checksum);
  /// Whether what PlainLines keeps of written lines is all this diagnosis
  /// needs of them: not where the swaps are looked for, which need every
  /// line's values.
  bool TakesPlainLines() const { return !swaps_wanted_; }

  /// The findings, then the notes, each a text without its line end, every
  /// one beginning with `name` (as EscapedName gives it) and a colon: those
  /// of the lines so far, the last data line taken as the last of the file.
  /// Made for the findings alone, it gives no notes.
  std::vector<std::string> Report(std::string_view name) const;
  /// The findings of the lines so far, also those past the first
  /// kFindingsShown (notes do not count).
  uint64_t FindingCount() const;
  /// The findings of the line sums: a listing with any fails, as one whose
  /// checksum disagrees.
  uint64_t SumFindingCount() const { return findings_.SumFindingCount(); }
  /// The findings alone, kind by kind.
  const ListingFindings& Findings() const { return findings_; }
  /// After a reading without swaps: whether the notes would name swaps, so
  /// that the listing must be read again with them.
  bool SwapsMatter() const;

 private:
  using Entry = DiagnosisEntry;
  /// A line equal to the line before it, with its bytes summed.
  struct Repeat {
    Entry entry;
    int sum = 0;
  };
  /// Places where swapping two neighbouring digits changes the sum, by the
  /// steps of 15 the swap makes: the first few of each and how many in all.
  static constexpr size_t kSwapsShown = 8;
  struct SwapPlace {
    uint64_t order = 0, number = 0;
    size_t column = 0;           ///< of the first of the two digits
    char first = 0, second = 0;  ///< as they stand, in upper case
  };
  struct Swaps {
    std::array<std::array<SwapPlace, kSwapsShown>, 2 * kMostSwapSteps + 1> kept{};
    std::array<uint8_t, 2 * kMostSwapSteps + 1> size{};
    SwapCounts total{};
  };

  /// A run that holds sums lines.
  void SummedRun(const PlainLines& run, uint64_t first, int16_t checksum);
  /// The lines of a run equal to the line before each.
  void RunRepeats(const PlainLines& run, uint64_t first, uint64_t order);
  /// A data line of digits alone, an even number of them.
  void DigitsLine(std::string_view text, uint64_t number, size_t offset);
  /// Compares data lines with the line before each: `lines` lines of digits
  /// alone, `width` values each, the first given `order`; or a line with other
  /// characters by its text, the digits in upper case.
  void SameValues(const uint8_t* values, size_t width, uint64_t lines, uint64_t order,
                  uint64_t number);
  void SameText(std::string_view text, uint64_t order, uint64_t number);
  void AddRepeat(uint64_t order, uint64_t number, uint64_t before, int sum);
  /// The swaps of a line of digits alone, given as its values; and of a line
  /// without findings that holds blanks too.
  void SwapsOfValues(std::span<const uint8_t> values, uint64_t order, uint64_t number,
                     size_t offset);
  void SwapsOfText(std::string_view text, uint64_t order, uint64_t number, size_t offset);
  void AddSwap(int steps, const SwapPlace& place);
  /// At a comment line: the swaps of the lines before it are in front of it.
  void MergeSwaps();
  void SuspectEdits(std::vector<Entry>& notes, std::optional<size_t> usual) const;
  /// The places where a swap that makes `steps` mends the checksum, or how many.
  void SwapNotes(std::vector<Entry>& notes, int steps) const;
  /// The notes, in line order: those of the line sums, and where the
  /// checksum disagrees, what would explain it.
  std::vector<Entry> Notes(std::optional<size_t> usual) const;
  std::vector<Entry> ChecksumNotes(std::optional<size_t> usual) const;
  /// The lines equal to the line before; whether one of them explains the sum.
  bool RepeatNotes(std::vector<Entry>& notes) const;
  /// The difference of the sum and what explains it: a digit, a swap, an edit.
  void SumNotes(std::vector<Entry>& notes, std::optional<size_t> usual, bool doubled) const;

  /// Whether the sum's difference is one a swap makes, in a listing that
  /// reads cleanly: only then are swaps named.
  bool SwapsMayMend(std::optional<size_t> usual) const;

  bool notes_ = true;         ///< the notes are wanted
  bool swaps_wanted_ = true;  ///< and the swaps with them
  ListingFindings findings_;
  LineSumCheck line_sums_;
  CappedEntries<Repeat> repeated_;      ///< notes: lines equal to the line before
  Swaps swaps_;                         ///< in data lines before the last comment line
  Swaps later_swaps_;                   ///< in data lines after it
  int swap_room_ = 2 * kMostSwapSteps;  ///< changes with fewer places kept than are shown
  /// The data line before, to compare the next one with.
  struct Previous {
    bool digits_only = false;  ///< compared by `values`, else by `text`
    std::vector<uint8_t> values;
    std::string text;
    uint64_t number = 0;  ///< none before the first data line
  };
  Previous previous_;
  std::vector<uint8_t> scratch_values_;
  std::string scratch_text_;

  /// The first data line with findings of its characters: the suspect.
  struct Suspect {
    std::string text;
    uint64_t order = 0, number = 0;
    size_t offset = 0;
  };
  std::optional<Suspect> suspect_;

  /// Where a line stands: the lines given before it, and its number.
  struct LinePlace {
    uint64_t order = 0, number = 0;
  };
  /// The last checksum line: its value, and where it stands.
  struct ChecksumLine {
    int16_t value = 0;
    LinePlace place;
  };
  std::optional<ChecksumLine> last_checksum_;
  /// The last comment line: the one whose comparison is the verdict.
  struct Verdict {
    uint64_t order = 0;
    int16_t checksum = 0;
  };
  std::optional<Verdict> verdict_;
};

}  // namespace vornake
