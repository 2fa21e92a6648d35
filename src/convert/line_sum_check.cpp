#include "convert/line_sum_check.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "convert/line_sum.h"
#include "convert/listing.h"

namespace vornake {

namespace {

/// The edits of a line that are given one by one; more are counted.
constexpr size_t kEditsShown = 8;
/// Lines whose single edits are looked for: the first that disagree.
constexpr uint64_t kLinesMended = 10;
/// The notes kept: those of the lines mended, and of groups of another count.
constexpr size_t kNotesKept = 100;

std::string SumText(uint16_t sum) {
  std::string text(kSumDigits, '0');
  for (size_t i = 0; i < kSumDigits; ++i) text[i] = kHexDigits[(sum >> (12 - 4 * i)) & 15];
  return text;
}

bool AllDigits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return HexDigitValue(c) >= 0; });
}

uint16_t SumOfText(std::string_view text, std::vector<uint8_t>& scratch) {
  scratch.clear();
  PairValues(text, scratch);
  return LineSum(scratch);
}

char Upper(char c) {
  return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Plural(size_t n, const char* one, const char* more) {
  return std::to_string(n) + " " + (n == 1 ? one : more);
}

}  // namespace

std::optional<SumsLineValues> ReadSumsLine(std::string_view text) {
  const std::string_view keyword = text.substr(0, kSumsKeywordLength);
  if (keyword != kSumsKeyword && keyword != ";SUMS") return std::nullopt;
  if (text.size() > kSumsKeywordLength && !IsListingBlank(text[kSumsKeywordLength])) {
    return std::nullopt;  // another word that begins so, such as ";summary"
  }
  SumsLineValues line;
  size_t i = kSumsKeywordLength;
  while (i < text.size()) {
    if (IsListingBlank(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsListingBlank(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    SumsLineValues::Value value;
    value.column = i + 1;
    if (word.size() == kSumDigits && AllDigits(word)) {
      uint16_t sum = 0;
      for (char c : word) sum = static_cast<uint16_t>(sum << 4 | HexDigitValue(c));
      value.sum = sum;
    } else {
      value.word = word;
    }
    line.values.push_back(std::move(value));
    i = end;
  }
  return line;
}

void LineSumCheck::WrittenLines(const uint8_t* values, size_t lines, uint64_t number,
                                uint64_t order) {
  // Past the kept lines a group is only counted: a listing without sums
  // lines costs a count a run of lines.
  const size_t kept = group_ < kKept ? std::min<uint64_t>(lines, kKept - group_) : 0;
  for (size_t i = 0; i < kept; ++i) {
    Line& line = lines_[group_ + i];
    line.number = number + i;
    line.order = order + i;
    line.offset = 0;
    line.written = true;
    line.clean = true;
  }
  if (kept > 0) std::memcpy(values_.data() + group_ * kLineValues, values, kept * kLineValues);
  group_ += lines;
}

void LineSumCheck::DataLine(std::string_view text, uint64_t number, size_t offset, uint64_t order) {
  if (group_ < kKept) {
    Line& line = lines_[group_];
    line.number = number;
    line.order = order;
    line.offset = offset;
    line.written = false;
    line.clean = text.size() % 2 == 0 && AllDigits(text);
    std::vector<uint8_t> values;
    line.sum = SumOfText(text, values);
    if (notes_) line.text.assign(text);
  }
  ++group_;
}

std::string LineSumCheck::TextOf(size_t k) const {
  const Line& line = lines_[k];
  if (!line.written) return line.text;
  std::string text;
  for (size_t i = 0; i < kLineValues; ++i) {
    const uint8_t v = values_[k * kLineValues + i];
    text += static_cast<char>(kHexPairs[v][0]);
    text += static_cast<char>(kHexPairs[v][1]);
  }
  return text;
}

void LineSumCheck::Sums(uint64_t lines, std::array<uint16_t, kKept>& sums) const {
  const size_t kept = std::min<uint64_t>(lines, kKept);
  line_sum::FullLineSums(values_.data(), kept, sums.data());
  for (size_t k = 0; k < kept; ++k) {
    if (!lines_[k].written) sums[k] = lines_[k].sum;
  }
}

void LineSumCheck::WrittenSumsLine(const uint16_t* sums, size_t count, uint64_t number,
                                   uint64_t order, ListingFindings& findings) {
  // The usual group, of written lines whose sums all agree, costs their sums
  // and one comparison.
  if (group_ == count && count <= kLinesPerSumsLine &&
      std::all_of(lines_.begin(), lines_.begin() + count,
                  [](const Line& l) { return l.written; })) {
    uint16_t given[kLinesPerSumsLine];
    line_sum::FullLineSums(values_.data(), count, given);
    if (std::equal(given, given + count, sums)) {
      group_ = 0;
      return;
    }
  }
  std::array<std::optional<uint16_t>, kLinesPerSumsLine> expected;
  std::copy(sums, sums + count, expected.begin());
  Compare({expected.data(), count}, number, order, findings);
}

void LineSumCheck::SumsLine(const SumsLineValues& line, uint64_t number, uint64_t order,
                            ListingFindings& findings) {
  std::vector<std::optional<uint16_t>> expected;
  for (const SumsLineValues::Value& value : line.values) {
    expected.push_back(value.sum);
    if (value.sum) continue;
    findings.AddSumFinding(FindingKind::kNotASum, [&](int rank) {
      return DiagnosisEntry{order, value.column, rank,
                            EntryPlace(number, value.column) + " '" + value.word +
                                "' is not a line's sum: 4 hex digits"};
    });
  }
  Compare(expected, number, order, findings);
}

void LineSumCheck::Compare(std::span<const std::optional<uint16_t>> expected, uint64_t number,
                           uint64_t order, ListingFindings& findings) {
  const uint64_t lines = group_;
  group_ = 0;
  std::array<uint16_t, kKept> sums;
  if (lines != expected.size()) {
    findings.AddSumFinding(FindingKind::kSumsCount, [&](int rank) {
      return DiagnosisEntry{order, kWholeLine, rank,
                            EntryPlace(number) + " " + Plural(expected.size(), "sum", "sums") +
                                " for " + Plural(lines, "line", "lines") +
                                ": a line is missing or one too many"};
    });
    if (notes_ && lines <= kKept) {
      Sums(lines, sums);
      MissingOrExtra(expected, sums, static_cast<size_t>(lines), number, order);
    }
    return;
  }
  Sums(lines, sums);
  size_t disagreeing = 0, last = 0;
  for (size_t k = 0; k < lines; ++k) {
    if (!expected[k] || *expected[k] == sums[k]) continue;
    ++disagreeing;
    last = k;
    const Line& line = lines_[k];
    findings.AddSumFinding(FindingKind::kLineSum, [&](int rank) {
      return DiagnosisEntry{line.order, kWholeLine, rank,
                            EntryPlace(line.number) + " the line's sum is " +
                                SumText(*expected[k]) + "; its digits give " + SumText(sums[k])};
    });
  }
  if (!notes_ || disagreeing == 0) return;
  size_t unmended = 0;
  for (size_t k = 0; k < lines; ++k) {
    if (!expected[k] || *expected[k] == sums[k] || lines_mended_ >= kLinesMended) continue;
    ++lines_mended_;
    const size_t edits = MendingNotes(k, *expected[k]);
    if (edits == 1) mended_once_.push_back(lines_[k].order);
    if (edits == 0) ++unmended;
  }
  // One value that disagrees, of a line that reads cleanly and that no one
  // edit mends: the slip is more likely in the sums line.
  if (disagreeing == 1 && unmended == 1 && lines_[last].clean) {
    Note(order, kWholeLine, EntryPlace(number) + " note: the sums line may be mistyped");
  }
}

void LineSumCheck::MissingOrExtra(std::span<const std::optional<uint16_t>> expected,
                                  const std::array<uint16_t, kKept>& sums, size_t lines,
                                  uint64_t sums_number, uint64_t sums_order) {
  auto agree = [&](size_t line, size_t value) {
    return !expected[value] || *expected[value] == sums[line];
  };
  if (lines == expected.size() + 1) {
    // A line too many: the one that, taken out, leaves every sum agreeing.
    // Of a line typed twice, the second is named.
    for (size_t out = 0; out < lines; ++out) {
      bool all = true;
      for (size_t k = 0, v = 0; all && k < lines; ++k) {
        if (k != out) all = agree(k, v++);
      }
      const bool same_next = out + 1 < lines && sums[out + 1] == sums[out];
      if (!all || same_next) continue;
      Note(lines_[out].order, kWholeLine,
           EntryPlace(lines_[out].number) +
               " note: without this line every sum of its group agrees");
    }
  } else if (lines + 1 == expected.size()) {
    // A line missing: the place where one put back would take the sum left over.
    for (size_t back = 0; back < expected.size(); ++back) {
      bool all = true;
      for (size_t v = 0, k = 0; all && v < expected.size(); ++v) {
        if (v != back) all = agree(k++, v);
      }
      const bool same_next = back + 1 < expected.size() && expected[back + 1] == expected[back];
      if (!all || same_next) continue;
      const bool at_end = back == lines;
      const uint64_t order = at_end ? sums_order : lines_[back].order;
      const uint64_t number = at_end ? sums_number : lines_[back].number;
      std::string text = EntryPlace(number) + " note: with a line put back before this one";
      if (expected[back]) text += " (its sum " + SumText(*expected[back]) + ")";
      Note(order, kWholeLine, text + " every sum of its group agrees");
    }
  }
}

size_t LineSumCheck::MendingNotes(size_t k, uint16_t expected) {
  const Line& line = lines_[k];
  const std::string text = TextOf(k);
  size_t digits = 0;
  for (char c : text) digits += IsListingBlank(c) ? 0 : 1;
  const bool odd = digits % 2 != 0;
  std::vector<DiagnosisEntry> edits;
  size_t found = 0;
  std::unordered_set<std::string> seen;
  std::vector<uint8_t> values;
  // Each edit is made in one copy of the line and undone after; the note's
  // text is made only for an edit that mends.
  std::string edited = text;
  auto attempt = [&](size_t column, auto&& message) {
    if (edited.size() % 2 != 0) return;
    values.resize(edited.size() / 2);
    uint8_t flags = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      const uint8_t high = kDigitValues[static_cast<uint8_t>(edited[2 * i])];
      const uint8_t low = kDigitValues[static_cast<uint8_t>(edited[2 * i + 1])];
      flags |= high | low;
      values[i] = static_cast<uint8_t>(high << 4 | (low & 15));
    }
    if ((flags & kNotADigit) || LineSum(values) != expected) return;
    std::string mended = edited;
    for (char& c : mended) c = Upper(c);
    if (!seen.insert(mended).second) return;  // the same line by an earlier edit
    ++found;
    if (edits.size() < kEditsShown) {
      edits.push_back(DiagnosisEntry{line.order, column, -1,
                                     EntryPlace(line.number, column) + " note: " + message()});
    }
  };
  for (size_t i = 0; i <= text.size(); ++i) {
    const size_t column = line.offset + i + 1;
    if (i < text.size()) {
      for (char digit : std::string_view(kHexDigits, 16)) {
        if (HexDigitValue(text[i]) == HexDigitValue(digit)) continue;
        edited[i] = digit;
        attempt(column, [&] {
          // A digit quoted in upper case, as a line read on the fast road
          // (kept as its values) can only show it.
          const char typed = HexDigitValue(text[i]) >= 0 ? Upper(text[i]) : text[i];
          return std::string("with '") + digit + "' for '" + QuotedCharacter(typed) +
                 "' the line's sum agrees";
        });
      }
      edited[i] = text[i];
      if (i + 1 < text.size() && HexDigitValue(text[i]) >= 0 && HexDigitValue(text[i + 1]) >= 0 &&
          HexDigitValue(text[i]) != HexDigitValue(text[i + 1])) {
        std::swap(edited[i], edited[i + 1]);
        attempt(column, [&] {
          const std::string typed{Upper(text[i]), Upper(text[i + 1])};
          return "with '" + std::string{typed[1], typed[0]} + "' for '" + typed +
                 "' the line's sum agrees";
        });
        std::swap(edited[i], edited[i + 1]);
      }
    }
    if (!odd) continue;
    edited.insert(i, 1, '0');
    for (char digit : std::string_view(kHexDigits, 16)) {
      edited[i] = digit;
      attempt(column, [&] {
        return std::string("with '") + digit + "' inserted here the line's sum agrees";
      });
    }
    edited.erase(i, 1);
    if (i < text.size()) {
      edited.erase(i, 1);
      attempt(column, [&] {
        return "without this '" + QuotedCharacter(text[i]) + "' the line's sum agrees";
      });
      edited.insert(i, 1, text[i]);
    }
  }
  for (DiagnosisEntry& entry : edits) Note(entry.order, entry.column, std::move(entry.text));
  if (found > edits.size()) {
    Note(line.order, kWholeLine,
         EntryPlace(line.number) + " note: " + std::to_string(found - edits.size()) +
             " more single edits of this line make its sum agree");
  }
  return found;
}

void LineSumCheck::Note(uint64_t order, size_t column, std::string text) {
  if (notes_kept_.size() >= kNotesKept) return;
  notes_kept_.push_back(DiagnosisEntry{order, column, -1, std::move(text)});
}

}  // namespace vornake
