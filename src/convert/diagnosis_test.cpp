#include "convert/diagnosis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "convert/engine.h"
#include "convert/stream_fakes.h"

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
    ConvertFromListing(source, nullptr, quiet, &diagnosis);
    const uint64_t count = diagnosis.FindingCount();
    Lines report = diagnosis.Report(name);
    EXPECT_EQ(count, FindingsIn(report)) << "pieces of " << piece;
    EXPECT_EQ(diagnosis.FindingCount(), count) << "the count changed by the report";
    if (first.empty()) first = report;
    EXPECT_EQ(report, first) << "pieces of " << piece;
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
        "pair typed 2 too low would do that"}},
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
        "T.HEX:3: note: the same digits as line 2",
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
      kTyped[2],        // 8: not covered
      kTyped[3],
      "; end",  // the verdict's line: the checksum line of line 7 is the last one
  });
  EXPECT_EQ(Report(listing),
            (Lines{"T.HEX:1: a comment line that names a checksum but is not read as one: the line "
                   "must begin with ;checksum or ;CHECKSUM",
                   "T.HEX:2: a comment line that names a checksum but is not read as one: the line "
                   "must begin with ;checksum or ;CHECKSUM",
                   "T.HEX:5: this checksum line disagrees (listing 5, bytes 154)",
                   "T.HEX:8: data after the last checksum line: its bytes are not covered by the "
                   "checksum",
                   "T.HEX: note: the bytes sum to 862 more than the checksum line says"}));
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
  ASSERT_EQ(report.size(), 102u);
  EXPECT_EQ(report[0], "T.HEX:1:1: 'x' is not a hex digit");
  EXPECT_EQ(report[99], "T.HEX:1:100: 'x' is not a hex digit");
  EXPECT_EQ(report[100], "T.HEX: 202 more findings");
  // Notes are not counted.
  EXPECT_EQ(
      report[101],
      "T.HEX: note: the bytes sum to 1 less than the checksum line says; one second digit of a "
      "pair typed 1 too low would do that");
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

TEST(ListingDiagnosisTest, MoreThanThreeEditsAreCounted) {
  // A digit gone from a line of zeros: a 1 inserted before any even column mends it.
  const Lines lines = {std::string(64, '0'), std::string(63, '0'), std::string(64, '0'),
                       std::string(64, '0'), ";checksum 16"};
  EXPECT_EQ(Report(Joined(lines)),
            (Lines{"T.HEX:2: 63 digits, an odd number: a digit is missing or one too many",
                   "T.HEX:2: note: 32 single edits of this line make the checksum agree",
                   "T.HEX: note: the bytes sum to 16 less than the checksum line says; one first "
                   "digit of a pair typed 1 too low would do that"}));
}

}  // namespace
}  // namespace vornake
