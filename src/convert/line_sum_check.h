#pragma once

// A listing's data lines held against its sums lines. The k-th value of a
// sums line belongs to the k-th data line since the sums line before (or the
// listing's start): a group. What a group finds depends on its own lines and
// its sums line alone, so that a listing read in pieces can be checked piece
// by piece and its groups joined where the pieces meet. The lines of a group
// are kept until its sums line comes, up to the most a sums line can hold;
// after that they are only counted, so memory does not grow with a listing
// that has no sums lines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/findings.h"
#include "convert/listing_format.h"

namespace vornake {

/// The values of a sums line's text: none when the line is no sums line
/// (";sums" or ";SUMS", then nothing or a blank). Each value is read from
/// four hex digits of either case; any other word between the blanks is
/// kept as a value that cannot be read, with its column.
struct SumsLineValues {
  struct Value {
    std::optional<uint16_t> sum;
    size_t column = 0;
    std::string word;  ///< as typed, for a value that cannot be read
  };
  std::vector<Value> values;
};
std::optional<SumsLineValues> ReadSumsLine(std::string_view text);

class LineSumCheck {
 public:
  /// `notes`: the mending notes of check -v are wanted too.
  explicit LineSumCheck(bool notes) : notes_(notes) {}

  /// Lines of 64 digits as the writer makes them: 32 values each, the
  /// first one line `number` of the file and `order` among the lines given.
  void WrittenLines(const uint8_t* values, size_t lines, uint64_t number, uint64_t order);
  /// Any other data line as ReadListingLine gives it.
  void DataLine(std::string_view text, uint64_t number, size_t offset, uint64_t order);
  /// A sums line, read by ReadSumsLine or as the writer makes it (its
  /// values all read); its findings go to `findings`.
  void SumsLine(const SumsLineValues& line, uint64_t number, uint64_t order,
                ListingFindings& findings);
  void WrittenSumsLine(const uint16_t* sums, size_t count, uint64_t number, uint64_t order,
                       ListingFindings& findings);

  /// The most lines of a group whose values are kept: WrittenLines reads
  /// the values of no more than that many of its lines.
  static constexpr size_t kKeptLines = 64;

  /// The notes of the groups so far, in line order.
  const std::vector<DiagnosisEntry>& Notes() const { return notes_kept_; }
  /// The lines (by order) that one single edit mends: that is their only note.
  const std::vector<uint64_t>& MendedByOneEdit() const { return mended_once_; }

 private:
  /// The most lines a group keeps: more than a sums line of 255 characters
  /// can give values for.
  static constexpr size_t kKept = kKeptLines;
  struct Line {
    uint64_t number = 0, order = 0;
    size_t offset = 0;
    bool written = false;  ///< its values in values_, else its sum and text here
    bool clean = false;    ///< digits alone, an even number of them
    uint16_t sum = 0;
    std::string text;
  };
  /// The digits of kept line k as typed (made from its values for a written line).
  std::string TextOf(size_t k) const;
  /// The sums of the kept lines of a group of `lines`, those of written
  /// lines computed now.
  void Sums(uint64_t lines, std::array<uint16_t, kKept>& sums) const;
  void Compare(std::span<const std::optional<uint16_t>> expected, uint64_t number, uint64_t order,
               ListingFindings& findings);
  /// For a group of one line too many or too few: where taking one out or
  /// putting one back makes every sum agree.
  void MissingOrExtra(std::span<const std::optional<uint16_t>> expected,
                      const std::array<uint16_t, kKept>& sums, size_t lines, uint64_t sums_number,
                      uint64_t sums_order);
  /// The single edits of kept line k that give it `expected`; how many.
  size_t MendingNotes(size_t k, uint16_t expected);
  void Note(uint64_t order, size_t column, std::string text);

  bool notes_;
  std::array<Line, kKept> lines_;
  std::array<uint8_t, kKept * kLineValues> values_;
  uint64_t group_ = 0;  ///< lines of the group so far, also past those kept
  std::vector<DiagnosisEntry> notes_kept_;
  std::vector<uint64_t> mended_once_;
  uint64_t lines_mended_ = 0;  ///< lines whose edits were looked for
};

}  // namespace vornake
