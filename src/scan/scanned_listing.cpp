#include "scan/scanned_listing.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "base/escaped_name.h"
#include "base/number.h"
#include "convert/listing_format.h"

namespace vornake::scan {

namespace {

constexpr char kEol[] = "\r\n";
constexpr std::string_view kSumsWord = ";sums";
constexpr std::string_view kChecksumWord = ";checksum";

std::string Digits(const ListingLine& line) {
  std::string digits;
  for (const ReadChar& c : line.chars) digits += c.chosen;
  return digits;
}

/// A listing held in memory, as the reader's source.
class TextSource : public ByteSource {
 public:
  explicit TextSource(const std::string& text)
      : rest_(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}
  std::span<const uint8_t> Peek() override { return rest_; }
  void Consume(size_t n) override { rest_ = rest_.subspan(n); }

 private:
  std::span<const uint8_t> rest_;
};

/// Readings for a note: 'B' or '8'; 'B', '8' or '3'.
std::string Readings(const std::vector<char>& candidates) {
  std::string text;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) text += i + 1 == candidates.size() ? " or " : ", ";
    text += '\'';
    text += candidates[i];
    text += '\'';
  }
  return text;
}

/// Whether the engine missed the character: any digit may stand there.
bool Missed(const ReadChar& c) {
  return c.candidates.size() == 16;
}

}  // namespace

ScannedListing WriteListing(const std::vector<ListingLine>& lines) {
  ScannedListing listing;
  listing.line_numbers.assign(lines.size(), 0);
  size_t number = 0;
  std::optional<size_t> checksum_line;
  for (size_t i = 0; i < lines.size(); ++i) {
    const ListingLine& line = lines[i];
    if (line.role == LineRole::kChecksum) {
      checksum_line = i;
      continue;
    }
    std::string text = Digits(line);
    if (line.role == LineRole::kSums) {
      std::string sums(kSumsWord);
      for (size_t k = 0; k + 4 <= text.size(); k += 4) sums += ' ' + text.substr(k, 4);
      text = sums;
    }
    listing.text += text + kEol;
    listing.line_numbers[i] = ++number;
  }
  listing.text += kEol;
  ++number;
  if (checksum_line) {
    const std::string digits = Digits(lines[*checksum_line]);
    listing.text +=
        std::string(kChecksumWord) + FormatInteger(static_cast<int16_t>(std::stoi(digits))) + kEol;
    listing.line_numbers[*checksum_line] = ++number;
  }
  listing.text += static_cast<char>(kEndMark);
  while (listing.text.size() % kBlockSize != 0) listing.text += static_cast<char>(kEndMark);
  return listing;
}

size_t ColumnOf(const ListingLine& line, size_t index) {
  switch (line.role) {
    case LineRole::kData:
      return index + 1;
    case LineRole::kSums:
      return kSumsWord.size() + 1 + index / 4 * 5 + index % 4 + 1;
    case LineRole::kChecksum:
      return kChecksumWord.size() + 1 + index + 1;
  }
  return index + 1;
}

std::vector<std::string> Notes(const std::string& name, const std::vector<ListingLine>& lines,
                               const std::vector<WeighedChar>& weighed,
                               const ScannedListing& listing,
                               const std::vector<LeftOutLine>& left_out, bool verbose) {
  const std::string shown = EscapedName(name);
  std::vector<std::string> notes;
  if (verbose) {
    for (const LeftOutLine& line : left_out) {
      notes.push_back(shown + ": note: left out page " + std::to_string(line.page) + ", line " +
                      std::to_string(line.line) +
                      ", not a listing line: " + EscapedName(line.text));
    }
  }
  for (const WeighedChar& w : weighed) {
    const ListingLine& line = lines[w.line];
    const size_t number = listing.line_numbers[w.line];
    if (number == 0 || (w.settled && !verbose)) continue;
    const ReadChar& c = line.chars[w.index];
    const std::string where =
        "page " + std::to_string(line.page) + ", line " + std::to_string(line.line);
    std::string note = shown + ":" + std::to_string(number) + ":" +
                       std::to_string(ColumnOf(line, w.index)) + ": note: ";
    if (w.settled) {
      note += (Missed(c) ? "read no digit" : "read " + Readings(c.candidates)) + " (" + where +
              "); '" + c.chosen + "' makes the sums agree";
    } else {
      note += (Missed(c) ? "a digit missed?" : Readings(c.candidates) + "?") + " look at " + where +
              ", digit " + std::to_string(c.digit);
    }
    notes.push_back(note);
  }
  return notes;
}

std::string Verification::Verdict() const {
  if (!outcome.any_checksum_line || !outcome.last_verdict) return "NO CHECKSUM LINE";
  const ChecksumVerdict& v = *outcome.last_verdict;
  if (v.correct()) return "CHECKSUM CORRECT";
  return "CHECKSUM INCORRECT (listing " + std::to_string(v.expected) + ", bytes " +
         std::to_string(v.checksum) + ")";
}

bool Verification::Agrees() const {
  return outcome.any_checksum_line && outcome.last_verdict && outcome.last_verdict->correct();
}

Verification Verify(const std::string& name, const std::string& text, bool verbose) {
  TextSource source(text);
  ConversionObserver quiet;
  ListingDiagnosis diagnosis(verbose ? ListingDiagnosis::Depth::kWithNotes
                                     : ListingDiagnosis::Depth::kFindingsOnly);
  Verification verification;
  verification.outcome = CheckListing(source, quiet, &diagnosis);
  if (verbose) verification.findings = diagnosis.Report(name);
  verification.finding_count = diagnosis.FindingCount();
  return verification;
}

}  // namespace vornake::scan

namespace vornake::scan {

/// Digits in a row by which a line left out was a listing's: a heading or a
/// page number holds fewer, and specks read as letters break a run.
constexpr size_t kLeftOutDigits = 12;

ScanOutcome SettleListing(std::vector<ListingLine> lines, const std::vector<LeftOutLine>& left_out,
                          const std::string& name, bool verbose) {
  ScanOutcome outcome;
  const std::vector<WeighedChar> weighed = Settle(lines);
  outcome.listing = WriteListing(lines);
  outcome.notes = Notes(name, lines, weighed, outcome.listing, left_out, verbose);
  outcome.verification = Verify(name, outcome.listing.text, verbose);
  outcome.notes.insert(outcome.notes.end(), outcome.verification.findings.begin(),
                       outcome.verification.findings.end());
  for (const WeighedChar& w : weighed) {
    if (!w.settled && outcome.listing.line_numbers[w.line] != 0) ++outcome.open;
  }
  // A line left out that reads like a sums line, or holds a run of a
  // listing's digits, is a line of the page the listing does not hold; so
  // is a group's sums line where the others have theirs. Either keeps the
  // listing unverified, and is said.
  bool line_missing = false;
  for (const LeftOutLine& l : left_out) {
    size_t run = 0, longest = 0;
    for (const char c : l.text) {
      if (c == ' ') continue;  // a sums line's blanks part no digits
      run = (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (l.text.find("ums") == std::string::npos && longest < kLeftOutDigits) continue;
    line_missing = true;
    outcome.notes.push_back(name + ": note: page " + std::to_string(l.page) + ", line " +
                            std::to_string(l.line) +
                            " reads like a listing's line and could not be read; look at it");
  }
  if (std::optional<size_t> unsummed = FirstUnsummedLine(lines)) {
    line_missing = true;
    // The group's last line, after which its sums line stands on the page.
    for (size_t i = *unsummed + 1; i < lines.size() && lines[i].role == LineRole::kData; ++i)
      unsummed = i;
    const ListingLine& line = lines[*unsummed];
    outcome.notes.push_back(name + ":" + std::to_string(outcome.listing.line_numbers[*unsummed]) +
                            ": note: no sums line was read after this line; look at page " +
                            std::to_string(line.page) + " after line " + std::to_string(line.line));
  }
  outcome.verified = outcome.open == 0 && outcome.verification.Agrees() &&
                     outcome.verification.finding_count == 0 && LineSumsAgree(lines) &&
                     !line_missing;
  return outcome;
}

}  // namespace vornake::scan
