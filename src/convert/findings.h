#pragma once

// What a typed listing's reader finds wrong with it on the way, apart from
// what might explain a disagreeing checksum (the notes, diagnosis.h). Every
// kind of finding is counted and shown by one function, so that the count a
// warning gives and the lines check -v gives come from the same place; a kind
// added to FindingKind without its case in ListingFindings::Found does not
// build.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vornake {

/// At most this many findings are given for a listing, in line order.
inline constexpr size_t kFindingsShown = 100;

/// A text to give, kept with where it stands in the listing.
struct DiagnosisEntry {
  uint64_t order = 0;  ///< lines given to the diagnosis before this one
  size_t column = 0;   ///< within the line; after every column for a whole line
  int rank = 0;        ///< among entries of the same place
  std::string text;    ///< after "NAME:"
  bool operator<(const DiagnosisEntry& other) const {
    return std::tie(order, column, rank) < std::tie(other.order, other.column, other.rank);
  }
};

/// The column of an entry about a whole line, and the order of one about the
/// whole listing: after every other.
inline constexpr size_t kWholeLine = std::numeric_limits<size_t>::max();
inline constexpr uint64_t kWholeListing = std::numeric_limits<uint64_t>::max();

/// The first entries of one kind, and how many there were in all.
template <typename T = DiagnosisEntry>
struct CappedEntries {
  std::vector<T> kept;
  uint64_t total = 0;
  template <typename Make>
  void Add(Make&& make) {
    ++total;
    if (kept.size() < kFindingsShown) kept.push_back(make());
  }
  /// `count` entries at once, the i-th made by make(i) while there is room.
  template <typename Make>
  void AddMany(uint64_t count, Make&& make) {
    for (uint64_t i = 0; i < count && kept.size() < kFindingsShown; ++i) kept.push_back(make(i));
    total += count;
  }
};

/// The place an entry names: "LINE:" or "LINE:COLUMN:".
std::string EntryPlace(uint64_t number);
std::string EntryPlace(uint64_t number, size_t column);
/// A character as an entry quotes it: printable ASCII as it is, else \xHH.
std::string QuotedCharacter(char c);
/// A blank of a listing's line: a space or a tab.
inline bool IsListingBlank(char c) {
  return c == ' ' || c == '\t';
}

/// The kinds of finding. Where two stand at one place, they are given in
/// this order.
enum class FindingKind : uint8_t {
  kBlankBetween,       ///< a blank between digits shifts the pairs after it
  kBlankAfter,         ///< a blank after the digits that makes a pair of its own
  kNotADigit,          ///< a character that is no hex digit
  kOddCount,           ///< a data line of an odd number of digits
  kOtherLength,        ///< a data line of another even length than the usual one
  kShortLast,          ///< a last data line short of the full lines before it
  kNamesChecksum,      ///< a comment line that names a checksum but is not read as one
  kNearChecksum,       ///< a comment line whose first word is a misspelt "checksum"
  kLetterInChecksum,   ///< a letter in a checksum line's number
  kDisagrees,          ///< a checksum line before the last one that disagrees
  kDataAfter,          ///< data after the last checksum line
  kLineSum,            ///< a data line whose bytes do not give its sum
  kSumsCount,          ///< a sums line with more or fewer values than its group has lines
  kNotASum,            ///< a word of a sums line that is not 4 hex digits
  kWholeBlocksMissed,  ///< the usual lines give no whole number of blocks
  kNone,               ///< no kind: it follows the last, so that every kind is counted
};
inline constexpr size_t kFindingKinds = static_cast<size_t>(FindingKind::kNone);

class ListingFindings {
 public:
  /// The findings of a data line with characters other than digits, or an
  /// odd number of them, as ReadListingLine gives it: line `number`, with
  /// `offset` characters of that line before this piece. Gives how many digits
  /// it holds and whether it has findings; DataLines counts it after.
  struct LineFindings {
    size_t digits = 0;
    bool findings = false;
  };
  LineFindings CharacterLine(std::string_view text, uint64_t number, size_t offset);
  /// `count` data lines alike of `digits` digits, the first of them line
  /// `number`: the one place where data lines are counted, one or many.
  void DataLines(uint64_t number, size_t digits, bool findings, uint64_t count);
  /// A comment line; `value` that of a checksum line, `checksum` the
  /// Checksum of the bytes before it.
  void CommentLine(std::string_view text, uint64_t number, std::optional<int16_t> value,
                   int16_t checksum);
  /// A sums line as the writer makes it: a comment line that can name no
  /// checksum, and has no findings here (line_sum_check.h has them).
  void WrittenSumsLine() {
    ++order_;
    data_after_.reset();  // a comment line: the verdict covers the data before it
  }
  /// `groups` groups of `per_group` data lines of `digits` digits alike,
  /// each followed by a sums line as the writer makes it, the first line
  /// number `number`: as many calls of DataLines and WrittenSumsLine, in
  /// a time that does not grow with the groups once their places are no
  /// longer kept.
  void GroupedDataLines(uint64_t number, size_t digits, uint64_t groups, uint64_t per_group);
  /// Data and comment lines so far: the order of the next one.
  uint64_t Order() const { return order_; }
  /// A finding of the line sums (line_sum_check.h), made by make(rank).
  template <typename Make>
  void AddSumFinding(FindingKind kind, Make&& make) {
    Met(kind).Add([&] { return make(static_cast<int>(kind)); });
  }
  /// The findings of the line sums: a listing with any fails.
  uint64_t SumFindingCount() const;

  /// The findings of one kind among the lines so far, the last data line
  /// taken as the last of the file: how many, and with `shown` the first
  /// kFindingsShown of them appended to it.
  uint64_t Found(FindingKind kind, std::vector<DiagnosisEntry>* shown) const;
  /// Every kind's findings: how many, and the first kFindingsShown in line order.
  uint64_t Count() const;
  std::vector<DiagnosisEntry> Shown() const;

  /// What the notes weigh. The digit count most lines that come before a
  /// data line hold, if one count leads.
  std::optional<size_t> UsualDigits() const;
  /// Data lines with findings of their characters.
  uint64_t LinesWithFindings() const { return lines_with_findings_; }
  /// Lines of another even length than `usual`: all, or those with no other findings.
  uint64_t OtherLengthLines(std::optional<size_t> usual) const;
  uint64_t CleanOtherLengthLines(std::optional<size_t> usual) const;
  /// Whether the first data line with findings of its characters is exempt
  /// from the length findings: a checksum line or the file's end follows it.
  bool FirstFoundExempt() const;

 private:
  /// A data line whose place among the checksum lines is not known yet.
  struct Pending {
    uint64_t order = 0, number = 0;
    size_t digits = 0;
    bool findings = false;  ///< it has findings of its own characters
    bool exempt = false;    ///< a checksum line came after it
  };
  void Settle(const Pending& line, bool exempt);
  /// `count` lines that are not exempt, alike from `first` on.
  void SettleLines(const Pending& first, uint64_t count);
  /// Whether lines of `usual` digits alone give bytes that fill no whole block.
  bool WholeBlocksMissed(size_t usual) const;
  /// Whether the last data line is shorter than the full lines before it.
  bool LastLineShort() const;
  /// A letter in the number of checksum line `number`.
  void LetterInChecksum(std::string_view text, uint64_t number, uint64_t order);
  uint64_t Found(FindingKind kind, std::optional<size_t> usual,
                 std::vector<DiagnosisEntry>* shown) const;
  CappedEntries<>& Met(FindingKind kind) { return met_[static_cast<size_t>(kind)]; }

  uint64_t order_ = 0;  ///< data and comment lines so far
  /// The kinds kept as they are met, by kind; the others are settled at the end.
  std::array<CappedEntries<>, kFindingKinds> met_;
  std::optional<DiagnosisEntry> disagreeing_pending_;  ///< until another checksum line comes
  /// The places of lines of one digit count, as runs of neighbouring lines
  /// (the next line given, the next line of the file): the first
  /// kFindingsShown of them, and how many there were in all. Which count is
  /// the usual one is known only at the end, so every line is kept so; the
  /// lines of a listing as the writer makes them are one run, held without
  /// an allocation, and the texts are made only for the lines shown.
  struct LineRuns {
    struct Run {
      uint64_t order = 0, number = 0, count = 0;
    };
    Run first;
    std::vector<Run> more;
    uint64_t kept = 0;  ///< lines in the runs
    uint64_t total = 0;
    void Add(uint64_t order, uint64_t number, uint64_t count);
    /// Calls place(order, number) for each kept line, in order.
    template <typename Place>
    void ForEach(Place&& place) const;
  };
  /// The data lines by their digit counts.
  struct Lengths {
    std::array<LineRuns, 256> other;      ///< non-exempt lines of each even digit count
    std::array<uint64_t, 256> counted{};  ///< non-exempt lines of each digit count
    std::array<uint64_t, 256> clean{};    ///< of those, lines with no other findings
    std::array<uint64_t, 256> all{};      ///< every data line
    uint64_t lines = 0;
  };
  Lengths lengths_;
  uint64_t lines_with_findings_ = 0;
  std::optional<Pending> pending_;
  struct LinePlace {
    uint64_t order = 0, number = 0;
  };
  bool checksum_seen_ = false;
  std::optional<LinePlace> data_after_;  ///< the first data line after the last checksum line
  /// The first data line with findings of its characters, and whether it is exempt.
  struct FirstFound {
    uint64_t order = 0;
    bool exempt = false;
  };
  std::optional<FirstFound> first_found_;
};

}  // namespace vornake
