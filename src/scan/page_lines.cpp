#include "scan/page_lines.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>

#include "convert/listing_format.h"

namespace vornake::scan {

std::string RecognisedLine::Text() const {
  std::string text;
  for (const RecognisedChar& c : chars) text += c.best();
  return text;
}

namespace {

/// Values and digits of a tohex data line.
constexpr size_t kDigitsALine = kLineDigits;
/// The fewest characters a data line may be read with: a heading or a page
/// number is far shorter, a line missing a few characters is not.
constexpr size_t kShortestDataLine = kDigitsALine / 2;

/// The hex digit a reading stands for: lower-case digits, and the letters a
/// listing's face draws like a digit.
char AsHexDigit(char c) {
  if (HexDigitValue(c) >= 0) return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  switch (c) {
    case 'O':
    case 'o':
      return '0';
    case 'I':
    case 'l':
    case 'i':
      return '1';
    case 'S':
    case 's':
      return '5';
    default:
      return 0;
  }
}

char AsDecimalDigit(char c) {
  if (c >= '0' && c <= '9') return c;
  switch (c) {
    case 'B':
      return '8';
    case 'D':
    case 'O':
    case 'o':
      return '0';
    case 'I':
    case 'l':
    case 'i':
      return '1';
    case 'S':
    case 's':
      return '5';
    default:
      return 0;
  }
}

/// The digit a listing's face draws most like `c`: the pairs a reader of
/// printed hex confuses, weighed wherever the engine was unsure.
char LookAlike(char c) {
  switch (c) {
    case '8':
      return 'B';
    case 'B':
      return '8';
    case '0':
      return 'D';
    case 'D':
      return '0';
    case '1':
      return '7';
    case '7':
      return '1';
    case 'E':
      return 'F';
    case 'F':
      return 'E';
    case '3':
      return '8';
    case '5':
      return '6';
    case '6':
      return '5';
    default:
      return 0;
  }
}

bool IsBlank(const RecognisedChar& c) {
  return c.best() == ' ';
}

/// A character of a listing line: its candidates in `alphabet`'s terms
/// (`to_digit` maps a reading), unsure when the engine was, or when its best
/// reading is none of them.
ReadChar Read(const RecognisedChar& c, char (*to_digit)(char), size_t digit) {
  ReadChar read;
  read.digit = digit;
  for (const Choice& choice : c.choices) {
    const char d = to_digit(choice.character);
    const bool weighed = &choice == &c.choices.front() || choice.confidence >= kWeighedConfidence;
    if (d && weighed &&
        std::find(read.candidates.begin(), read.candidates.end(), d) == read.candidates.end())
      read.candidates.push_back(d);
  }
  read.unsure = c.confidence() < kSureConfidence || !to_digit(c.best());
  if (read.candidates.empty()) {
    // Nothing it read is a digit: any digit may stand there.
    for (const char* d = kHexDigits; *d; ++d) {
      if (to_digit(*d) == *d) read.candidates.push_back(*d);
    }
  } else if (read.unsure && read.candidates.size() == 1) {
    // The engine weighed no other reading: its face's look-alike is the likeliest.
    const char other = LookAlike(read.candidates.front());
    if (other && to_digit(other) == other &&
        std::find(read.candidates.begin(), read.candidates.end(), other) == read.candidates.end())
      read.candidates.push_back(other);
  }
  // With no other reading to weigh there is nothing to settle: a wrong one
  // shows in the sums.
  if (read.candidates.size() == 1) read.unsure = false;
  read.chosen = read.candidates.front();
  return read;
}

/// A character the engine missed, found by the gap it left in a line of
/// fixed pitch: any digit.
ReadChar Unknown() {
  ReadChar read;
  read.candidates.assign(kHexDigits, kHexDigits + 16);
  read.chosen = read.candidates.front();
  read.unsure = true;
  return read;
}

/// A character's place: a missed character as a null.
using Slots = std::vector<const RecognisedChar*>;

/// The median distance of neighbouring characters: the face's pitch.
int Pitch(const Slots& chars) {
  std::vector<int> steps;
  for (size_t i = 1; i < chars.size(); ++i) {
    if (chars[i] && chars[i - 1])
      steps.push_back(chars[i]->box.centre_x() - chars[i - 1]->box.centre_x());
  }
  if (steps.empty()) return 0;
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  return steps[steps.size() / 2];
}

/// A data line's characters held to the face's fixed pitch: of two that
/// crowd one cell the less sure goes, and a gap of a cell gets a place for
/// the character the engine missed.
Slots KeptToPitch(Slots chars) {
  const int pitch = Pitch(chars);
  if (pitch <= 0) return chars;
  auto centre = [](const RecognisedChar* c) { return c->box.centre_x(); };
  while (chars.size() > kDigitsALine) {
    size_t closest = 0;
    int nearest = pitch;
    for (size_t i = 1; i < chars.size(); ++i) {
      const int step = centre(chars[i]) - centre(chars[i - 1]);
      if (step < nearest) nearest = step, closest = i;
    }
    if (closest == 0 || nearest * 5 > pitch * 3) break;
    const size_t weaker =
        chars[closest]->confidence() < chars[closest - 1]->confidence() ? closest : closest - 1;
    chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(weaker));
  }
  std::vector<int> centres;
  for (const RecognisedChar* c : chars) centres.push_back(centre(c));
  while (chars.size() < kDigitsALine) {
    size_t widest = 0;
    int widest_step = 0;
    for (size_t i = 1; i < centres.size(); ++i) {
      const int step = centres[i] - centres[i - 1];
      if (step > widest_step) widest_step = step, widest = i;
    }
    if (widest == 0 || widest_step * 2 < pitch * 3) break;
    chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(widest), nullptr);
    centres.insert(centres.begin() + static_cast<std::ptrdiff_t>(widest),
                   centres[widest - 1] + pitch);
  }
  return chars;
}

/// The words of a line, blanks left out.
std::vector<Slots> Words(const RecognisedLine& line) {
  std::vector<Slots> words(1);
  for (const RecognisedChar& c : line.chars) {
    if (IsBlank(c)) {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back().push_back(&c);
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

std::string Lower(const Slots& chars) {
  std::string text;
  for (const RecognisedChar* c : chars)
    text += static_cast<char>(std::tolower(static_cast<unsigned char>(c->best())));
  return text;
}

/// A comment line's label and the characters after it: its leading letters
/// (`any_case`, or lower case only, where the values may begin with the
/// upper-case digits), blanks and semicolons left out (a speck of dirt reads
/// as one).
bool SplitComment(const RecognisedLine& line, bool any_case, Slots& label, Slots& rest) {
  Slots all;
  for (const RecognisedChar& c : line.chars) {
    if (!IsBlank(c) && c.best() != ';' && c.best() != ':') all.push_back(&c);
  }
  size_t i = 0;
  // The semicolon read as another character: one that stands before the letters.
  if (all.size() > 1 && !std::isalpha(static_cast<unsigned char>(all[0]->best())) &&
      std::islower(static_cast<unsigned char>(all[1]->best())))
    i = 1;
  for (; i < all.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(all[i]->best());
    if (!(any_case ? std::isalpha(c) : std::islower(c))) break;
    label.push_back(all[i]);
  }
  rest.assign(all.begin() + static_cast<std::ptrdiff_t>(i), all.end());
  return !label.empty() && !rest.empty();
}

bool ReadsAs(const Slots& chars, char (*to_digit)(char)) {
  return std::all_of(chars.begin(), chars.end(), [&](const RecognisedChar* c) {
    return std::any_of(c->choices.begin(), c->choices.end(),
                       [&](const Choice& choice) { return to_digit(choice.character) != 0; });
  });
}

std::vector<ReadChar> ReadAll(const Slots& chars, char (*to_digit)(char), size_t first_digit) {
  std::vector<ReadChar> read;
  for (size_t i = 0; i < chars.size(); ++i) {
    read.push_back(chars[i] ? Read(*chars[i], to_digit, first_digit + i) : Unknown());
    read.back().digit = first_digit + i;
  }
  return read;
}

/// A sums line's values by where their digits stand: the line is set at the
/// face's pitch, ";sums" and a blank before each value, so a digit the engine
/// missed (or a blank it did not see) is found by its place, the last letter
/// of "sums" and the pitch of the letters being known.
std::optional<ListingLine> SumsLine(const Slots& label, const Slots& rest, size_t first_digit) {
  ListingLine read;
  read.role = LineRole::kSums;
  const float rough =
      label.size() >= 2
          ? static_cast<float>(label.back()->box.centre_x() - label.front()->box.centre_x()) /
                static_cast<float>(label.size() - 1)
          : 0;
  // The cells by a straight fit of every character's place to its cell,
  // reaching further along the line with each pass: by the word's few
  // letters alone a far value would stand a cell off.
  float pitch = rough;
  double origin = label.empty() ? 0 : label.back()->box.centre_x();
  Slots all = label;
  all.insert(all.end(), rest.begin(), rest.end());
  for (double reach = 12; pitch > 0 && reach < 200; reach *= 2) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const RecognisedChar* c : all) {
      const double at = (c->box.centre_x() - origin) / pitch;
      const double cell = std::round(at);
      if (std::fabs(at - cell) > 0.3 || std::fabs(cell) > reach) continue;
      n += 1, sx += cell, sy += c->box.centre_x(), sxx += cell * cell,
          sxy += cell * c->box.centre_x();
    }
    const double d = n * sxx - sx * sx;
    if (n < 4 || d < 1e-6) break;
    pitch = static_cast<float>((n * sxy - sx * sy) / d);
    origin = (sy - pitch * sx) / n;
  }
  if (pitch <= 0) {
    if (rest.size() % 4 != 0) return std::nullopt;
    read.chars = ReadAll(rest, AsHexDigit, first_digit - rest.size() + 1);
    return read;
  }
  // Cells after the last letter of "sums": a blank, then 4 digits and a blank a value.
  std::vector<const RecognisedChar*> digits;
  for (const RecognisedChar* c : rest) {
    const long cell = std::lround((c->box.centre_x() - origin) / pitch) - 2;
    if (cell < 0 || cell % 5 == 4 || cell >= 5 * 16) continue;
    const size_t at = static_cast<size_t>(cell / 5 * 4 + cell % 5);
    if (digits.size() <= at) digits.resize(at + 1, nullptr);
    if (!digits[at] || c->confidence() > digits[at]->confidence()) digits[at] = c;
  }
  digits.resize((digits.size() + 3) / 4 * 4, nullptr);
  if (digits.empty()) return std::nullopt;
  read.chars = ReadAll(digits, AsHexDigit, first_digit - rest.size() + 1);
  return read;
}

std::optional<ListingLine> AsListingLine(const RecognisedLine& line) {
  const std::vector<Slots> words = Words(line);
  size_t count = 0, not_hex = 0;
  Slots all;
  for (const Slots& w : words) {
    all.insert(all.end(), w.begin(), w.end());
    for (const RecognisedChar* c : w) {
      ++count;
      if (HexDigitValue(c->best()) < 0) ++not_hex;
    }
  }
  if (count == 0) return std::nullopt;
  // Where the characters of the line begin on the page, blanks not counted.
  const size_t first_digit = [&] {
    size_t n = 0;
    for (const RecognisedChar& c : line.chars) {
      if (!IsBlank(c)) ++n;
    }
    return n;
  }();
  Slots label, rest;
  if (SplitComment(line, true, label, rest)) {
    // A checksum digit read as a letter (B for 8) ends the word: it belongs to the number.
    while (label.size() > 8 && AsDecimalDigit(label.back()->best())) {
      rest.insert(rest.begin(), label.back());
      label.pop_back();
    }
    // Specks read as letters after the number are no part of it, nor are
    // any that stand apart from it.
    const float pitch =
        label.size() >= 2
            ? static_cast<float>(label.back()->box.centre_x() - label.front()->box.centre_x()) /
                  static_cast<float>(label.size() - 1)
            : 0;
    auto apart = [&](size_t i) {
      return pitch > 0 && rest[i]->box.centre_x() - rest[i - 1]->box.centre_x() > 1.6f * pitch;
    };
    size_t number = 0;
    while (number < rest.size() && AsDecimalDigit(rest[number]->best()) &&
           (number == 0 || !apart(number)))
      ++number;
    if (number > 0 && number < rest.size() && apart(number)) rest.resize(number);
    const bool junk_after =
        std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(number), rest.end(),
                    [](const RecognisedChar* c) {
                      return !std::isdigit(static_cast<unsigned char>(c->best()));
                    });
    if (number > 0 && junk_after) rest.resize(number);
    const std::string name = Lower(label);
    if (name.size() >= 6 && EditDistance(name, "checksum") <= 2 && rest.size() <= 4 &&
        ReadsAs(rest, AsDecimalDigit)) {
      ListingLine read;
      read.role = LineRole::kChecksum;
      read.chars = ReadAll(rest, AsDecimalDigit, first_digit - rest.size() + 1);
      return read;
    }
  }
  label.clear();
  rest.clear();
  if (SplitComment(line, false, label, rest)) {
    const std::string name = Lower(label);
    if (name.size() >= 3 && EditDistance(name, "sums") <= 1 && ReadsAs(rest, AsHexDigit)) {
      if (std::optional<ListingLine> sums = SumsLine(label, rest, first_digit)) return sums;
    }
  }
  // Else a data line is one run of digits; a few blanks where the engine saw a
  // wider gap, and a few characters it read as letters, are allowed.
  if (count >= kShortestDataLine && words.size() <= 3 && not_hex * 16 <= count) {
    ListingLine read;
    read.role = LineRole::kData;
    read.chars = ReadAll(KeptToPitch(all), AsHexDigit, 1);
    return read;
  }
  return std::nullopt;
}

}  // namespace

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<ListingLine> FindListingLines(const PageRecognition& page, size_t page_number,
                                          std::vector<LeftOutLine>& left_out) {
  std::vector<ListingLine> lines;
  for (size_t i = 0; i < page.lines.size(); ++i) {
    std::optional<ListingLine> line = AsListingLine(page.lines[i]);
    if (!line) {
      left_out.push_back({page_number, i + 1, page.lines[i].Text()});
      continue;
    }
    line->page = page_number;
    line->line = i + 1;
    lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace vornake::scan
