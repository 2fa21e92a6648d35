#include "convert/diagnosis.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>

#include "convert/listing.h"
#include "convert/listing_format.h"

namespace vornake {

namespace {

/// Ranks of notes at the same place: the order in which they read best.
enum Rank {
  kReplace,
  kInsert,
  kDelete,
  kEdits,
  kSum,
  kRepeated,
  kSwap,
  kSwaps,
  kMistyped,
};

/// The bytes of a line of digits alone, summed.
int LineSum(std::string_view line) {
  std::vector<uint8_t> values;
  PairValues(line, values);
  int sum = 0;
  for (uint8_t v : values) sum += v;
  return sum;
}

// The remainder of a negative value is negative in C++, so the modulus is added and the remainder
// taken again: with a modulus of 2048, -5 gives 2043 and 5 stays 5.
int Modulo(int value) {
  return ((value % kChecksumModulus) + kChecksumModulus) % kChecksumModulus;
}

/// Whether two numbers' decimal forms are one edit apart: a digit replaced,
/// inserted or deleted, or two neighbouring digits swapped.
bool OneEditApart(const std::string& a, const std::string& b) {
  // Leaving here on equal strings also keeps the two loops below in bounds, as they stop only at a
  // differing character.
  if (a == b) return false;
  if (a.size() == b.size()) {
    // i ends at the first difference and j at the last. For 1234 and 1324 they are 1 and 2, and
    // the crossed digits match, so it is a swap; i equal to j is one replaced digit.
    size_t i = 0, j = a.size() - 1;
    while (a[i] == b[i]) ++i;
    while (a[j] == b[j]) --j;
    return i == j || (j == i + 1 && a[i] == b[j] && a[j] == b[i]);
  }
  const std::string& longer = a.size() > b.size() ? a : b;
  const std::string& shorter = a.size() > b.size() ? b : a;
  if (longer.size() != shorter.size() + 1) return false;
  // Skips the common start, then the longer number must match with one digit left out. For 124 and
  // 1234 i stops at 2, and "4" equals what follows the 3.
  size_t i = 0;
  while (i < shorter.size() && shorter[i] == longer[i]) ++i;
  return shorter.compare(i, std::string::npos, longer, i + 1, std::string::npos) == 0;
}

int ValuesSum(std::span<const uint8_t> values) {
  int sum = 0;
  for (uint8_t v : values) sum += v;
  return sum;
}

// True for a text like ABABAB, where each character equals the one at the same place in the first
// pair. Such a run of one byte is ordinary fill, so SameText does not take its repetition for a
// line typed twice.
bool OnePairRepeated(std::string_view text) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 2; i < text.size(); ++i) {
    if (text[i] != text[i % 2]) return false;
  }
  return true;
}

}  // namespace

ListingDiagnosis::ListingDiagnosis(Depth depth)
    : notes_(depth != Depth::kFindingsOnly),
      swaps_wanted_(depth == Depth::kWithNotes),
      line_sums_(notes_) {}

void ListingDiagnosis::DataLine(std::string_view text, uint64_t number, size_t offset) {
  line_sums_.DataLine(text, number, offset, findings_.Order());
  // Most lines hold an even number of digits and nothing else: they have no
  // findings of their own, and their values are read straight away.
  if (text.size() % 2 == 0 &&
      std::ranges::all_of(text, [](char c) { return HexDigitValue(c) >= 0; })) {
    return DigitsLine(text, number, offset);
  }
  const uint64_t order = findings_.Order();
  const auto [digits, findings] = findings_.CharacterLine(text, number, offset);
  if (findings && notes_ && !suspect_) suspect_ = Suspect{std::string(text), order, number, offset};
  findings_.DataLines(number, digits, findings, 1);
  if (!findings && swaps_wanted_) SwapsOfText(text, order, number, offset);

  // Compared with the line after it by its text, the digits in upper case;
  // a line typed twice is a note, so without notes nothing is compared.
  if (!notes_) return;
  scratch_text_.assign(text);
  for (char& c : scratch_text_) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  SameText(scratch_text_, order, number);
}

void ListingDiagnosis::DigitsLine(std::string_view text, uint64_t number, size_t offset) {
  const uint64_t order = findings_.Order();
  findings_.DataLines(number, text.size(), false, 1);
  if (!notes_) return;
  scratch_values_.resize(text.size() / 2);
  for (size_t i = 0; i < scratch_values_.size(); ++i) {
    scratch_values_[i] =
        static_cast<uint8_t>(HexDigitValue(text[2 * i]) << 4 | HexDigitValue(text[2 * i + 1]));
  }
  SameValues(scratch_values_.data(), scratch_values_.size(), 1, order, number);
  if (swaps_wanted_) SwapsOfValues(scratch_values_, order, number, offset);
}

void ListingDiagnosis::WrittenLines(const uint8_t* values, size_t lines, uint64_t first) {
  constexpr size_t kValues = kLineValues, kDigitCount = kLineDigits;
  if (lines == 0) return;
  line_sums_.WrittenLines(values, lines, first, findings_.Order());
  // Swaps are looked at one by one only while some change still lacks the
  // places it shows; after that they are only counted, many lines at a time.
  size_t scanned = 0;
  for (; swaps_wanted_ && scanned < lines && swap_room_ > 0; ++scanned) {
    SwapsOfValues({values + scanned * kValues, kValues}, findings_.Order() + scanned,
                  first + scanned, 0);
  }
  if (swaps_wanted_) CountSwaps(values + scanned * kValues, lines - scanned, later_swaps_.total);
  const uint64_t order = findings_.Order();
  findings_.DataLines(first, kDigitCount, false, lines);
  if (notes_) SameValues(values, kValues, lines, order, first);
}

void ListingDiagnosis::PlainRun(const PlainLines& run, uint64_t first, int16_t checksum) {
  if (run.lines == 0) return;
  if (run.sums_lines > 0) return SummedRun(run, first, checksum);
  // A group of line sums keeps the values of its first lines alone, which
  // the run holds.
  static_assert(PlainLines::kHeadLines >= LineSumCheck::kKeptLines);
  line_sums_.WrittenLines(run.head.data(), run.lines, first, findings_.Order());
  const uint64_t order = findings_.Order();
  findings_.DataLines(first, kLineDigits, false, run.lines);
  RunRepeats(run, first, order);
}

void ListingDiagnosis::RunRepeats(const PlainLines& run, uint64_t first, uint64_t order) {
  if (!notes_) return;
  // The place of data line i of the run among the run's lines: after the
  // sums lines before it (none before the first one's place, then one a
  // group of 8, then all of them).
  const auto place = [&](uint64_t i) {
    if (run.sums_lines == 0 || i < run.lines_before_sums) return i;
    return i + std::min(run.sums_lines, 1 + (i - run.lines_before_sums) / kLinesPerSumsLine);
  };
  // As SameValues: the first line against the line before the run, then the
  // repeats within it, in line order.
  if (previous_.digits_only && previous_.values.size() == kLineValues &&
      CountsAsRepeat(run.head.data(), previous_.values.data(), kLineValues)) {
    AddRepeat(order, first, previous_.number, ValuesSum({run.head.data(), kLineValues}));
  }
  for (const PlainLines::Repeat& repeat : run.repeats) {
    AddRepeat(order + place(repeat.index), first + place(repeat.index),
              first + place(repeat.index - 1), repeat.sum);
  }
  // Those the run did not keep: the first kFindingsShown of all are kept here
  // already by then.
  repeated_.total += run.repeats_total - run.repeats.size();
  previous_.digits_only = true;
  previous_.values.assign(run.last.begin(), run.last.end());
  previous_.number = first + place(run.lines - 1);
}

void ListingDiagnosis::SummedRun(const PlainLines& run, uint64_t first, int16_t checksum) {
  // Read as its lines one after another would be: the rest of a group begun
  // before the run, its sums line, the groups that agree, and the start of
  // the next group.
  const uint64_t order = findings_.Order();
  uint64_t number = first;
  if (run.lines_before_sums > 0) {
    line_sums_.WrittenLines(run.head.data(), run.lines_before_sums, number, findings_.Order());
    findings_.DataLines(number, kLineDigits, false, run.lines_before_sums);
    number += run.lines_before_sums;
  }
  line_sums_.WrittenSumsLine(run.first_sums.data(), run.first_sums_count, number, findings_.Order(),
                             findings_);
  findings_.WrittenSumsLine();
  ++number;
  const uint64_t groups = run.sums_lines - 1;
  findings_.GroupedDataLines(number, kLineDigits, groups, kLinesPerSumsLine);
  number += groups * (kLinesPerSumsLine + 1);
  verdict_ =
      Verdict{findings_.Order() - 1,
              static_cast<int16_t>((checksum + run.checksum_before_tail) % kChecksumModulus)};
  if (run.tail_lines > 0) {
    line_sums_.WrittenLines(run.tail.data(), run.tail_lines, number, findings_.Order());
    findings_.DataLines(number, kLineDigits, false, run.tail_lines);
  }
  RunRepeats(run, first, order);
}

void ListingDiagnosis::SameValues(const uint8_t* values, size_t width, uint64_t lines,
                                  uint64_t order, uint64_t number) {
  for (uint64_t k = 0; k < lines; ++k) {
    const uint8_t* line = values + k * width;
    const uint8_t* before = k > 0 ? line - width
                            : previous_.digits_only && previous_.values.size() == width
                                ? previous_.values.data()
                                : nullptr;
    if (before == nullptr || !CountsAsRepeat(line, before, width)) continue;
    AddRepeat(order + k, number + k, k > 0 ? number + k - 1 : previous_.number,
              ValuesSum({line, width}));
  }
  previous_.digits_only = true;
  previous_.values.assign(values + (lines - 1) * width, values + lines * width);
  previous_.number = number + lines - 1;
}

void ListingDiagnosis::SameText(std::string_view text, uint64_t order, uint64_t number) {
  // Number 0 means that no line came before. A line kept as values is not compared with one kept
  // as text, even if their digits match.
  if (previous_.number != 0 && !previous_.digits_only && text == previous_.text &&
      !OnePairRepeated(text)) {
    AddRepeat(order, number, previous_.number, LineSum(text));
  }
  previous_.digits_only = false;
  previous_.text.assign(text);
  previous_.number = number;
}

void ListingDiagnosis::AddRepeat(uint64_t order, uint64_t number, uint64_t before, int sum) {
  repeated_.Add([&] {
    return Repeat{
        Entry{order, kWholeLine, kRepeated,
              EntryPlace(number) + " note: the same digits as line " + std::to_string(before)},
        sum};
  });
}

void ListingDiagnosis::CommentLine(std::string_view text, uint64_t number,
                                   std::optional<int16_t> value, int16_t checksum) {
  const uint64_t order = findings_.Order();
  if (!value) {
    if (const std::optional<SumsLineValues> sums = ReadSumsLine(text)) {
      line_sums_.SumsLine(*sums, number, order, findings_);
    }
  }
  findings_.CommentLine(text, number, value, checksum);
  MergeSwaps();
  if (value) last_checksum_ = ChecksumLine{*value, {order, number}};
  verdict_ = Verdict{order, checksum};
}

void ListingDiagnosis::WrittenSumsLine(const uint16_t* sums, size_t count, uint64_t number,
                                       int16_t checksum) {
  const uint64_t order = findings_.Order();
  line_sums_.WrittenSumsLine(sums, count, number, order, findings_);
  findings_.WrittenSumsLine();
  MergeSwaps();
  verdict_ = Verdict{order, checksum};
}

void ListingDiagnosis::SwapsOfValues(std::span<const uint8_t> values, uint64_t order,
                                     uint64_t number, size_t offset) {
  if (values.empty()) return;
  // Two digits a byte give 2n - 1 neighbouring pairs. For 3C 5A, i = 1 pairs the C of the first
  // byte with the 5 of the second.
  for (size_t i = 0; i + 1 < 2 * values.size(); ++i) {
    const int steps = SwapSteps(values.data(), i);
    const uint8_t left = values[i / 2], right = values[(i + 1) / 2];
    const int first = i % 2 == 0 ? left >> 4 : left & 15;
    const int second = i % 2 == 0 ? left & 15 : right >> 4;
    AddSwap(steps, SwapPlace{order, number, offset + i + 1, kHexDigits[first], kHexDigits[second]});
  }
}

void ListingDiagnosis::SwapsOfText(std::string_view text, uint64_t order, uint64_t number,
                                   size_t offset) {
  // A digit counts 16 times as the first of a pair whose second is a digit
  // too, once otherwise (alone in its pair, or after a blank).
  auto weight = [&](size_t i) {
    return i % 2 == 0 && i + 1 < text.size() && !IsListingBlank(text[i + 1]) ? 16 : 1;
  };
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const int first = HexDigitValue(text[i]), second = HexDigitValue(text[i + 1]);
    if (first < 0 || second < 0) continue;
    const int steps = (weight(i) - weight(i + 1)) / 15 * (second - first);
    AddSwap(steps, SwapPlace{order, number, offset + i + 1, kHexDigits[first], kHexDigits[second]});
  }
}

// Steps run from -kMostSwapSteps to kMostSwapSteps and are shifted to index the tables from 0.
void ListingDiagnosis::AddSwap(int steps, const SwapPlace& place) {
  const size_t at = static_cast<size_t>(steps + kMostSwapSteps);
  ++later_swaps_.total[at];
  if (steps == 0) return;  // equal digits, or a swap the pairs do not feel
  uint8_t& kept = later_swaps_.size[at];
  // Places already merged and those still waiting share one limit, which is why MergeSwaps can
  // append without a check of its own.
  if (swaps_.size[at] + kept >= kSwapsShown) return;
  later_swaps_.kept[at][kept++] = place;
  // One step value fewer lacks places; when none is left, WrittenLines stops looking at swaps
  // singly.
  if (swaps_.size[at] + kept == kSwapsShown) --swap_room_;
}

void ListingDiagnosis::MergeSwaps() {
  if (!swaps_wanted_) return;
  for (size_t at = 0; at < swaps_.total.size(); ++at) {
    for (uint8_t i = 0; i < later_swaps_.size[at]; ++i) {
      swaps_.kept[at][swaps_.size[at]++] = later_swaps_.kept[at][i];
    }
    swaps_.total[at] += later_swaps_.total[at];
  }
  // The places past each size are never read: a comment line after every
  // few data lines (sums lines) clears only the counts.
  later_swaps_.size = {};
  later_swaps_.total = {};
}

void ListingDiagnosis::SuspectEdits(std::vector<Entry>& notes, std::optional<size_t> usual) const {
  const Suspect& suspect = *suspect_;
  const std::string& line = suspect.text;
  const bool exempt = findings_.FirstFoundExempt();
  const bool any_even = exempt || !usual || *usual % 2 != 0;
  const int rest = Modulo(verdict_->checksum - LineSum(line));

  std::vector<Entry> edits;
  std::unordered_set<std::string> seen;
  auto attempt = [&](std::string edited, size_t column, Rank rank, std::string message) {
    if (!std::ranges::all_of(edited, [](char c) { return HexDigitValue(c) >= 0; })) return;
    if (any_even ? edited.size() % 2 != 0 : edited.size() != *usual) return;
    if (Modulo(rest + LineSum(edited)) != last_checksum_->value) return;
    if (!seen.insert(edited).second) return;  // the same line by an earlier edit
    edits.push_back(Entry{suspect.order, column, rank,
                          EntryPlace(suspect.number, column) + " note: " + message});
  };
  for (size_t i = 0; i <= line.size(); ++i) {
    const size_t column = suspect.offset + i + 1;
    if (i < line.size()) {
      for (const char digit : std::string_view(kHexDigits, 16)) {
        if (HexDigitValue(line[i]) == HexDigitValue(digit)) continue;
        std::string edited = line;
        edited[i] = digit;
        attempt(std::move(edited), column, kReplace,
                std::string("with '") + digit + "' for '" + QuotedCharacter(line[i]) +
                    "' the checksum agrees");
      }
    }
    for (const char digit : std::string_view(kHexDigits, 16)) {
      std::string edited = line;
      edited.insert(i, 1, digit);
      attempt(std::move(edited), column, kInsert,
              std::string("with '") + digit + "' inserted here the checksum agrees");
    }
    if (i < line.size()) {
      std::string edited = line;
      edited.erase(i, 1);
      attempt(std::move(edited), column, kDelete,
              "without this '" + QuotedCharacter(line[i]) + "' the checksum agrees");
    }
  }
  constexpr size_t kEditsShown = 8;
  if (edits.size() <= kEditsShown) {
    notes.insert(notes.end(), edits.begin(), edits.end());
  } else {
    notes.push_back(Entry{suspect.order, kWholeLine, kEdits,
                          EntryPlace(suspect.number) + " note: " + std::to_string(edits.size()) +
                              " single edits of this line make the checksum agree"});
  }
}

void ListingDiagnosis::SwapNotes(std::vector<Entry>& notes, int steps) const {
  const size_t at = static_cast<size_t>(steps + kMostSwapSteps);
  const uint64_t total = swaps_.total[at];
  if (total > kSwapsShown) {
    notes.push_back(Entry{verdict_->order, kWholeLine, kSwaps,
                          " note: " + std::to_string(total) +
                              " swaps of two neighbouring digits make the checksum agree"});
    return;
  }
  for (uint8_t i = 0; i < swaps_.size[at]; ++i) {
    const SwapPlace& place = swaps_.kept[at][i];
    notes.push_back(Entry{place.order, kWholeLine, kSwap,
                          EntryPlace(place.number, place.column) + " note: with '" + place.second +
                              place.first + "' for '" + place.first + place.second +
                              "' the checksum agrees"});
  }
}

// Adds a note for each repeated line kept and returns whether taking one out would mend the sum.
// With bytes summing to 700 and a checksum of 600, a repeated line that sums to 100 does. Only
// lines before the verdict count, as later ones are not in its sum.
bool ListingDiagnosis::RepeatNotes(std::vector<Entry>& notes) const {
  const int sum = verdict_->checksum;
  const int16_t value = last_checksum_->value;
  const bool in_range = value >= 0 && value < kChecksumModulus;
  bool doubled = false;
  for (const Repeat& repeat : repeated_.kept) {
    notes.push_back(repeat.entry);
    // A line typed twice that, taken out, makes the checksum agree.
    if (in_range && repeat.entry.order < verdict_->order && Modulo(sum - repeat.sum) == value) {
      notes.back().text += "; without this line the checksum agrees";
      doubled = true;
    }
  }
  return doubled;
}

void ListingDiagnosis::SumNotes(std::vector<Entry>& notes, std::optional<size_t> usual,
                                bool doubled) const {
  int d = Modulo(verdict_->checksum - last_checksum_->value);
  if (d > kChecksumModulus / 2) d -= kChecksumModulus;
  const int size = d < 0 ? -d : d;
  std::string text = " note: the bytes sum to " + std::to_string(size) +
                     (d > 0 ? " more" : " less") + " than the checksum line says";
  const char* way = d > 0 ? "high" : "low";
  const uint64_t lines_of_other_length = findings_.CleanOtherLengthLines(usual);
  const int steps = -d / 15;
  const bool swapped = SwapsMayMend(usual) && swaps_.total[steps + kMostSwapSteps] > 0;
  if (doubled) {
    // The line typed twice explains it better than any one digit would.
  } else if (size % 16 == 0 && size / 16 >= 1 && size / 16 <= 15) {
    text += "; one first digit of a pair typed " + std::to_string(size / 16) + " too " + way +
            " would do that";
  } else if (size >= 1 && size <= 15) {
    text += "; one second digit of a pair typed " + std::to_string(size) + " too " + way +
            " would do that";
  }
  if (swapped && !doubled) text += "; two neighbouring digits swapped would do that";
  notes.push_back(Entry{verdict_->order, kWholeLine, kSum, text});
  if (swapped) SwapNotes(notes, steps);
  if (suspect_ && findings_.LinesWithFindings() == 1 && lines_of_other_length == 0 &&
      suspect_->order < verdict_->order) {
    SuspectEdits(notes, usual);
  }
}

bool ListingDiagnosis::SwapsMayMend(std::optional<size_t> usual) const {
  if (!last_checksum_ || !verdict_) return false;
  int d = Modulo(verdict_->checksum - last_checksum_->value);
  if (d > kChecksumModulus / 2) d -= kChecksumModulus;
  const int size = d < 0 ? -d : d;
  if (d % 15 != 0 || size / 15 < 1 || size / 15 > kMostSwapSteps) return false;
  // Swaps are looked for only where every line reads cleanly: a typo the
  // reader noticed already accounts for part of the difference.
  return findings_.LinesWithFindings() == 0 && findings_.OtherLengthLines(usual) == 0;
}

bool ListingDiagnosis::SwapsMatter() const {
  const bool incorrect = last_checksum_ && verdict_ && last_checksum_->value != verdict_->checksum;
  const bool in_range =
      last_checksum_ && last_checksum_->value >= 0 && last_checksum_->value < kChecksumModulus;
  return notes_ && incorrect && in_range && SwapsMayMend(findings_.UsualDigits());
}

std::vector<ListingDiagnosis::Entry> ListingDiagnosis::Notes(std::optional<size_t> usual) const {
  std::vector<Entry> notes = ChecksumNotes(usual);
  // A line that one single edit mends has that edit for its only note.
  const std::vector<uint64_t>& mended = line_sums_.MendedByOneEdit();
  std::erase_if(notes, [&](const Entry& entry) {
    return std::ranges::find(mended, entry.order) != mended.end();
  });
  notes.insert(notes.end(), line_sums_.Notes().begin(), line_sums_.Notes().end());
  std::stable_sort(notes.begin(), notes.end());
  return notes;
}

std::vector<ListingDiagnosis::Entry> ListingDiagnosis::ChecksumNotes(
    std::optional<size_t> usual) const {
  std::vector<Entry> notes;
  const bool incorrect = last_checksum_ && verdict_ && last_checksum_->value != verdict_->checksum;
  if (!incorrect) return notes;
  const bool doubled = RepeatNotes(notes);
  const ChecksumLine& checksum = *last_checksum_;
  if (checksum.value < 0 || checksum.value >= kChecksumModulus) {
    notes.push_back(
        Entry{checksum.place.order, kWholeLine, kSum,
              EntryPlace(checksum.place.number) + " note: a checksum lies between 0 and 2047"});
  } else {
    SumNotes(notes, usual, doubled);
  }
  const std::string sum = std::to_string(verdict_->checksum);
  if (OneEditApart(std::to_string(checksum.value), sum)) {
    notes.push_back(Entry{checksum.place.order, kWholeLine, kMistyped,
                          EntryPlace(checksum.place.number) +
                              " note: the checksum line may be mistyped: the bytes sum to " + sum});
  }
  std::stable_sort(notes.begin(), notes.end());
  return notes;
}

uint64_t ListingDiagnosis::FindingCount() const {
  return findings_.Count();
}

std::vector<std::string> ListingDiagnosis::Report(std::string_view name) const {
  const std::optional<size_t> usual = findings_.UsualDigits();
  const std::vector<Entry> findings = findings_.Shown();
  const uint64_t total = findings_.Count();
  const std::string prefix = EscapedName(name) + ":";
  std::vector<std::string> report;
  for (const Entry& entry : findings) report.push_back(prefix + entry.text);
  if (total > findings.size()) {
    report.push_back(prefix + " " + std::to_string(total - findings.size()) + " more findings");
  }
  const std::vector<Entry> notes = notes_ ? Notes(usual) : std::vector<Entry>{};
  for (const Entry& entry : notes) report.push_back(prefix + entry.text);
  if (!notes.empty() && repeated_.total > repeated_.kept.size()) {
    report.push_back(prefix + " " + std::to_string(repeated_.total - repeated_.kept.size()) +
                     " more notes");
  }
  return report;
}

}  // namespace vornake
