/*
 * Gathers findings and notes about a hex listing while its lines are fed in order, and turns them
 * into report lines at the end. Data lines arrive through DataLine as text or WrittenLines as byte
 * values, comment and checksum lines through CommentLine, and both kinds advance the shared
 * counter order_, by which entries are later sorted. The newest data line waits in pending_,
 * because only the next line tells whether length rules apply to it. A comment line also fixes the
 * verdict, the byte sum so far, and moves the digit swaps seen since the last one into swaps_.
 * Report then works out the usual line length, lists findings, and adds notes that try to explain
 * a checksum that disagrees.
 */
#include "convert/diagnosis.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_set>

#include "convert/listing.h"
#include "convert/listing_format.h"

namespace vornake {

namespace {

// The largest column there is, so an entry about a whole line sorts after those that point at a
// column of the same line.
constexpr size_t kWholeLine = std::numeric_limits<size_t>::max();
// The largest order there is, so an entry about the whole listing sorts after those tied to a
// line.
constexpr uint64_t kWholeListing = std::numeric_limits<uint64_t>::max();

/// Ranks of entries at the same place: the order in which they read best.
enum Rank {
  kCharacter,
  kOddCount,
  kOtherCount,
  kComment,
  kDisagrees,
  kDataAfter,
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

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

/// A character as a finding quotes it: printable ASCII as it is, else \xHH.
std::string Shown(char c) {
  // Unsigned, because where char is signed a byte of 0x80 or more would be negative and index
  // outside the digit table. A tab, 0x09, comes out as \x09.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string(1, c);
  return std::string("\\x") + kHexDigits[byte >> 4] + kHexDigits[byte & 15];
}

/// The digit that a character typed for one most likely stands for.
std::optional<char> LooksLike(char c) {
  // Only characters that are not hex digits themselves are listed, and case matters: 'G' resembles
  // 6 while 'g' resembles 9.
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

// Report puts the name and a colon in front, so a text starting with this reads name:12: followed
// by the message.
std::string Place(uint64_t number) {
  return std::to_string(number) + ":";
}

std::string Place(uint64_t number, size_t column) {
  return std::to_string(number) + ":" + std::to_string(column) + ":";
}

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

// The text takes no part in the order, so entries with the same place and rank compare as equal;
// Notes relies on a stable sort to keep those in the order they were made.
bool ListingDiagnosis::Entry::operator<(const Entry& other) const {
  return std::tie(order, column, rank) < std::tie(other.order, other.column, other.rank);
}

// Counts each entry but calls make only while there is room, so once the cap is reached no message
// text is built and memory stays bounded however bad the listing is. The total still grows, for
// the count of what was left out.
template <typename T>
template <typename Make>
void ListingDiagnosis::Capped<T>::Add(Make&& make) {
  ++total;
  if (kept.size() < kFindingsShown) kept.push_back(make());
}

// The same for a run of entries, with make given the index within the run. The loop stops at the
// cap while the total takes the whole count, so a run of a million lines costs no more than the
// few that are kept.
template <typename T>
template <typename Make>
void ListingDiagnosis::Capped<T>::AddMany(uint64_t count, Make&& make) {
  for (uint64_t i = 0; i < count && kept.size() < kFindingsShown; ++i) kept.push_back(make(i));
  total += count;
}

// Swaps are gathered only at the full depth. SwapsMatter needs just the sums and line lengths, so
// it can be asked at a depth that has notes but no swaps.
ListingDiagnosis::ListingDiagnosis(Depth depth)
    : notes_(depth != Depth::kFindingsOnly), swaps_wanted_(depth == Depth::kWithNotes) {}

// Takes one data line; offset is the number of characters before text in its line and is added to
// reported columns. An empty text passes the test below and counts as a line of zero digits.
void ListingDiagnosis::DataLine(std::string_view text, uint64_t number, size_t offset) {
  // Most lines hold an even number of digits and nothing else: they have no
  // findings of their own, and their values are read straight away.
  if (text.size() % 2 == 0 &&
      std::ranges::all_of(text, [](char c) { return HexDigitValue(c) >= 0; })) {
    return DigitsLine(text, number, offset);
  }
  // Read before AddDataLines advances order_, so that the suspect, swaps and repeats are filed
  // under this line and not the next.
  const uint64_t order = order_;
  const auto [digits, findings] = CharacterFindings(text, order, number, offset);
  if (findings) {
    ++lines_with_findings_;
    // Only the first line with findings is kept whole, as SumNotes tries edits on it only when no
    // other line has any.
    if (!suspect_) suspect_ = Suspect{std::string(text), order, number, offset, false};
  }
  AddDataLines(number, digits, findings, 1);
  // A line that gets here without findings starts with a blank, like " AB", whose pairs are " A"
  // and "B". Its digits do not pair up from the first one, so the swaps must be weighed from the
  // text.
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
  const uint64_t order = order_;
  AddDataLines(number, text.size(), false, 1);
  if (!notes_) return;
  scratch_values_.resize(text.size() / 2);
  for (size_t i = 0; i < scratch_values_.size(); ++i) {
    // The first digit of a pair is the high half: '3' and 'C' give 0x3C.
    scratch_values_[i] =
        static_cast<uint8_t>(HexDigitValue(text[2 * i]) << 4 | HexDigitValue(text[2 * i + 1]));
  }
  SameValues(scratch_values_.data(), scratch_values_.size(), 1, order, number);
  if (swaps_wanted_) SwapsOfValues(scratch_values_, order, number, offset);
}

// Blanks take up places in pairs. "AB " makes (3+1)/2 = 2 bytes against (2+1)/2 = 1 without its
// blank, so the blank is a finding; "ABC " makes 2 either way, so only its odd digit count is.
ListingDiagnosis::LineFindings ListingDiagnosis::CharacterFindings(std::string_view text,
                                                                   uint64_t order, uint64_t number,
                                                                   size_t offset) {
  // Where the digits start and end, and the first blank between them.
  const size_t first = std::find_if_not(text.begin(), text.end(), IsBlank) - text.begin();
  size_t last = text.size();
  while (last > first && IsBlank(text[last - 1])) --last;  // one past the last non-blank
  // The text's size stands for no blank between digits, an index the loop over the characters
  // never reaches.
  size_t inner = text.size();
  for (size_t i = first; i < last; ++i) {
    if (IsBlank(text[i])) {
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
      characters_.Add([&] {
        return Entry{order, column, kCharacter,
                     Place(number, column) +
                         " a blank between digits: pairs are read two characters at a time, so "
                         "every pair after it is shifted"};
      });
    } else if (i == last && trailing) {
      findings = true;
      characters_.Add([&] {
        return Entry{order, column, kCharacter,
                     Place(number, column) + " a blank after the digits adds a byte"};
      });
    }
    if (IsBlank(c)) continue;
    // A character that is no hex digit still counts as one, since it was most likely typed in
    // place of a digit; the odd-count finding then speaks only of missing or extra characters.
    ++digits;
    if (HexDigitValue(c) >= 0) continue;
    findings = true;
    characters_.Add([&] {
      std::string message = Place(number, column) + " '" + Shown(c) + "' is not a hex digit";
      if (const std::optional<char> digit = LooksLike(c)) {
        message += std::string("; did you mean '") + *digit + "'?";
      }
      return Entry{order, column, kCharacter, message};
    });
  }
  if (digits % 2 != 0) {
    findings = true;
    characters_.Add([&] {
      return Entry{order, kWholeLine, kOddCount,
                   Place(number) + " " + std::to_string(digits) +
                       " digits, an odd number: a digit is missing or one too many"};
    });
  }
  return LineFindings{digits, findings};
}

// Takes lines already known to be clean and of full width, as byte values laid end to end; first
// is the number of the first one. The swaps come before AddDataLines because they use order_ as
// the place of that first line.
void ListingDiagnosis::WrittenLines(const uint8_t* values, size_t lines, uint64_t first) {
  constexpr size_t kValues = kLineValues, kDigitCount = kLineDigits;
  if (lines == 0) return;
  // Swaps are looked at one by one only while some change still lacks the
  // places it shows; after that they are only counted, many lines at a time.
  size_t scanned = 0;
  for (; swaps_wanted_ && scanned < lines && swap_room_ > 0; ++scanned) {
    SwapsOfValues({values + scanned * kValues, kValues}, order_ + scanned, first + scanned, 0);
  }
  // The lines not scanned above go straight into the totals, without places. The totals must stay
  // complete, since SwapNotes compares them with the number of places it can show.
  if (swaps_wanted_) CountSwaps(values + scanned * kValues, lines - scanned, later_swaps_.total);
  const uint64_t order = order_;
  AddDataLines(first, kDigitCount, false, lines);
  if (notes_) SameValues(values, kValues, lines, order, first);
}

// Registers a run of lines with the same digit count and consecutive numbers. With a count of 5,
// four are committed at once and the fifth becomes pending_, since a checksum line right after it
// would exempt it from the length findings.
void ListingDiagnosis::AddDataLines(uint64_t number, size_t digits, bool findings, uint64_t count) {
  const uint64_t order = order_;
  order_ += count;
  // The line before settles as not exempt, and so does every one of these
  // but the last, as another data line follows each.
  if (pending_) Commit(*pending_, pending_->exempt);
  if (count > 1) CommitLines(Pending{order, number, digits, findings, false}, count - 1);
  pending_ = Pending{order + count - 1, number + count - 1, digits, findings, false};
  lengths_.lines += count;
  lengths_.all[digits] += count;
  // Remembers only the first data line after a checksum line; CommentLine clears it when a later
  // checksum line covers that data.
  if (last_checksum_ && !data_after_) data_after_ = LinePlace{order, number};
}

// Compares each line with the one before it, for the first line the last one of the previous call.
// CommentLine leaves previous_ alone, so a repeat is noticed even across a comment line.
void ListingDiagnosis::SameValues(const uint8_t* values, size_t width, uint64_t lines,
                                  uint64_t order, uint64_t number) {
  for (uint64_t k = 0; k < lines; ++k) {
    const uint8_t* line = values + k * width;
    // No comparison is made when the line before had another width or was kept as text; memcmp
    // over width bytes needs both to be that long.
    const uint8_t* before = k > 0 ? line - width
                            : previous_.digits_only && previous_.values.size() == width
                                ? previous_.values.data()
                                : nullptr;
    if (before == nullptr || std::memcmp(line, before, width) != 0) continue;
    // A line of one byte value throughout, such as fill with zeros, may well repeat, so it is not
    // noted.
    if (std::all_of(line, line + width, [&](uint8_t v) { return v == line[0]; })) continue;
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

// The line's byte sum is kept beside the entry, so that RepeatNotes can tell whether taking the
// line out would make the checksum agree.
void ListingDiagnosis::AddRepeat(uint64_t order, uint64_t number, uint64_t before, int sum) {
  repeated_.Add([&] {
    return Repeat{Entry{order, kWholeLine, kRepeated,
                        Place(number) + " note: the same digits as line " + std::to_string(before)},
                  sum};
  });
}

// An exempt line stays out of the length statistics, so a short last line neither votes for the
// usual length nor is reported against it. The suspect is told as well, because SuspectEdits
// allows an exempt line other lengths.
void ListingDiagnosis::Commit(const Pending& line, bool exempt) {
  if (suspect_ && suspect_->order == line.order) suspect_->exempt = exempt;
  if (!exempt) CommitLines(line, 1);
}

void ListingDiagnosis::CommitLines(const Pending& first, uint64_t count) {
  lengths_.counted[first.digits] += count;
  if (!first.findings) lengths_.clean[first.digits] += count;
  // Odd lengths already have a finding of their own from CharacterFindings. Even ones are all
  // recorded, as the usual length is not known yet; Findings later drops those of that length and
  // adds the number that ends the text.
  if (first.digits % 2 != 0) return;
  lengths_.other[first.digits].AddMany(count, [&](uint64_t i) {
    return Entry{first.order + i, kWholeLine, kOtherCount,
                 Place(first.number + i) + " " + std::to_string(first.digits) +
                     " digits where the other lines hold "};
  });
}

// Takes a comment line, with value set when it was read as a checksum line, and checksum, the sum
// of the bytes up to here. Text must hold at least its first character, since the word is cut out
// from index 1 on.
void ListingDiagnosis::CommentLine(std::string_view text, uint64_t number,
                                   std::optional<int16_t> value, int16_t checksum) {
  const uint64_t order = order_++;
  // From here on swaps_ covers the same data as the new verdict. Swaps in data after the last
  // comment line stay in later_swaps_ and so never explain a sum they are not part of.
  MergeSwaps();
  // A disagreeing checksum line that another one follows: the verdict does
  // not show it. The last one's disagreement is the verdict's own, or that
  // of data after it.
  if (value && disagreeing_pending_) {
    disagreeing_.Add([&] { return std::move(*disagreeing_pending_); });
  }
  if (value) disagreeing_pending_.reset();
  if (!value) {
    size_t i = 1;
    while (i < text.size() && IsBlank(text[i])) ++i;
    // Takes the first word after the comment character and blanks: "; Checksum: 812" gives
    // "checksum", which is then reported as a line that looks like a checksum but is not read as
    // one.
    size_t end = i;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    std::string word(text.substr(i, end - i));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "checksum") {
      characters_.Add([&] {
        return Entry{order, kWholeLine, kComment,
                     Place(number) +
                         " a comment line that names a checksum but is not "
                         "read as one: the "
                         "line must begin with ;checksum or ;CHECKSUM"};
      });
    }
  } else {
    last_checksum_ = ChecksumLine{*value, {order, number}};
    if (pending_) pending_->exempt = true;  // the last data line before a checksum line
    // This checksum line covers the data that followed the one before, so that data is no longer a
    // finding.
    data_after_.reset();
    if (*value != checksum) {
      disagreeing_pending_ =
          Entry{order, kWholeLine, kDisagrees,
                Place(number) + " this checksum line disagrees (listing " + std::to_string(*value) +
                    ", bytes " + std::to_string(checksum) + ")"};
    }
  }
  // Set by plain comment lines too, so the verdict can include data that came after the last
  // checksum line.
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
    return i % 2 == 0 && i + 1 < text.size() && !IsBlank(text[i + 1]) ? 16 : 1;
  };
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const int first = HexDigitValue(text[i]), second = HexDigitValue(text[i + 1]);
    if (first < 0 || second < 0) continue;
    // Steps are the change of the sum in units of 15, as a digit moves between weights 16 and 1.
    // Swapping 3C to C3 gives (16 - 1) / 15 * (12 - 3) = 9, and 195 - 60 is indeed 9 * 15. Equal
    // weights give 0.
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
  for (size_t at = 0; at < swaps_.total.size(); ++at) {
    for (uint8_t i = 0; i < later_swaps_.size[at]; ++i) {
      swaps_.kept[at][swaps_.size[at]++] = later_swaps_.kept[at][i];
    }
    swaps_.total[at] += later_swaps_.total[at];
  }
  later_swaps_ = Swaps{};
}

// The digit count that most committed lines have, or none on a tie or when nothing was committed.
// Five lines of 32 and five of 30 digits give none, and then no line is reported for its length.
std::optional<size_t> ListingDiagnosis::UsualDigits() const {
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

// Tries every replacement, insertion and deletion of one digit in the only line with findings, and
// notes those that make the checksum agree. It needs suspect_, verdict_ and last_checksum_ set,
// which SumNotes and Notes see to.
void ListingDiagnosis::SuspectEdits(std::vector<Entry>& notes, std::optional<size_t> usual) const {
  const Suspect& suspect = *suspect_;
  const std::string& line = suspect.text;
  // The last data line of the file, still pending, is exempt too.
  const bool exempt = suspect.exempt || (pending_ && pending_->order == suspect.order);
  // An exempt line may have any even length, as may any line when the usual length is unknown or
  // odd; otherwise the edit must bring the line to exactly the usual length.
  const bool any_even = exempt || !usual || *usual % 2 != 0;
  // The sum of everything but this line, so each edit needs only its own line summed again.
  const int rest = Modulo(verdict_->checksum - LineSum(line));

  std::vector<Entry> edits;
  std::unordered_set<std::string> seen;
  auto attempt = [&](std::string edited, size_t column, Rank rank, std::string message) {
    if (!std::ranges::all_of(edited, [](char c) { return HexDigitValue(c) >= 0; })) return;
    if (any_even ? edited.size() % 2 != 0 : edited.size() != *usual) return;
    if (Modulo(rest + LineSum(edited)) != last_checksum_->value) return;
    // Different edits can give the same line: deleting either A of "AAB" leaves "AB", which is
    // noted once.
    if (!seen.insert(edited).second) return;  // the same line by an earlier edit
    edits.push_back(
        Entry{suspect.order, column, rank, Place(suspect.number, column) + " note: " + message});
  };
  // Runs one past the end, where only an insertion is possible.
  for (size_t i = 0; i <= line.size(); ++i) {
    const size_t column = suspect.offset + i + 1;
    if (i < line.size()) {
      for (const char digit : std::string_view(kHexDigits, 16)) {
        if (HexDigitValue(line[i]) == HexDigitValue(digit)) continue;
        std::string edited = line;
        edited[i] = digit;
        attempt(
            std::move(edited), column, kReplace,
            std::string("with '") + digit + "' for '" + Shown(line[i]) + "' the checksum agrees");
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
              "without this '" + Shown(line[i]) + "' the checksum agrees");
    }
  }
  constexpr size_t kEditsShown = 8;
  if (edits.size() <= kEditsShown) {
    notes.insert(notes.end(), edits.begin(), edits.end());
  } else {
    notes.push_back(Entry{suspect.order, kWholeLine, kEdits,
                          Place(suspect.number) + " note: " + std::to_string(edits.size()) +
                              " single edits of this line make the checksum agree"});
  }
}

// Judged only when every data line, the last included, has the usual length. Nine lines of 32
// digits give 144 bytes, 16 more than a block of 128, so a line is probably missing or doubled.
bool ListingDiagnosis::WholeBlocksMissed(size_t usual) const {
  const uint64_t bytes = lengths_.lines * (usual / 2);
  return usual % 2 == 0 && lengths_.all[usual] == lengths_.lines && bytes % kBlockSize != 0;
}

// Counts from the totals, including entries past the cap. It must apply the same conditions as
// Findings, as Report takes the difference for the number of findings not shown.
uint64_t ListingDiagnosis::FindingCount() const {
  // The last data line, still pending, comes before no checksum line: it is
  // exempt from the length findings, and so adds none.
  uint64_t total = characters_.total + disagreeing_.total + (data_after_ ? 1 : 0);
  if (const std::optional<size_t> usual = UsualDigits()) {
    for (size_t n = 0; n < lengths_.other.size(); n += 2) {
      if (n != *usual) total += lengths_.other[n].total;
    }
    if (WholeBlocksMissed(*usual)) ++total;
  }
  return total;
}

// Up to kSwapsShown swaps have their places kept and are listed one by one; beyond that only their
// number is given, as a long list would point nowhere.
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
                          Place(place.number, place.column) + " note: with '" + place.second +
                              place.first + "' for '" + place.first + place.second +
                              "' the checksum agrees"});
  }
}

// Each list holds its own first entries in line order, so after sorting them together the first
// kFindingsShown are the first of the listing as a whole.
std::vector<ListingDiagnosis::Entry> ListingDiagnosis::Findings(std::optional<size_t> usual) const {
  std::vector<Entry> findings = characters_.kept;
  findings.insert(findings.end(), disagreeing_.kept.begin(), disagreeing_.kept.end());
  if (data_after_) {
    findings.push_back(Entry{data_after_->order, kWholeLine, kDataAfter,
                             Place(data_after_->number) +
                                 " data after the last checksum line: its bytes are not covered "
                                 "by the checksum"});
  }
  if (usual) {
    for (size_t n = 0; n < lengths_.other.size(); n += 2) {
      if (n == *usual) continue;
      for (Entry entry : lengths_.other[n].kept) {
        entry.text += std::to_string(*usual);
        findings.push_back(std::move(entry));
      }
    }
    if (WholeBlocksMissed(*usual)) {
      findings.push_back(Entry{kWholeListing, kWholeLine, 0,
                               " " + std::to_string(lengths_.lines) + " data lines of " +
                                   std::to_string(*usual) + " digits give " +
                                   std::to_string(lengths_.lines * (*usual / 2)) +
                                   " bytes, not a whole number of 128-byte blocks: a line may "
                                   "be missing or typed twice"});
    }
  }
  std::sort(findings.begin(), findings.end());
  if (findings.size() > kFindingsShown) findings.resize(kFindingsShown);
  return findings;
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
  // Takes the shorter way round the modulus: bytes 10 against a checksum of 2040 give 18 more,
  // while a remainder of 1500 becomes 548 less.
  int d = Modulo(verdict_->checksum - last_checksum_->value);
  if (d > kChecksumModulus / 2) d -= kChecksumModulus;
  const int size = d < 0 ? -d : d;
  std::string text = " note: the bytes sum to " + std::to_string(size) +
                     (d > 0 ? " more" : " less") + " than the checksum line says";
  const char* way = d > 0 ? "high" : "low";
  uint64_t lines_of_other_length = 0;  // with no other findings
  for (size_t n = 0; usual && n < lengths_.other.size(); n += 2) {
    if (n != *usual) lines_of_other_length += lengths_.clean[n];
  }
  // A swap must change the sum by -d, so 30 too many needs -2 steps. The division is exact only
  // when SwapsMayMend holds; asking it first also keeps the table index in range.
  const int steps = -d / 15;
  const bool swapped = SwapsMayMend(usual) && swaps_.total[steps + kMostSwapSteps] > 0;
  if (doubled) {
    // The line typed twice explains it better than any one digit would.
  } else if (size % 16 == 0 && size / 16 >= 1 && size / 16 <= 15) {
    // A first digit weighs 16 and a second one 1: a difference of 48 is a first digit 3 off, 5 is
    // a second digit 5 off, and 37 fits neither.
    text += "; one first digit of a pair typed " + std::to_string(size / 16) + " too " + way +
            " would do that";
  } else if (size >= 1 && size <= 15) {
    text += "; one second digit of a pair typed " + std::to_string(size) + " too " + way +
            " would do that";
  }
  if (swapped && !doubled) text += "; two neighbouring digits swapped would do that";
  notes.push_back(Entry{verdict_->order, kWholeLine, kSum, text});
  if (swapped) SwapNotes(notes, steps);
  // Edits are tried only if nothing else could account for the difference: one line with findings,
  // no clean line of another length, and the line itself part of the verdict's sum.
  if (suspect_ && lines_with_findings_ == 1 && lines_of_other_length == 0 &&
      suspect_->order < verdict_->order) {
    SuspectEdits(notes, usual);
  }
}

bool ListingDiagnosis::SwapsMayMend(std::optional<size_t> usual) const {
  if (!last_checksum_ || !verdict_) return false;
  int d = Modulo(verdict_->checksum - last_checksum_->value);
  if (d > kChecksumModulus / 2) d -= kChecksumModulus;
  const int size = d < 0 ? -d : d;
  // A swap shifts the sum by a multiple of 15, so a difference of 45 may be a swap of 3 steps but
  // 46 cannot be.
  if (d % 15 != 0 || size / 15 < 1 || size / 15 > kMostSwapSteps) return false;
  // Swaps are looked for only where every line reads cleanly: a typo the
  // reader noticed already accounts for part of the difference.
  uint64_t other_lengths = 0;
  for (size_t n = 0; usual && n < lengths_.other.size(); n += 2) {
    if (n != *usual) other_lengths += lengths_.other[n].total;
  }
  return lines_with_findings_ == 0 && other_lengths == 0;
}

bool ListingDiagnosis::SwapsMatter() const {
  const bool incorrect = last_checksum_ && verdict_ && last_checksum_->value != verdict_->checksum;
  const bool in_range =
      last_checksum_ && last_checksum_->value >= 0 && last_checksum_->value < kChecksumModulus;
  return notes_ && incorrect && in_range && SwapsMayMend(UsualDigits());
}

std::vector<ListingDiagnosis::Entry> ListingDiagnosis::Notes(std::optional<size_t> usual) const {
  std::vector<Entry> notes;
  const bool incorrect = last_checksum_ && verdict_ && last_checksum_->value != verdict_->checksum;
  // With a checksum that agrees there is nothing to explain, so repeated lines are not mentioned
  // either.
  if (!incorrect) return notes;
  const bool doubled = RepeatNotes(notes);
  const ChecksumLine& checksum = *last_checksum_;
  if (checksum.value < 0 || checksum.value >= kChecksumModulus) {
    notes.push_back(
        Entry{checksum.place.order, kWholeLine, kSum,
              Place(checksum.place.number) + " note: a checksum lies between 0 and 2047"});
  } else {
    SumNotes(notes, usual, doubled);
  }
  const std::string sum = std::to_string(verdict_->checksum);
  if (OneEditApart(std::to_string(checksum.value), sum)) {
    notes.push_back(Entry{checksum.place.order, kWholeLine, kMistyped,
                          Place(checksum.place.number) +
                              " note: the checksum line may be mistyped: the bytes sum to " + sum});
  }
  // Stable, so that several replacements at the same column stay in the order of their digits.
  std::stable_sort(notes.begin(), notes.end());
  return notes;
}

// Findings come first, then the notes, each group followed by how many were left out. It changes
// no state; a last data line still pending is simply treated as exempt.
std::vector<std::string> ListingDiagnosis::Report(std::string_view name) const {
  const std::optional<size_t> usual = UsualDigits();
  const std::vector<Entry> findings = Findings(usual);
  const uint64_t total = FindingCount();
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
