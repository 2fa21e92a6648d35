#include "convert/findings.h"

#include <algorithm>
#include <cctype>

#include "convert/listing.h"
#include "convert/listing_format.h"
#include "files/block_format.h"

namespace vornake {

namespace {

/// The rank of a kind's entries among those of the same place.
int RankOf(FindingKind kind) {
  return static_cast<int>(kind);
}

/// The digit that a character typed for one most likely stands for.
std::optional<char> LooksLike(char c) {
  switch (c) {
    case 'O':
    case 'o':
    case 'Q':
      return '0';
    case 'I':
    case 'i':
    case 'l':
    case '|':
      return '1';
    case 'Z':
    case 'z':
      return '2';
    case 'S':
    case 's':
      return '5';
    case 'G':
      return '6';
    case 'T':
      return '7';
    case 'g':
    case 'q':
      return '9';
    default:
      return std::nullopt;
  }
}

/// Whether `word` (in lower case) is at most two edits from "checksum":
/// letters left out, added, changed, or two neighbours swapped.
bool NearChecksum(std::string_view word) {
  constexpr std::string_view kWord = "checksum";
  constexpr size_t kMostEdits = 2;
  if (word.size() + kMostEdits < kWord.size() || word.size() > kWord.size() + kMostEdits) {
    return false;
  }
  // Edits between the first i letters of `word` and the first j of kWord,
  // three rows kept for the swaps.
  const size_t columns = kWord.size() + 1;
  std::vector<size_t> before(columns), last(columns), row(columns);
  for (size_t j = 0; j < columns; ++j) last[j] = j;
  for (size_t i = 1; i <= word.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j < columns; ++j) {
      const size_t changed = last[j - 1] + (word[i - 1] == kWord[j - 1] ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, changed});
      if (i > 1 && j > 1 && word[i - 1] == kWord[j - 2] && word[i - 2] == kWord[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(last);
    last.swap(row);
  }
  return last[kWord.size()] <= kMostEdits;
}

}  // namespace

std::string EntryPlace(uint64_t number) {
  return std::to_string(number) + ":";
}

std::string EntryPlace(uint64_t number, size_t column) {
  return std::to_string(number) + ":" + std::to_string(column) + ":";
}

std::string QuotedCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string(1, c);
  return std::string("\\x") + kHexDigits[byte >> 4] + kHexDigits[byte & 15];
}

ListingFindings::LineFindings ListingFindings::CharacterLine(std::string_view text, uint64_t number,
                                                             size_t offset) {
  const uint64_t order = order_;
  // Where the digits start and end, and the first blank between them.
  const size_t first = std::find_if_not(text.begin(), text.end(), IsListingBlank) - text.begin();
  size_t last = text.size();
  while (last > first && IsListingBlank(text[last - 1])) --last;  // one past the last non-blank
  size_t inner = text.size();
  for (size_t i = first; i < last; ++i) {
    if (IsListingBlank(text[i])) {
      inner = i;
      break;
    }
  }
  // A blank after the digits adds a byte when it makes a pair of its own.
  const bool trailing =
      last > first && last < text.size() && (text.size() + 1) / 2 > (last + 1) / 2;

  size_t digits = 0;
  bool findings = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t column = offset + i + 1;
    const char c = text[i];
    if (i == inner) {
      findings = true;
      Met(FindingKind::kBlankBetween).Add([&] {
        return DiagnosisEntry{
            order, column, RankOf(FindingKind::kBlankBetween),
            EntryPlace(number, column) +
                " a blank between digits: pairs are read two characters at a time, so "
                "every pair after it is shifted"};
      });
    } else if (i == last && trailing) {
      findings = true;
      Met(FindingKind::kBlankAfter).Add([&] {
        return DiagnosisEntry{order, column, RankOf(FindingKind::kBlankAfter),
                              EntryPlace(number, column) + " a blank after the digits adds a byte"};
      });
    }
    if (IsListingBlank(c)) continue;
    ++digits;
    if (HexDigitValue(c) >= 0) continue;
    findings = true;
    Met(FindingKind::kNotADigit).Add([&] {
      std::string message =
          EntryPlace(number, column) + " '" + QuotedCharacter(c) + "' is not a hex digit";
      if (const std::optional<char> digit = LooksLike(c)) {
        message += std::string("; did you mean '") + *digit + "'?";
      }
      return DiagnosisEntry{order, column, RankOf(FindingKind::kNotADigit), message};
    });
  }
  if (digits % 2 != 0) {
    findings = true;
    Met(FindingKind::kOddCount).Add([&] {
      return DiagnosisEntry{order, kWholeLine, RankOf(FindingKind::kOddCount),
                            EntryPlace(number) + " " + std::to_string(digits) +
                                " digits, an odd number: a digit is missing or one too many"};
    });
  }
  if (findings) {
    ++lines_with_findings_;
    if (!first_found_) first_found_ = FirstFound{order, false};
  }
  return LineFindings{digits, findings};
}

void ListingFindings::DataLines(uint64_t number, size_t digits, bool findings, uint64_t count) {
  const uint64_t order = order_;
  order_ += count;
  // The line before settles as not exempt, and so does every one of these
  // but the last, as another data line follows each.
  if (pending_) Settle(*pending_, pending_->exempt);
  if (count > 1) SettleLines(Pending{order, number, digits, findings, false}, count - 1);
  pending_ = Pending{order + count - 1, number + count - 1, digits, findings, false};
  lengths_.lines += count;
  lengths_.all[digits] += count;
  if (checksum_seen_ && !data_after_) data_after_ = LinePlace{order, number};
}

void ListingFindings::GroupedDataLines(uint64_t number, size_t digits, uint64_t groups,
                                       uint64_t per_group) {
  // Group by group while the places of lines of this count are still kept.
  for (; groups > 0 && lengths_.other[digits].kept < kFindingsShown; --groups) {
    DataLines(number, digits, false, per_group);
    WrittenSumsLine();
    number += per_group + 1;
  }
  if (groups == 0 || per_group == 0) return;
  // Then all at once: every line settles as not exempt but the last, which
  // stays pending (a sums line is no checksum line).
  const uint64_t lines = groups * per_group, span = groups * (per_group + 1);
  if (pending_) Settle(*pending_, pending_->exempt);
  lengths_.counted[digits] += lines - 1;
  lengths_.clean[digits] += lines - 1;
  if (digits % 2 == 0) lengths_.other[digits].total += lines - 1;
  lengths_.lines += lines;
  lengths_.all[digits] += lines;
  data_after_.reset();  // the last group's sums line, a comment line, follows its data
  pending_ = Pending{order_ + span - 2, number + span - 2, digits, false, false};
  order_ += span;
}

void ListingFindings::Settle(const Pending& line, bool exempt) {
  if (first_found_ && first_found_->order == line.order) first_found_->exempt = exempt;
  if (!exempt) SettleLines(line, 1);
}

void ListingFindings::SettleLines(const Pending& first, uint64_t count) {
  lengths_.counted[first.digits] += count;
  if (!first.findings) lengths_.clean[first.digits] += count;
  if (first.digits % 2 != 0) return;
  lengths_.other[first.digits].Add(first.order, first.number, count);
}

void ListingFindings::LineRuns::Add(uint64_t order, uint64_t number, uint64_t count) {
  total += count;
  const uint64_t taken = std::min<uint64_t>(count, kFindingsShown - kept);
  if (taken == 0) return;
  kept += taken;
  Run& last = more.empty() ? first : more.back();
  if (last.count > 0 && last.order + last.count == order && last.number + last.count == number) {
    last.count += taken;
  } else if (first.count == 0) {
    first = Run{order, number, taken};
  } else {
    more.push_back(Run{order, number, taken});
  }
}

template <typename Place>
void ListingFindings::LineRuns::ForEach(Place&& place) const {
  const auto each = [&](const Run& run) {
    for (uint64_t i = 0; i < run.count; ++i) place(run.order + i, run.number + i);
  };
  each(first);
  for (const Run& run : more) each(run);
}

void ListingFindings::CommentLine(std::string_view text, uint64_t number,
                                  std::optional<int16_t> value, int16_t checksum) {
  const uint64_t order = order_++;
  // A disagreeing checksum line that another one follows: the verdict does
  // not show it. The last one's disagreement is the verdict's own, or that
  // of data after it.
  if (value && disagreeing_pending_) {
    Met(FindingKind::kDisagrees).Add([&] { return std::move(*disagreeing_pending_); });
  }
  if (value) disagreeing_pending_.reset();
  if (!value) {
    // The verdict is given at every comment line: it covers the data before.
    data_after_.reset();
    size_t i = 1;
    while (i < text.size() && IsListingBlank(text[i])) ++i;
    size_t end = i;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    std::string word(text.substr(i, end - i));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "checksum") {
      Met(FindingKind::kNamesChecksum).Add([&] {
        return DiagnosisEntry{order, kWholeLine, RankOf(FindingKind::kNamesChecksum),
                              EntryPlace(number) +
                                  " a comment line that names a checksum but is not read as "
                                  "one: the line must begin with ;checksum or ;CHECKSUM"};
      });
    } else if (NearChecksum(word)) {
      Met(FindingKind::kNearChecksum).Add([&] {
        return DiagnosisEntry{order, kWholeLine, RankOf(FindingKind::kNearChecksum),
                              EntryPlace(number) + " '" + std::string(text.substr(0, end)) +
                                  "' is not read as a checksum line"};
      });
    }
  } else {
    LetterInChecksum(text, number, order);
    checksum_seen_ = true;
    if (pending_) pending_->exempt = true;  // the last data line before a checksum line
    data_after_.reset();
    if (*value != checksum) {
      disagreeing_pending_ =
          DiagnosisEntry{order, kWholeLine, RankOf(FindingKind::kDisagrees),
                         EntryPlace(number) + " this checksum line disagrees (listing " +
                             std::to_string(*value) + ", bytes " + std::to_string(checksum) + ")"};
    }
  }
}

void ListingFindings::LetterInChecksum(std::string_view text, uint64_t number, uint64_t order) {
  // The number's word: what follows the keyword up to a blank. A number of
  // another base (&H7FF) holds letters of its own.
  constexpr size_t kKeyword = 9;  // ";checksum"
  size_t from = kKeyword;
  while (from < text.size() && IsListingBlank(text[from])) ++from;
  size_t end = from;
  while (end < text.size() && !IsListingBlank(text[end])) ++end;
  const std::string_view word = text.substr(from, end - from);
  if (word.starts_with('&')) return;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '|') continue;
    const size_t column = from + i + 1;
    Met(FindingKind::kLetterInChecksum).Add([&] {
      std::string message =
          EntryPlace(number, column) + " '" + QuotedCharacter(c) + "' is not a digit";
      if (const std::optional<char> digit = LooksLike(c)) {
        message += std::string("; did you mean '") + *digit + "'?";
      }
      return DiagnosisEntry{order, column, RankOf(FindingKind::kLetterInChecksum), message};
    });
    return;
  }
}

std::optional<size_t> ListingFindings::UsualDigits() const {
  std::optional<size_t> usual;
  uint64_t most = 0;
  bool tie = false;
  for (size_t n = 0; n < lengths_.counted.size(); ++n) {
    if (lengths_.counted[n] > most) {
      most = lengths_.counted[n];
      usual = n;
      tie = false;
    } else if (lengths_.counted[n] == most && most > 0) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return usual;
}

uint64_t ListingFindings::OtherLengthLines(std::optional<size_t> usual) const {
  uint64_t lines = 0;
  for (size_t n = 0; usual && n < lengths_.other.size(); n += 2) {
    if (n != *usual) lines += lengths_.other[n].total;
  }
  return lines;
}

uint64_t ListingFindings::CleanOtherLengthLines(std::optional<size_t> usual) const {
  uint64_t lines = 0;
  for (size_t n = 0; usual && n < lengths_.other.size(); n += 2) {
    if (n != *usual) lines += lengths_.clean[n];
  }
  return lines;
}

bool ListingFindings::FirstFoundExempt() const {
  // The last data line of the file, still pending, is exempt too.
  return first_found_ &&
         (first_found_->exempt || (pending_ && pending_->order == first_found_->order));
}

bool ListingFindings::LastLineShort() const {
  // Every listing the writer makes ends on a full line: a short last line
  // after full ones is a slip, and an even one says pairs are missing. One
  // with findings of its own characters has been pointed at already.
  constexpr size_t kFull = kLineDigits;
  return pending_ && lengths_.lines > 1 && !pending_->findings && pending_->digits > 0 &&
         pending_->digits < kFull && pending_->digits % 2 == 0 &&
         lengths_.all[kFull] == lengths_.lines - 1;
}

bool ListingFindings::WholeBlocksMissed(size_t usual) const {
  const uint64_t bytes = lengths_.lines * (usual / 2);
  return usual % 2 == 0 && lengths_.all[usual] == lengths_.lines && bytes % kBlockSize != 0;
}

uint64_t ListingFindings::Found(FindingKind kind, std::vector<DiagnosisEntry>* shown) const {
  return Found(kind, UsualDigits(), shown);
}

uint64_t ListingFindings::Found(FindingKind kind, std::optional<size_t> usual,
                                std::vector<DiagnosisEntry>* shown) const {
  auto show = [&](auto make) {
    if (shown) shown->push_back(make());
  };
  switch (kind) {
    case FindingKind::kBlankBetween:
    case FindingKind::kBlankAfter:
    case FindingKind::kNotADigit:
    case FindingKind::kOddCount:
    case FindingKind::kNamesChecksum:
    case FindingKind::kNearChecksum:
    case FindingKind::kLetterInChecksum:
    case FindingKind::kDisagrees:
    case FindingKind::kLineSum:
    case FindingKind::kSumsCount:
    case FindingKind::kNotASum: {
      const CappedEntries<>& met = met_[static_cast<size_t>(kind)];
      if (shown) shown->insert(shown->end(), met.kept.begin(), met.kept.end());
      return met.total;
    }
    case FindingKind::kOtherLength:
      // The last data line, still pending, comes before no checksum line: it
      // is exempt from the length findings, and so adds none.
      if (!usual) return 0;
      for (size_t n = 0; shown && n < lengths_.other.size(); n += 2) {
        if (n == *usual) continue;
        lengths_.other[n].ForEach([&](uint64_t order, uint64_t number) {
          shown->push_back(DiagnosisEntry{order, kWholeLine, RankOf(kind),
                                          EntryPlace(number) + " " + std::to_string(n) +
                                              " digits where the other lines hold " +
                                              std::to_string(*usual)});
        });
      }
      return OtherLengthLines(usual);
    case FindingKind::kShortLast:
      if (!LastLineShort()) return 0;
      show([&] {
        constexpr size_t kFull = kLineDigits;
        const size_t pairs = (kFull - pending_->digits) / 2;
        return DiagnosisEntry{
            pending_->order, kWholeLine, RankOf(kind),
            EntryPlace(pending_->number) + " " + std::to_string(pending_->digits) +
                " digits where every other line holds " + std::to_string(kFull) + ": " +
                (pairs == 1 ? std::string("a pair is missing")
                            : std::to_string(pairs) + " pairs are missing")};
      });
      return 1;
    case FindingKind::kDataAfter:
      if (!data_after_) return 0;
      show([&] {
        return DiagnosisEntry{data_after_->order, kWholeLine, RankOf(kind),
                              EntryPlace(data_after_->number) +
                                  " data after the last checksum line: its bytes are not "
                                  "covered by the checksum"};
      });
      return 1;
    case FindingKind::kWholeBlocksMissed:
      if (!usual || !WholeBlocksMissed(*usual)) return 0;
      show([&] {
        std::string text(" ");
        text += std::to_string(lengths_.lines) + " data lines of " + std::to_string(*usual) +
                " digits give " + std::to_string(lengths_.lines * (*usual / 2)) +
                " bytes, not a whole number of 128-byte blocks: a line may be missing or typed "
                "twice";
        return DiagnosisEntry{kWholeListing, kWholeLine, RankOf(kind), std::move(text)};
      });
      return 1;
    case FindingKind::kNone:
      break;
  }
  return 0;
}

uint64_t ListingFindings::SumFindingCount() const {
  uint64_t total = 0;
  for (FindingKind kind : {FindingKind::kLineSum, FindingKind::kSumsCount, FindingKind::kNotASum}) {
    total += met_[static_cast<size_t>(kind)].total;
  }
  return total;
}

uint64_t ListingFindings::Count() const {
  const std::optional<size_t> usual = UsualDigits();
  uint64_t total = 0;
  for (size_t kind = 0; kind < kFindingKinds; ++kind) {
    total += Found(static_cast<FindingKind>(kind), usual, nullptr);
  }
  return total;
}

std::vector<DiagnosisEntry> ListingFindings::Shown() const {
  const std::optional<size_t> usual = UsualDigits();
  std::vector<DiagnosisEntry> shown;
  for (size_t kind = 0; kind < kFindingKinds; ++kind) {
    Found(static_cast<FindingKind>(kind), usual, &shown);
  }
  std::sort(shown.begin(), shown.end());
  if (shown.size() > kFindingsShown) shown.resize(kFindingsShown);
  return shown;
}

}  // namespace vornake
