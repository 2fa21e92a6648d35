#include "convert/diagnosis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convert/engine.h"
#include "convert/listing.h"
#include "convert/stream_fakes.h"
#include "support/finding_samples.h"
#include "support/sample_listings.h"

namespace vornake {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

using testing::BytesInput;
using testing::TextSink;
using testing::TextSource;

/// The findings a report gives: its lines that are no notes, and those past
/// the shown ones.
uint64_t FindingsIn(const Lines& report) {
  uint64_t count = 0;
  for (const std::string& line : report) {
    if (line.find(" note: ") != std::string::npos || line.ends_with(" more notes")) continue;
    if (line.ends_with(" more findings")) {
      count += std::stoull(line.substr(line.find(": ") + 2));
    } else {
      ++count;
    }
  }
  return count;
}

/// The report of a listing, read whole and in small pieces: the two must
/// agree, and the count of findings with the report.
Lines Report(const std::string& listing, const std::string& name = "T.HEX") {
  Lines first;
  for (size_t piece : {size_t{1} << 20, size_t{7}, size_t{67}}) {
    TextSource source(listing, piece);
    ConversionObserver quiet;
    ListingDiagnosis diagnosis;
    CheckListing(source, quiet, &diagnosis);
    const uint64_t count = diagnosis.FindingCount();
    Lines report = diagnosis.Report(name);
    EXPECT_EQ(count, FindingsIn(report)) << "pieces of " << piece;
    EXPECT_EQ(diagnosis.FindingCount(), count) << "the count changed by the report";
    if (first.empty()) first = report;
    EXPECT_EQ(report, first) << "pieces of " << piece;
  }
  // A first reading without the swaps gives the same report, unless it says
  // that they matter and the listing is to be read again with them.
  TextSource source(listing);
  ConversionObserver quiet;
  ListingDiagnosis without(ListingDiagnosis::Depth::kNotesWithoutSwaps);
  CheckListing(source, quiet, &without);
  const bool names_swaps = std::ranges::any_of(
      first, [](const std::string& line) { return line.find("swap") != std::string::npos; });
  if (names_swaps) {
    EXPECT_TRUE(without.SwapsMatter());
  }
  if (!without.SwapsMatter()) {
    EXPECT_EQ(without.Report(name), first);
  }
  return first;
}

std::string Joined(const Lines& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

/// 128 bytes as tohex writes them: four lines of 64 digits, checksum 1762.
const Lines kTyped = {
    "C67E816B4BFBE2FB54F6BDDF7C1CE18701BF31DE56720F4767668759AA883C59",
    "EA56137BD285A1D83C54552F37AE655BDA027998CCE31A768E5FD9998F1F3F36",
    "EE43784D0DFABEA6DAE4868EDC296D4EFF56E17020FB8FB1580590C509DC53CD",
    "AA3B489952D3529D069FEAB5C206139849B2011EAC3288319C52469571368F57",
};

/// The typed listing with its checksum line, after `edit` of its digit lines.
std::string Typed(const std::function<void(Lines&)>& edit) {
  Lines lines = kTyped;
  edit(lines);
  lines.push_back("");
  lines.push_back(";checksum 1762");
  return Joined(lines);
}

struct TypoCase {
  const char* name;
  std::function<void(Lines&)> edit;
  Lines report;
};

TEST(ListingDiagnosisTest, PointsAtEachKindOfTypo) {
  const TypoCase cases[] = {
      {"a letter for a digit",
       [](Lines& l) { l[1][34] = 'O'; },
       {"T.HEX:2:35: 'O' is not a hex digit; did you mean '0'?",
        "T.HEX:2:35: note: with '0' for 'O' the checksum agrees",
        "T.HEX: note: the bytes sum to 2 less than the checksum line says; one second digit of a "
        "pair typed 2 too low would do that",
        "T.HEX:6: note: the checksum line may be mistyped: the bytes sum to 1760"}},
      {"a blank inside",
       [](Lines& l) { l[2].insert(20, " "); },
       {"T.HEX:3:21: a blank between digits: pairs are read two characters at a time, so every "
        "pair after it is shifted",
        "T.HEX:3:21: note: without this ' ' the checksum agrees",
        "T.HEX: note: the bytes sum to 225 less than the checksum line says"}},
      {"a digit dropped",  // the '0' of column 42
       [](Lines& l) { l[2].erase(41, 1); },
       {"T.HEX:3: 63 digits, an odd number: a digit is missing or one too many",
        "T.HEX:3:9: note: with '0' inserted here the checksum agrees",
        "T.HEX:3:16: note: with 'F' inserted here the checksum agrees",
        "T.HEX:3:42: note: with '0' inserted here the checksum agrees",
        "T.HEX: note: the bytes sum to 315 less than the checksum line says"}},
      {"a digit doubled",  // either B deleted gives the same line: it counts once
       [](Lines& l) { l[0].insert(9, 1, l[0][9]); },
       {"T.HEX:1: 65 digits, an odd number: a digit is missing or one too many",
        "T.HEX:1:10: note: without this 'B' the checksum agrees",
        "T.HEX: note: the bytes sum to 206 more than the checksum line says"}},
      {"a pair dropped",
       [](Lines& l) { l[1].erase(10, 2); },
       {"T.HEX:2: 62 digits where the other lines hold 64",
        "T.HEX: note: the bytes sum to 133 less than the checksum line says"}},
      {"a line skipped",
       [](Lines& l) { l.erase(l.begin() + 2); },
       {"T.HEX: 3 data lines of 64 digits give 96 bytes, not a whole number of 128-byte blocks: "
        "a line may be missing or typed twice",
        "T.HEX: note: the bytes sum to 427 less than the checksum line says"}},
      {"a line typed twice",
       [](Lines& l) { l.insert(l.begin() + 1, l[1]); },
       {"T.HEX: 5 data lines of 64 digits give 160 bytes, not a whole number of 128-byte blocks: "
        "a line may be missing or typed twice",
        "T.HEX:3: note: the same digits as line 2; without this line the checksum agrees",
        "T.HEX: note: the bytes sum to 251 less than the checksum line says"}},
      {"a wrong second digit, no other sign",
       [](Lines& l) { l[3][7] = '2'; },
       {"T.HEX: note: the bytes sum to 7 less than the checksum line says; one second digit of a "
        "pair typed 7 too low would do that"}},
      {"a wrong first digit, no other sign",
       [](Lines& l) { l[3][6] = 'E'; },
       {"T.HEX: note: the bytes sum to 80 more than the checksum line says; one first digit of a "
        "pair typed 5 too high would do that"}},
      {"two typos: both found, no edit",
       [](Lines& l) {
         l[1][34] = 'O';
         l[2].erase(41, 1);
       },
       {"T.HEX:2:35: 'O' is not a hex digit; did you mean '0'?",
        "T.HEX:3: 63 digits, an odd number: a digit is missing or one too many",
        "T.HEX: note: the bytes sum to 317 less than the checksum line says"}},
      {"a pair dropped from the last line",
       [](Lines& l) { l[3].erase(20, 2); },
       {"T.HEX:4: 62 digits where every other line holds 64: a pair is missing",
        "T.HEX: note: the bytes sum to 234 less than the checksum line says"}},
      {"pairs dropped from the last line",
       [](Lines& l) { l[3].erase(20, 6); },
       {"T.HEX:4: 58 digits where every other line holds 64: 3 pairs are missing",
        "T.HEX: note: the bytes sum to 609 less than the checksum line says"}},
      {"a blank after the digits of the last line",
       [](Lines& l) { l[3] = l[3].substr(0, 62) + " "; },
       {"T.HEX:4:63: a blank after the digits adds a byte",
        "T.HEX: note: the bytes sum to 87 less than the checksum line says"}},
      {"a control character and a letter that looks like no digit",
       [](Lines& l) {
         l[0][3] = '\x07';
         l[0][5] = 'x';
       },
       {"T.HEX:1:4: '\\x07' is not a hex digit", "T.HEX:1:6: 'x' is not a hex digit",
        "T.HEX: note: the bytes sum to 240 less than the checksum line says; one first digit of "
        "a pair typed 15 too low would do that"}},
  };
  for (const TypoCase& c : cases) {
    EXPECT_EQ(Report(Typed(c.edit)), c.report) << c.name;
  }
}

TEST(ListingDiagnosisTest, EveryKindOfFindingIsCountedAsItIsShown) {
  // One sample a kind, in the kinds' order: a kind without one fails here.
  const std::vector<test_support::FindingSample> samples = test_support::FindingSamples();
  ASSERT_EQ(samples.size(), kFindingKinds);
  for (size_t i = 0; i < kFindingKinds; ++i) {
    SCOPED_TRACE(samples[i].kind);
    const FindingKind kind = static_cast<FindingKind>(i);
    const Lines report = Report(samples[i].listing);  // the count held to the lines there
    for (const auto depth :
         {ListingDiagnosis::Depth::kWithNotes, ListingDiagnosis::Depth::kFindingsOnly}) {
      TextSource source(samples[i].listing);
      ConversionObserver quiet;
      ListingDiagnosis diagnosis(depth);
      CheckListing(source, quiet, &diagnosis);
      std::vector<DiagnosisEntry> shown;
      const uint64_t found = diagnosis.Findings().Found(kind, &shown);
      EXPECT_GT(found, 0u);
      EXPECT_EQ(shown.size(), std::min<uint64_t>(found, kFindingsShown));
      for (const DiagnosisEntry& entry : shown) {
        EXPECT_NE(std::ranges::find(report, "T.HEX:" + entry.text), report.end()) << entry.text;
      }
      EXPECT_EQ(diagnosis.FindingCount(), FindingsIn(report));
    }
  }
}

TEST(ListingDiagnosisTest, AMistypedChecksumLineIsAFinding) {
  const struct {
    const char* line;
    Lines report;
  } cases[] = {
      // Read as 176, 1 and 17.
      {";checksum 176l",
       {"T.HEX:6:14: 'l' is not a digit; did you mean '1'?",
        "T.HEX: note: the bytes sum to 462 less than the checksum line says",
        "T.HEX:6: note: the checksum line may be mistyped: the bytes sum to 1762"}},
      {";checksum 1O62",
       {"T.HEX:6:12: 'O' is not a digit; did you mean '0'?",
        "T.HEX: note: the bytes sum to 287 less than the checksum line says"}},
      {";checksum 17x2",
       {"T.HEX:6:13: 'x' is not a digit",
        "T.HEX: note: the bytes sum to 303 less than the checksum line says"}},
      {";chekcsum 1762", {"T.HEX:6: ';chekcsum' is not read as a checksum line"}},
      {"; Cheksum 1762", {"T.HEX:6: '; Cheksum' is not read as a checksum line"}},
      {";checksun 1762", {"T.HEX:6: ';checksun' is not read as a checksum line"}},
      {";chcksm 1762", {"T.HEX:6: ';chcksm' is not read as a checksum line"}},
      // Not so near, or not a letter in the number: as before.
      {";check 1762", {}},
      {";cheque 1762", {}},
      {";sum 1762", {}},
      {";checksum 1762 ok", {}},
      {";checksum &H6E2", {}},
  };
  for (const auto& c : cases) {
    Lines lines = kTyped;
    lines.push_back("");
    lines.push_back(c.line);
    EXPECT_EQ(Report(Joined(lines)), c.report) << c.line;
  }
}

TEST(ListingDiagnosisTest, LooksLikeADigit) {
  const std::string typed = "OoQIil|ZzSsGTgq";
  const std::string meant = "000111122556799";
  std::string line = kTyped[0];
  line.replace(0, typed.size(), typed);
  const Lines report = Report(Joined({line}));
  ASSERT_EQ(report.size(), typed.size());
  for (size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(report[i], "T.HEX:1:" + std::to_string(i + 1) + ": '" + typed[i] +
                             "' is not a hex digit; did you mean '" + meant[i] + "'?");
  }
}

TEST(ListingDiagnosisTest, ChecksumLinesThatAreNotReadOrDoNotCover) {
  const std::string listing = Joined({
      "; checksum 198",  // 1: not read as one
      ";Checksum 198",   // 2
      "; the checksum of it all", kTyped[0],
      ";checksum 5",  // 5: disagrees, and the verdict does not show it
      kTyped[1],
      ";checksum 900",  // 7: the verdict's line
      kTyped[2],        // 8: covered by the verdict of the comment line after it
      kTyped[3],
      "; end",  // the verdict's line: the checksum line of line 7 is the last one
  });
  EXPECT_EQ(Report(listing),
            (Lines{"T.HEX:1: a comment line that names a checksum but is not read as one: the line "
                   "must begin with ;checksum or ;CHECKSUM",
                   "T.HEX:2: a comment line that names a checksum but is not read as one: the line "
                   "must begin with ;checksum or ;CHECKSUM",
                   "T.HEX:5: this checksum line disagrees (listing 5, bytes 154)",
                   "T.HEX: note: the bytes sum to 862 more than the checksum line says"}));
  // With no comment line after them, the last lines are covered by nothing.
  const std::string uncovered = Joined({kTyped[0], ";checksum 900", kTyped[1], "; end", kTyped[2]});
  EXPECT_EQ(Report(uncovered),
            (Lines{"T.HEX:5: data after the last checksum line: its bytes are not covered by the "
                   "checksum",
                   "T.HEX: 3 data lines of 64 digits give 96 bytes, not a whole number of 128-byte "
                   "blocks: a line may be missing or typed twice",
                   "T.HEX: note: the bytes sum to 997 less than the checksum line says"}));
  // A sums line is a comment line too, also where the fast road reads it.
  const std::string summed =
      Joined({kTyped[0], ";sums E254", ";checksum 900", kTyped[1], ";sums 9242"});
  EXPECT_EQ(Report(summed),
            (Lines{"T.HEX: note: the bytes sum to 997 less than the checksum line says"}));
}

TEST(ListingDiagnosisTest, AChecksumOutOfRangeGetsANoteAndNoEdit) {
  const std::string listing = Typed([](Lines& l) { l[0][0] = 'O'; });
  std::string out_of_range = listing.substr(0, listing.rfind(";checksum")) + ";checksum 3000\r\n";
  EXPECT_EQ(Report(out_of_range), (Lines{"T.HEX:1:1: 'O' is not a hex digit; did you mean '0'?",
                                         "T.HEX:6: note: a checksum lies between 0 and 2047"}));
}

TEST(ListingDiagnosisTest, PositionsCountTheFilesLines) {
  // A line cut at 255 characters keeps its number; columns go on across the
  // cut; a byte-order mark and NULs are not counted; CR, LF and CR LF all end lines.
  const std::string long_line = std::string(300, '0') + "X";
  const std::string listing =
      "\xef\xbb\xbf"
      "0X\r" +
      long_line + "\n\r\n0\0X"s + "\n";
  EXPECT_EQ(Report(listing, "a\\b\nc"),
            (Lines{"a\\\\b\\nc:1:2: 'X' is not a hex digit",
                   "a\\\\b\\nc:2: 255 digits, an odd number: a digit is missing or one too many",
                   "a\\\\b\\nc:2:301: 'X' is not a hex digit",
                   "a\\\\b\\nc:4:2: 'X' is not a hex digit"}));
}

TEST(ListingDiagnosisTest, GivesTheFirst100FindingsInLineOrder) {
  // A binary given by mistake, as a listing: every character is a finding,
  // and so are the odd counts of the two pieces of the line.
  const Lines report = Report(std::string(300, 'x') + "\r\n;checksum 1\r\n");
  ASSERT_EQ(report.size(), 103u);
  EXPECT_EQ(report[0], "T.HEX:1:1: 'x' is not a hex digit");
  EXPECT_EQ(report[99], "T.HEX:1:100: 'x' is not a hex digit");
  EXPECT_EQ(report[100], "T.HEX: 202 more findings");
  // Notes are not counted.
  EXPECT_EQ(
      report[101],
      "T.HEX: note: the bytes sum to 1 less than the checksum line says; one second digit of a "
      "pair typed 1 too low would do that");
  EXPECT_EQ(report[102], "T.HEX:2: note: the checksum line may be mistyped: the bytes sum to 0");
}

TEST(ListingDiagnosisTest, LinesOfAnotherLengthInLineOrderAcrossTheFastRoad) {
  // 200 lines of 62 digits, then 150 written lines of 64 (read many at a
  // time where the buffer holds them), then one of 62 and the checksum line.
  Lines lines(200, kTyped[0].substr(0, 62));
  for (int i = 0; i < 150; ++i) lines.push_back(kTyped[i % 4]);
  lines.push_back(kTyped[0].substr(0, 62));
  lines.push_back(";checksum 1");
  const Lines report = Report(Joined(lines));
  ASSERT_GE(report.size(), 101u);
  EXPECT_EQ(report[0], "T.HEX:201: 64 digits where the other lines hold 62");
  EXPECT_EQ(report[99], "T.HEX:300: 64 digits where the other lines hold 62");
  EXPECT_EQ(report[100], "T.HEX: 50 more findings");
  // Lines of 62 that repeat the line before, from the second on.
  EXPECT_EQ(report[101], "T.HEX:2: note: the same digits as line 1");
}

TEST(ListingDiagnosisTest, LinesOfAnotherLengthNamedWhereverAnEmptyOrCommentLineBreaksThem) {
  // Lines of 64 among lines of 62: two together, then one after an empty
  // line (the next line given, not the next of the file) and one after a
  // comment line (the next of the file's lines, not the next given).
  Lines lines(8, kTyped[0].substr(0, 62));
  lines[2] = lines[3] = lines[5] = lines[7] = kTyped[1];
  lines[4] = "";
  lines[6] = "; a comment";
  for (int i = 0; i < 4; ++i) lines.push_back(kTyped[0].substr(0, 62));
  lines.push_back(";checksum 1");
  const Lines report = Report(Joined(lines));
  ASSERT_GE(report.size(), 4u);
  EXPECT_EQ(report[0], "T.HEX:3: 64 digits where the other lines hold 62");
  EXPECT_EQ(report[1], "T.HEX:4: 64 digits where the other lines hold 62");
  EXPECT_EQ(report[2], "T.HEX:6: 64 digits where the other lines hold 62");
  EXPECT_EQ(report[3], "T.HEX:8: 64 digits where the other lines hold 62");
  EXPECT_EQ(FindingsIn(report), 4u);
}

TEST(ListingDiagnosisTest, NoUsualLengthWhenTheLinesAreTied) {
  // One line of 64 digits and one of 62 (the last is exempt): neither lengths nor blocks.
  const Lines lines = {kTyped[0], kTyped[1].substr(0, 62), kTyped[2], ";checksum 0"};
  const Lines report = Report(Joined(lines));
  EXPECT_EQ(report, (Lines{"T.HEX: note: the bytes sum to 276 more than the checksum line says"}));
}

std::string RandomBytes(size_t n) {
  std::mt19937 random(static_cast<unsigned>(n));
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

std::string ToHex(const std::string& bytes) {
  BytesInput input(bytes);
  TextSink sink;
  ConversionObserver quiet;
  ConvertToListing(input, sink, quiet);
  sink.text += '\x1a';
  sink.text.resize((sink.text.size() + 127) / 128 * 128, '\x1a');
  return sink.text;
}

TEST(ListingDiagnosisTest, NothingOnWhatTohexWritesOrWhatTheReaderAccepts) {
  for (size_t n : {0, 1, 127, 128, 24000, 100000}) {
    const std::string listing = ToHex(RandomBytes(n));
    EXPECT_EQ(Report(listing), Lines{}) << n << " bytes";
    // Lower case, LF line ends, comments and empty lines, no end mark.
    std::string typed = "; typed from the magazine\n\n";
    for (char c : listing.substr(0, listing.find('\x1a'))) {
      if (c == '\r') continue;
      typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (c == '\n') typed += "\n";
    }
    typed.replace(typed.find(";checksum"), 9, ";CHECKSUM");
    EXPECT_EQ(Report(typed), Lines{}) << n << " bytes, typed";
  }
}

TEST(ListingDiagnosisTest, NoNotesWithoutAChecksumLine) {
  EXPECT_EQ(Report(Joined({kTyped[0], kTyped[0], "0O"})),
            (Lines{"T.HEX:3:2: 'O' is not a hex digit; did you mean '0'?"}));
}

TEST(ListingDiagnosisTest, MoreThanEightEditsAreCounted) {
  // A digit gone from a line of zeros: a 1 inserted before any even column mends it.
  const Lines lines = {std::string(64, '0'), std::string(63, '0'), std::string(64, '0'),
                       std::string(64, '0'), ";checksum 16"};
  EXPECT_EQ(Report(Joined(lines)),
            (Lines{"T.HEX:2: 63 digits, an odd number: a digit is missing or one too many",
                   "T.HEX:2: note: 32 single edits of this line make the checksum agree",
                   "T.HEX: note: the bytes sum to 16 less than the checksum line says; one first "
                   "digit of a pair typed 1 too low would do that"}));
}

// A listing cut into its lines, its checksum line last, and what a brute
// force over it finds: every swap of two neighbouring digits and every single
// edit of a line, each tried by summing the whole listing again.
struct TypedListing {
  Lines lines;  // data lines, an empty line, the checksum line

  int Value() const { return std::stoi(lines.back().substr(9)); }
  static int SumOf(const Lines& lines) {
    int sum = 0;
    for (const std::string& line : lines) {
      if (line.empty() || line[0] == ';') continue;
      std::vector<uint8_t> values;
      PairValues(line, values);
      for (uint8_t v : values) sum += v;
    }
    return sum % kChecksumModulus;
  }
  int Sum() const { return SumOf(lines); }

  /// Every place where swapping two different neighbouring digits mends the checksum.
  Lines Swaps() const {
    Lines found;
    for (size_t l = 0; l + 2 < lines.size(); ++l) {
      for (size_t i = 0; i + 1 < lines[l].size(); ++i) {
        Lines tried = lines;
        std::string& line = tried[l];
        if (line[i] == line[i + 1]) continue;
        std::swap(line[i], line[i + 1]);
        if (SumOf(tried) != Value()) continue;
        found.push_back("T.HEX:" + std::to_string(l + 1) + ":" + std::to_string(i + 1) +
                        ": note: with '" + line.substr(i, 2) + "' for '" + lines[l].substr(i, 2) +
                        "' the checksum agrees");
      }
    }
    return found;
  }

  /// The single edits of line `l` (0 from the first) that leave 64 digits and
  /// mend the checksum, each resulting line once.
  Lines Edits(size_t l) const {
    const std::string digits = "0123456789ABCDEF";
    Lines found, seen;
    const std::string& line = lines[l];
    auto attempt = [&](std::string edited, size_t column, const std::string& text) {
      Lines tried = lines;
      tried[l] = edited;
      if (edited.size() != 64 || SumOf(tried) != Value()) return;
      if (std::ranges::find(seen, edited) != seen.end()) return;
      seen.push_back(edited);
      found.push_back("T.HEX:" + std::to_string(l + 1) + ":" + std::to_string(column) +
                      ": note: " + text + " the checksum agrees");
    };
    for (size_t i = 0; i <= line.size(); ++i) {
      for (char d : digits) {
        if (i < line.size() && d != line[i]) {
          attempt(line.substr(0, i) + d + line.substr(i + 1), i + 1,
                  "with '"s + d + "' for '" + line[i] + "'");
        }
      }
      for (char d : digits) {
        attempt(line.substr(0, i) + d + line.substr(i), i + 1, "with '"s + d + "' inserted here");
      }
      if (i < line.size()) {
        attempt(line.substr(0, i) + line.substr(i + 1), i + 1, "without this '"s + line[i] + "'");
      }
    }
    return found;
  }

  std::string Text() const { return Joined(lines); }
};

TypedListing TypedFromTohex(size_t bytes) {
  const std::string listing = ToHex(RandomBytes(bytes));
  TypedListing typed;
  std::string line;
  for (char c : listing.substr(0, listing.find('\x1a'))) {
    if (c == '\r') continue;
    if (c == '\n') {
      typed.lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return typed;
}

/// Whether two decimal numbers are one edit apart, by trying every edit of the first.
bool OneEditApart(const std::string& a, const std::string& b) {
  for (size_t i = 0; i <= a.size(); ++i) {
    for (char d = '0'; d <= '9'; ++d) {
      if (i < a.size() && a.substr(0, i) + d + a.substr(i + 1) == b && a != b) return true;
      if (a.substr(0, i) + d + a.substr(i) == b) return true;
    }
    if (i < a.size() && a.substr(0, i) + a.substr(i + 1) == b) return true;
    if (i + 1 < a.size()) {
      std::string swapped = a;
      std::swap(swapped[i], swapped[i + 1]);
      if (swapped == b && a != b) return true;
    }
  }
  return false;
}

/// The notes on the sum and the checksum line: swaps are looked for in a
/// `clean` listing (no findings of characters or lengths), and a line typed
/// twice that explains the sum leaves no one-digit or swap explanation.
Lines SumNotes(const TypedListing& typed, bool clean = true, bool doubled = false) {
  int d = (typed.Sum() - typed.Value() + kChecksumModulus) % kChecksumModulus;
  if (d > kChecksumModulus / 2) d -= kChecksumModulus;
  const int size = std::abs(d);
  const std::string way = d > 0 ? "high" : "low";
  std::string text = "T.HEX: note: the bytes sum to " + std::to_string(size) +
                     (d > 0 ? " more" : " less") + " than the checksum line says";
  if (doubled) {
  } else if (size % 16 == 0 && size / 16 >= 1 && size / 16 <= 15) {
    text += "; one first digit of a pair typed " + std::to_string(size / 16) + " too " + way +
            " would do that";
  } else if (size >= 1 && size <= 15) {
    text += "; one second digit of a pair typed " + std::to_string(size) + " too " + way +
            " would do that";
  }
  const Lines swaps = clean ? typed.Swaps() : Lines{};
  const bool swap = size % 15 == 0 && size / 15 >= 1 && size / 15 <= 15 && !swaps.empty();
  if (swap && !doubled) text += "; two neighbouring digits swapped would do that";
  Lines notes;
  if (swap && swaps.size() <= 8) notes = swaps;
  notes.push_back(text);
  if (swap && swaps.size() > 8) {
    notes.push_back("T.HEX: note: " + std::to_string(swaps.size()) +
                    " swaps of two neighbouring digits make the checksum agree");
  }
  if (OneEditApart(std::to_string(typed.Value()), std::to_string(typed.Sum()))) {
    notes.push_back("T.HEX:" + std::to_string(typed.lines.size()) +
                    ": note: the checksum line may be mistyped: the bytes sum to " +
                    std::to_string(typed.Sum()));
  }
  return notes;
}

/// The first place in the digit lines from `from` on where two neighbouring
/// digits differ by `difference`; inside a pair when `inside`.
std::pair<size_t, size_t> PlaceOf(const TypedListing& typed, int difference, bool inside,
                                  size_t from = 0) {
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  for (size_t l = from; l + 2 < typed.lines.size(); ++l) {
    const std::string& line = typed.lines[l];
    for (size_t i = inside ? 0 : 1; i + 1 < line.size(); i += 2) {
      if (std::abs(value(line[i]) - value(line[i + 1])) == difference) return {l, i};
    }
  }
  ADD_FAILURE() << "no digits " << difference << " apart";
  return {0, 0};
}

TEST(ListingDiagnosisTest, SwapsAndMistypedChecksumLinesAgainstABruteForce) {
  const TypedListing written = TypedFromTohex(300);  // 12 lines of digits, the checksum line 14
  ASSERT_EQ(written.lines.size(), 14u);
  struct Case {
    const char* name;
    std::function<void(TypedListing&)> typo;
    std::string planted;  // a note the report must hold
  };
  auto swap_at = [](std::pair<size_t, size_t> at) {
    return [at](TypedListing& t) {
      std::swap(t.lines[at.first][at.second], t.lines[at.first][at.second + 1]);
    };
  };
  auto checksum = [&](const std::string& value) {
    return [value](TypedListing& t) { t.lines.back() = ";checksum " + value; };
  };
  const std::string sum = std::to_string(written.Sum());
  std::string swapped_sum = sum;
  std::swap(swapped_sum[0], swapped_sum[1]);
  std::string replaced_sum = sum;
  replaced_sum[1] = replaced_sum[1] == '7' ? '2' : '7';
  const auto inside = PlaceOf(written, 15, true), across = PlaceOf(written, 14, false),
             slip = PlaceOf(written, 1, true);
  const Case cases[] = {
      {"a swap inside a pair", swap_at(inside),
       "T.HEX:" + std::to_string(inside.first + 1) + ":" + std::to_string(inside.second + 1) +
           ": note: with '" + written.lines[inside.first].substr(inside.second, 2) + "' for '"},
      {"a swap across two pairs", swap_at(across),
       "T.HEX:" + std::to_string(across.first + 1) + ":" + std::to_string(across.second + 1) +
           ": note: with '" + written.lines[across.first].substr(across.second, 2) + "' for '"},
      {"a swap that a one-digit slip would explain too", swap_at(slip),
       "swaps of two neighbouring digits make the checksum agree"},
      {"a checksum line with a digit replaced", checksum(replaced_sum),
       "T.HEX:14: note: the checksum line may be mistyped: the bytes sum to " + sum},
      {"a checksum line with two digits swapped", checksum(swapped_sum),
       "T.HEX:14: note: the checksum line may be mistyped: the bytes sum to " + sum},
      {"a checksum line with a digit dropped", checksum(sum.substr(1)),
       "T.HEX:14: note: the checksum line may be mistyped: the bytes sum to " + sum},
  };
  for (const Case& c : cases) {
    TypedListing typed = written;
    c.typo(typed);
    const Lines report = Report(typed.Text());
    EXPECT_EQ(report, SumNotes(typed)) << c.name;
    EXPECT_TRUE(std::ranges::any_of(
        report, [&](const std::string& line) { return line.find(c.planted) != std::string::npos; }))
        << c.name << ": " << c.planted;
  }
}

TEST(ListingDiagnosisTest, ALineTypedTwiceExplainsTheSumAlone) {
  TypedListing typed = TypedFromTohex(300);
  typed.lines.insert(typed.lines.begin() + 5, typed.lines[4]);
  Lines expected = {
      "T.HEX: 13 data lines of 64 digits give 416 bytes, not a whole number of 128-byte blocks: a "
      "line may be missing or typed twice",
      "T.HEX:6: note: the same digits as line 5; without this line the checksum agrees"};
  const Lines sum = SumNotes(typed, true, true);
  expected.insert(expected.end(), sum.begin(), sum.end());
  EXPECT_EQ(Report(typed.Text()), expected);
}

TEST(ListingDiagnosisTest, ADroppedDigitWithSeveralEditsNamesEachOfThem) {
  const TypedListing written = TypedFromTohex(300);
  // The first digit whose loss leaves between two and eight mending edits.
  for (size_t l = 0; l < 12; ++l) {
    for (size_t i = 0; i < 64; ++i) {
      TypedListing typed = written;
      typed.lines[l].erase(i, 1);
      const Lines edits = typed.Edits(l);
      if (edits.size() < 2 || edits.size() > 8) continue;
      Lines expected = {"T.HEX:" + std::to_string(l + 1) +
                        ": 63 digits, an odd number: a digit is missing or one too many"};
      expected.insert(expected.end(), edits.begin(), edits.end());
      const Lines sum = SumNotes(typed, false);
      expected.insert(expected.end(), sum.begin(), sum.end());
      EXPECT_EQ(Report(typed.Text()), expected) << "line " << l + 1 << ", digit " << i + 1;
      return;
    }
  }
  FAIL() << "no dropped digit with several edits";
}

TEST(ListingDiagnosisTest, MadeForTheFindingsAloneItGivesTheSameFindingsAndNoNotes) {
  TypedListing typed = TypedFromTohex(300);
  std::swap(typed.lines[3][10], typed.lines[3][11]);            // notes only
  typed.lines[5][7] = 'O';                                      // a finding, and its notes
  typed.lines.insert(typed.lines.begin() + 8, typed.lines[7]);  // a note, and a length finding
  for (const std::string& listing :
       {typed.Text(), Joined(Lines(typed.lines.begin() + 4, typed.lines.end()))}) {
    ListingDiagnosis full, findings(ListingDiagnosis::Depth::kFindingsOnly);
    for (ListingDiagnosis* diagnosis : {&full, &findings}) {
      TextSource source(listing);
      ConversionObserver quiet;
      CheckListing(source, quiet, diagnosis);
    }
    Lines expected;
    for (const std::string& line : full.Report("T.HEX")) {
      if (line.find(" note: ") == std::string::npos) expected.push_back(line);
    }
    EXPECT_EQ(findings.Report("T.HEX"), expected);
    EXPECT_EQ(findings.FindingCount(), full.FindingCount());
  }
}

TEST(ListingDiagnosisTest, ManyEqualNeighboursGiveTheCountOfSwaps) {
  // Its third line began with F0, typed as 0F: swapping any 0F, or any F and
  // the 0 after it, mends it as well.
  Lines lines(4, "");
  for (std::string& line : lines) {
    for (int j = 0; j < 32; ++j) line += "0F";
  }
  lines[2].replace(0, 2, "F0");
  const int sum = TypedListing::SumOf(lines);
  lines[2].replace(0, 2, "0F");
  lines.push_back("");
  lines.push_back(";checksum " + std::to_string(sum));
  const TypedListing typed{lines};
  ASSERT_EQ(typed.Swaps().size(), 4u * 63);
  EXPECT_EQ(Report(typed.Text()),
            (Lines{"T.HEX: note: the bytes sum to 225 less than the checksum line says; two "
                   "neighbouring digits swapped would do that",
                   "T.HEX: note: 252 swaps of two neighbouring digits make the checksum agree"}));
}

/// The typed listing with its sums line as tohex --line-sums writes it,
/// after `edit` of its lines (the sums line the fifth).
std::string Summed(const std::function<void(Lines&)>& edit) {
  Lines lines = kTyped;
  lines.push_back(";sums E254 9242 884D 72E7");
  edit(lines);
  lines.push_back("");
  lines.push_back(";checksum 1762");
  return Joined(lines);
}

TEST(ListingDiagnosisTest, LineSumsPointAtTheLineAndTheEditThatMendsIt) {
  const TypoCase cases[] = {
      {"as written", [](Lines&) {}, {}},
      {"a digit replaced: the line and the digit",
       [](Lines& l) { l[2][5] = 'A'; },
       {"T.HEX:3: the line's sum is 884D; its digits give 9A73",
        "T.HEX:3:6: note: with '8' for 'A' the line's sum agrees",
        "T.HEX: note: the bytes sum to 2 more than the checksum line says; one second digit of a "
        "pair typed 2 too high would do that",
        "T.HEX:7: note: the checksum line may be mistyped: the bytes sum to 1764"}},
      {"a digit replaced in a line typed in lower case: the digit quoted in upper case",
       [](Lines& l) {
         for (char& c : l[2]) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         l[2][5] = 'a';
       },
       {"T.HEX:3: the line's sum is 884D; its digits give 9A73",
        "T.HEX:3:6: note: with '8' for 'A' the line's sum agrees",
        "T.HEX: note: the bytes sum to 2 more than the checksum line says; one second digit of a "
        "pair typed 2 too high would do that",
        "T.HEX:7: note: the checksum line may be mistyped: the bytes sum to 1764"}},
      {"a swap across pairs: the line's edit is its only note there",
       [](Lines& l) { std::swap(l[1][19], l[1][20]); },
       {"T.HEX:2: the line's sum is 9242; its digits give 4A0F",
        "T.HEX:2:20: note: with '45' for '54' the line's sum agrees",
        "T.HEX: note: the bytes sum to 15 less than the checksum line says; one second digit of a "
        "pair typed 15 too low would do that; two neighbouring digits swapped would do that",
        "T.HEX: note: 16 swaps of two neighbouring digits make the checksum agree"}},
      {"a digit dropped: the one insertion of the sum, not the three of the checksum",
       [](Lines& l) { l[2].erase(41, 1); },
       {"T.HEX:3: 63 digits, an odd number: a digit is missing or one too many",
        "T.HEX:3: the line's sum is 884D; its digits give 1209",
        "T.HEX:3:42: note: with '0' inserted here the line's sum agrees",
        "T.HEX: note: the bytes sum to 315 less than the checksum line says"}},
      {"a letter for a digit",
       [](Lines& l) { l[1][34] = 'O'; },
       {"T.HEX:2:35: 'O' is not a hex digit; did you mean '0'?",
        "T.HEX:2: the line's sum is 9242; its digits give DF9B",
        "T.HEX:2:35: note: with '0' for 'O' the line's sum agrees",
        "T.HEX: note: the bytes sum to 2 less than the checksum line says; one second digit of a "
        "pair typed 2 too low would do that",
        "T.HEX:7: note: the checksum line may be mistyped: the bytes sum to 1760"}},
      {"two slips that cancel in the checksum: status 1 all the same",
       [](Lines& l) {
         l[0][1] = '7';
         l[3][1] = '9';
       },
       {"T.HEX:1: the line's sum is E254; its digits give BB12",
        "T.HEX:4: the line's sum is 72E7; its digits give 992D",
        "T.HEX:1:2: note: with '6' for '7' the line's sum agrees",
        "T.HEX:4:2: note: with 'A' for '9' the line's sum agrees"}},
      {"a mistyped sums line",
       [](Lines& l) { l[4] = ";sums E254 9224 884D 72E7"; },
       {"T.HEX:2: the line's sum is 9224; its digits give 9242",
        "T.HEX:5: note: the sums line may be mistyped"}},
      {"a line typed twice",
       [](Lines& l) { l.insert(l.begin() + 2, l[1]); },
       {"T.HEX:6: 4 sums for 5 lines: a line is missing or one too many",
        "T.HEX: 5 data lines of 64 digits give 160 bytes, not a whole number of 128-byte blocks: "
        "a line may be missing or typed twice",
        "T.HEX:3: note: without this line every sum of its group agrees",
        "T.HEX:3: note: the same digits as line 2; without this line the checksum agrees",
        "T.HEX: note: the bytes sum to 251 less than the checksum line says"}},
      {"a line left out",
       [](Lines& l) { l.erase(l.begin() + 2); },
       {"T.HEX:4: 4 sums for 3 lines: a line is missing or one too many",
        "T.HEX: 3 data lines of 64 digits give 96 bytes, not a whole number of 128-byte blocks: "
        "a line may be missing or typed twice",
        "T.HEX:3: note: with a line put back before this one (its sum 884D) every sum of its "
        "group agrees",
        "T.HEX: note: the bytes sum to 427 less than the checksum line says"}},
      {"the last line left out",
       [](Lines& l) { l.erase(l.begin() + 3); },
       {"T.HEX:4: 4 sums for 3 lines: a line is missing or one too many",
        "T.HEX: 3 data lines of 64 digits give 96 bytes, not a whole number of 128-byte blocks: "
        "a line may be missing or typed twice",
        "T.HEX:4: note: with a line put back before this one (its sum 72E7) every sum of its "
        "group agrees",
        "T.HEX: note: the bytes sum to 616 more than the checksum line says"}},
      {"a sum typed with a letter",
       [](Lines& l) { l[4] = ";sums E254 9Z42 884D 72E7"; },
       {"T.HEX:5:12: '9Z42' is not a line's sum: 4 hex digits"}},
      {"one sum too few: the line that, taken out, leaves the others agreeing",
       [](Lines& l) { l[4] = ";sums E254 9242 884D"; },
       {"T.HEX:5: 3 sums for 4 lines: a line is missing or one too many",
        "T.HEX:4: note: without this line every sum of its group agrees"}},
      {"what the reader accepts: upper-case keyword, lower-case digits, blanks, a tab",
       [](Lines& l) { l[4] = ";SUMS  e254 9242\t884d 72E7 "; },
       {}},
      {"a comment that only begins like one is none", [](Lines& l) { l[4] = ";summary 1"; }, {}},
  };
  for (const TypoCase& c : cases) {
    EXPECT_EQ(Report(Summed(c.edit)), c.report) << c.name;
  }
}

/// The single edits of a line (a digit replaced, two neighbouring digits
/// swapped) that give it `sum`, as the notes name them, found by brute force
/// with the reference sum.
Lines MendingEdits(const std::string& typed, uint16_t sum, size_t number) {
  Lines edits;
  auto sum_of = [](const std::string& digits) {
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return test_support::ReferenceLineSum(bytes);
  };
  const std::string place = "T.HEX:" + std::to_string(number) + ":";
  for (size_t i = 0; i < typed.size(); ++i) {
    for (char digit : std::string_view("0123456789ABCDEF")) {
      std::string edited = typed;
      edited[i] = digit;
      if (digit != typed[i] && sum_of(edited) == sum) {
        edits.push_back(place + std::to_string(i + 1) + ": note: with '" + digit + "' for '" +
                        typed[i] + "' the line's sum agrees");
      }
    }
    std::string swapped = typed;
    if (i + 1 == typed.size() || typed[i] == typed[i + 1]) continue;
    std::swap(swapped[i], swapped[i + 1]);
    if (sum_of(swapped) == sum) {
      edits.push_back(place + std::to_string(i + 1) + ": note: with '" + swapped.substr(i, 2) +
                      "' for '" + typed.substr(i, 2) + "' the line's sum agrees");
    }
  }
  return edits;
}

TEST(ListingDiagnosisTest, EverySlipOfEveryLineIsFoundAtItsLineAndMendedByItsEdit) {
  // Random listings of four lines with their sums line: every digit replaced,
  // every two neighbouring digits swapped and every pair replaced, on every
  // line, is a finding at that line alone; for the single edits the notes
  // of the line are those a brute force finds, the true edit among them.
  std::mt19937 random(30);
  for (int listing = 0; listing < 2; ++listing) {
    std::string bytes(128, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    Lines lines;
    for (size_t at = 0; at < bytes.size(); at += 32) {
      const std::string line = test_support::DigitLines(bytes.substr(at, 32), 32);
      lines.push_back(line.substr(0, 64));
    }
    lines.push_back(test_support::SumsLineOf(bytes));
    lines.push_back("");
    lines.push_back(";checksum " + std::to_string(test_support::ChecksumOf(bytes)));
    auto report = [](const Lines& typed, ListingDiagnosis::Depth depth) {
      const std::string text = Joined(typed);
      TextSource source(text);
      ConversionObserver quiet;
      ListingDiagnosis diagnosis(depth);
      CheckListing(source, quiet, &diagnosis);
      EXPECT_GT(diagnosis.SumFindingCount(), 0u);
      return diagnosis.Report("T.HEX");
    };
    for (size_t l = 0; l < 4; ++l) {
      const std::string finding = "T.HEX:" + std::to_string(l + 1) + ": the line's sum is ";
      const uint16_t sum = test_support::ReferenceLineSum(bytes.substr(32 * l, 32));
      auto lines_of_sums = [&](const Lines& report) {
        Lines found, notes;
        for (const std::string& line : report) {
          if (line.find(": the line's sum is ") != std::string::npos) found.push_back(line);
          if (line.find("the line's sum agrees") != std::string::npos) notes.push_back(line);
        }
        return std::pair{found, notes};
      };
      // The brute force, slow by design, is held to every seventh edit.
      size_t edit = 0;
      auto single_edit = [&](Lines typed, const std::string& true_edit) {
        const auto [found, notes] =
            lines_of_sums(report(typed, ListingDiagnosis::Depth::kWithNotes));
        ASSERT_EQ(found.size(), 1u) << typed[l];
        EXPECT_TRUE(found[0].starts_with(finding)) << found[0];
        EXPECT_NE(std::ranges::find(notes, true_edit), notes.end()) << true_edit;
        if (edit++ % 7 != 0) return;
        const Lines edits = MendingEdits(typed[l], sum, l + 1);
        if (edits.size() <= 8) {
          EXPECT_EQ(notes, edits) << typed[l];
        }
      };
      const std::string line = lines[l];
      for (size_t i = 0; i < line.size(); ++i) {
        const std::string column = std::to_string(i + 1);
        for (char digit : std::string_view("0123456789ABCDEF")) {
          if (digit == line[i]) continue;
          Lines typed = lines;
          typed[l][i] = digit;
          single_edit(typed, "T.HEX:" + std::to_string(l + 1) + ":" + column + ": note: with '" +
                                 line[i] + "' for '" + digit + "' the line's sum agrees");
        }
        if (i + 1 < line.size() && line[i] != line[i + 1]) {
          Lines typed = lines;
          std::swap(typed[l][i], typed[l][i + 1]);
          single_edit(typed, "T.HEX:" + std::to_string(l + 1) + ":" + column + ": note: with '" +
                                 line.substr(i, 2) + "' for '" + typed[l].substr(i, 2) +
                                 "' the line's sum agrees");
        }
      }
      for (size_t pair = 0; pair < 32; ++pair) {
        for (int v = 0; v < 256; ++v) {
          Lines typed = lines;
          typed[l].replace(2 * pair, 2, test_support::DigitLines(std::string(1, char(v)), 1), 0, 2);
          if (typed[l] == line) continue;
          const auto [found, notes] =
              lines_of_sums(report(typed, ListingDiagnosis::Depth::kFindingsOnly));
          ASSERT_EQ(found.size(), 1u) << typed[l];
          EXPECT_TRUE(found[0].starts_with(finding)) << found[0];
        }
      }
    }
  }
}

/// Lines of 64 digits from a fixed seed in which no swap of two neighbouring
/// digits lowers the sum by 225 (no F0 within a pair, no 0 before an F
/// across pairs), while every other change a swap makes is met many times.
Lines FillerWithoutDownSwaps(size_t count) {
  Lines lines;
  uint32_t x = 77;
  for (size_t l = 0; l < count; ++l) {
    std::string line;
    while (line.size() < 64) {
      x = x * 1103515245 + 12345;
      const char digit = kHexDigits[(x >> 16) & 15];
      const bool within_pair = line.size() % 2 == 1;
      if (!line.empty() && within_pair && line.back() == 'F' && digit == '0') continue;
      if (!line.empty() && !within_pair && line.back() == '0' && digit == 'F') continue;
      line += digit;
    }
    lines.push_back(line);
  }
  return lines;
}

/// The listing of `lines` whose checksum line agrees with them once one F0
/// in them is swapped to 0F.
TypedListing SwappedBack(Lines lines) {
  const int sum = TypedListing::SumOf(lines);
  lines.push_back("");
  lines.push_back(";checksum " + std::to_string((sum + kChecksumModulus - 225) % kChecksumModulus));
  return TypedListing{lines};
}

/// `line` with an F0 pair at `at` (even), its neighbours 5s so that no other
/// swap across the pairs lowers the sum by 225.
void PutF0(std::string& line, size_t at) {
  line.replace(at - 1, 4, "5F05");
}

TEST(ListingDiagnosisTest, EightSwapPlacesAreNamedAndALateOneInALongListingToo) {
  // Exactly as many places as are shown: each is named, none counted.
  Lines eight = FillerWithoutDownSwaps(4);
  for (size_t k = 0; k < 8; ++k) PutF0(eight[k / 2], 10 + 20 * (k % 2));
  const TypedListing named = SwappedBack(eight);
  ASSERT_EQ(named.Swaps().size(), 8u);
  EXPECT_EQ(Report(named.Text()), SumNotes(named));

  // Many lines as tohex writes them, where every other change a swap makes
  // has all its places shown long before: the one place of this change, in
  // the last line, is still named.
  Lines long_listing = FillerWithoutDownSwaps(204);
  PutF0(long_listing.back(), 40);
  const TypedListing late = SwappedBack(long_listing);
  const Lines report = Report(late.Text());
  const std::string place = "T.HEX:204:41: note: with '0F' for 'F0' the checksum agrees";
  EXPECT_NE(std::ranges::find(report, place), report.end()) << report.front();
  EXPECT_EQ(std::ranges::count_if(report,
                                  [](const std::string& line) {
                                    return line.find("the checksum agrees") != std::string::npos;
                                  }),
            1);
}

TEST(ListingDiagnosisTest, EightEditsAreNamedNoneCounted) {
  // Lines of 16 digits, one of them with a 1 gone from before an even column:
  // exactly eight insertions mend it.
  const Lines lines = {std::string(16, '0'), std::string(15, '0'), std::string(16, '0'),
                       std::string(16, '0'), ";checksum 16"};
  Lines expected = {"T.HEX:2: 15 digits, an odd number: a digit is missing or one too many"};
  for (int column = 1; column <= 15; column += 2) {
    expected.push_back("T.HEX:2:" + std::to_string(column) +
                       ": note: with '1' inserted here the checksum agrees");
  }
  expected.push_back(
      "T.HEX: note: the bytes sum to 16 less than the checksum line says; one first digit of a "
      "pair typed 1 too low would do that");
  EXPECT_EQ(Report(Joined(lines)), expected);
}

TEST(ListingDiagnosisTest, ALineTypedTwiceAcrossAnEmptyLineNamesItsTwin) {
  TypedListing typed = TypedFromTohex(300);
  typed.lines.insert(typed.lines.begin() + 5, "");
  typed.lines.insert(typed.lines.begin() + 6, typed.lines[4]);
  const Lines report = Report(typed.Text());
  EXPECT_NE(std::ranges::find(report,
                              "T.HEX:7: note: the same digits as line 5; without this "
                              "line the checksum agrees"),
            report.end())
      << report.back();
}

}  // namespace
}  // namespace vornake
