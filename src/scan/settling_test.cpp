#include "scan/settling.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <span>

#include "convert/line_sum.h"
#include "scan/scanned_listing.h"
#include "scan/scripted_pages.h"

namespace vornake::scan {
namespace {

using testing::Checksum;
using testing::DataLines;
using testing::Line;
using testing::SomeBytes;
using testing::Unsure;

/// A page of a listing of `bytes`: a heading, the data lines, the empty
/// line's place, the checksum line and a page number.
struct ScriptedPage {
  explicit ScriptedPage(const std::vector<uint8_t>& bytes, int checksum = -1) {
    page.lines.push_back(Line("PROG.HEX  PRINTED 1 JAN"));
    for (const std::string& line : DataLines(bytes)) page.lines.push_back(Line(line));
    page.lines.push_back(
        Line(";checksum " + std::to_string(checksum < 0 ? Checksum(bytes) : checksum)));
    page.lines.push_back(Line("- 1 -"));
  }
  /// Data line `n` (from 0) of the page.
  RecognisedLine& Data(size_t n) { return page.lines.at(n + 1); }
  ScanOutcome Scan(bool verbose = true) const {
    std::vector<LeftOutLine> left_out;
    std::vector<ListingLine> lines = FindListingLines(page, 1, left_out);
    return SettleListing(std::move(lines), left_out, "OUT.HEX", verbose);
  }
  PageRecognition page;
};

std::string Expected(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const std::string& line : DataLines(bytes)) text += line + "\r\n";
  text += "\r\n;checksum " + std::to_string(Checksum(bytes)) + " \r\n\x1a";
  while (text.size() % 128) text += '\x1a';
  return text;
}

TEST(FindListingLines, TakesTheListingsLinesAndLeavesOutTheRest) {
  const std::vector<uint8_t> bytes = SomeBytes(128);
  ScriptedPage page(bytes);
  std::vector<LeftOutLine> left_out;
  const std::vector<ListingLine> lines = FindListingLines(page.page, 3, left_out);
  ASSERT_EQ(lines.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].role, LineRole::kData);
    EXPECT_EQ(lines[i].line, i + 2);
    EXPECT_EQ(lines[i].page, 3u);
  }
  EXPECT_EQ(lines[4].role, LineRole::kChecksum);
  ASSERT_EQ(left_out.size(), 2u);
  EXPECT_EQ(left_out[0].line, 1u);
  EXPECT_EQ(left_out[0].text, "PROG.HEX  PRINTED 1 JAN");
  EXPECT_EQ(left_out[1].line, 7u);
}

TEST(FindListingLines, ReadsCommentLinesAsTheEngineMayMisreadThem) {
  struct Case {
    std::string text;
    bool listing_line;
    LineRole role;
  } cases[] = {
      {";checksum 1234", true, LineRole::kChecksum},
      {";checksum1234", true, LineRole::kChecksum},
      {"checksum 94", true, LineRole::kChecksum},
      {";chesksum 7", true, LineRole::kChecksum},
      {";sums 1A2B 3C4D", true, LineRole::kSums},
      {";sums 1A2B 3C4", true, LineRole::kSums},          // a digit missed, found by its place
      {"7sums 1A2B", true, LineRole::kSums},              // the semicolon misread
      {";checksum944 ;", true, LineRole::kChecksum},      // a speck read as a semicolon
      {";checksum 944 ee e", true, LineRole::kChecksum},  // specks read as letters
      {";ehecksum1443 ee 8", true, LineRole::kChecksum},  // and as a digit, apart
      {";checksum1217 2 ee", true, LineRole::kChecksum},  // a digit apart from the number
      {";comment 12", false, LineRole::kData},
      {"12", false, LineRole::kData},
      {"VORNAKE LISTING OF PROG.COM, PAGE 1 OF 2", false, LineRole::kData},
  };
  for (const Case& c : cases) {
    PageRecognition page;
    page.lines.push_back(Line(c.text));
    std::vector<LeftOutLine> left_out;
    const std::vector<ListingLine> lines = FindListingLines(page, 1, left_out);
    ASSERT_EQ(lines.size(), c.listing_line ? 1u : 0u) << c.text;
    if (c.listing_line) {
      EXPECT_EQ(lines[0].role, c.role) << c.text;
    }
    if (c.listing_line && c.role == LineRole::kSums) {
      ASSERT_EQ(lines[0].chars.size() % 4, 0u) << c.text;
    }
  }
}

TEST(FindListingLines, ReadsEveryValueOfASumsLineInItsPlaceAtAPitchOfNoWholePixels) {
  // A pitch of 16.6 pixels, each box rounded to whole ones: the word's
  // four letters alone give 16.33.
  const std::string text = ";sums 2FBE 118E 2191 3D3A BFCA 430C A0EA 0AAC";
  RecognisedLine line;
  for (size_t cell = 0; cell < text.size(); ++cell) {
    const int x = static_cast<int>(std::lround(cell * 16.6));
    RecognisedChar c;
    c.box = {x, 0, text[cell] == ' ' ? x : x + 12, 24};
    c.choices = {{text[cell], 99}};
    line.chars.push_back(c);
  }
  PageRecognition page;
  page.lines.push_back(line);
  std::vector<LeftOutLine> left_out;
  const std::vector<ListingLine> lines = FindListingLines(page, 1, left_out);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].role, LineRole::kSums);
  std::string digits;
  for (const ReadChar& c : lines[0].chars) digits += c.chosen;
  EXPECT_EQ(digits, "2FBE118E21913D3ABFCA430CA0EA0AAC");
}

TEST(FindListingLines, HoldsADataLineToItsPitch) {
  const std::string digits = DataLines(SomeBytes(32))[0];
  // A character the engine missed leaves a gap of a cell: any digit may stand there.
  RecognisedLine missed = Line(digits);
  missed.chars.erase(missed.chars.begin() + 10);
  // Two readings crowd one cell: the less sure goes.
  RecognisedLine crowded = Line(digits);
  RecognisedChar extra = crowded.chars[20];
  extra.box.left += 3;
  extra.box.right += 3;
  extra.choices = {{'8', 30}};
  crowded.chars.insert(crowded.chars.begin() + 21, extra);
  PageRecognition page{{missed, crowded}};
  std::vector<LeftOutLine> left_out;
  const std::vector<ListingLine> lines = FindListingLines(page, 1, left_out);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].chars.size(), 64u);
  EXPECT_TRUE(lines[0].chars[10].unsure);
  EXPECT_EQ(lines[0].chars[10].candidates.size(), 16u);
  EXPECT_EQ(lines[0].chars[11].chosen, digits[11]);
  ASSERT_EQ(lines[1].chars.size(), 64u);
  std::string read;
  for (const ReadChar& c : lines[1].chars) read += c.chosen;
  EXPECT_EQ(read, digits);
}

TEST(Settling, OneUnsureCharacterSettledByTheChecksum) {
  const std::vector<uint8_t> bytes = SomeBytes(128);
  ScriptedPage page(bytes);
  // Line 2, digit 23 read B, 8 its other reading; the page has '8'... or 'B'.
  const std::string digits = DataLines(bytes)[1];
  const char truth = digits[22];
  const char other = truth == '8' ? 'B' : '8';
  Unsure(page.Data(1), 22, std::string{other, truth});
  const ScanOutcome outcome = page.Scan();
  EXPECT_TRUE(outcome.verified);
  EXPECT_EQ(outcome.open, 0u);
  EXPECT_EQ(outcome.listing.text, Expected(bytes));
  ASSERT_EQ(outcome.notes.size(), 3u);
  EXPECT_EQ(outcome.notes[0],
            "OUT.HEX: note: left out page 1, line 1, not a listing line: PROG.HEX  PRINTED 1 JAN");
  EXPECT_EQ(outcome.notes[1], "OUT.HEX: note: left out page 1, line 7, not a listing line: - 1 -");
  EXPECT_EQ(outcome.notes[2], std::string("OUT.HEX:2:23: note: read '") + other + "' or '" + truth +
                                  "' (page 1, line 3); '" + truth + "' makes the sums agree");
  // Without -v a settled character says nothing.
  EXPECT_TRUE(page.Scan(false).notes.empty());
}

TEST(Settling, TwoUnsureCharactersOfWhichNoSingleChoiceAgreesStayOpen) {
  const std::vector<uint8_t> bytes = SomeBytes(128);
  ScriptedPage page(bytes);
  // A high digit one too high and another one too low: the page's reading
  // and the swapped one both make the checksum agree.
  const std::string line = DataLines(bytes)[0];
  auto up = [](char c) { return "0123456789ABCDEF"[(HexDigitValue(c) + 1) % 16]; };
  auto down = [](char c) { return "0123456789ABCDEF"[(HexDigitValue(c) + 15) % 16]; };
  // Two high digits of the line, the first not F and the second not 0.
  size_t a = 0, b = 2;
  while (line[a] == 'F') a += 2;
  while (b == a || line[b] == '0') b += 2;
  Unsure(page.Data(0), a, std::string{line[a], up(line[a])});
  Unsure(page.Data(0), b, std::string{line[b], down(line[b])});
  const ScanOutcome outcome = page.Scan(false);
  EXPECT_FALSE(outcome.verified);
  EXPECT_EQ(outcome.open, 2u);
  EXPECT_EQ(outcome.listing.text, Expected(bytes));  // each keeps the engine's best
  ASSERT_EQ(outcome.notes.size(), 2u);
  auto note = [&](size_t i, char other) {
    const std::string at = std::to_string(i + 1);
    return "OUT.HEX:1:" + at + ": note: '" + line[i] + "' or '" + other +
           "'? look at page 1, line 2, digit " + at;
  };
  EXPECT_EQ(outcome.notes[0], note(std::min(a, b), a < b ? up(line[a]) : down(line[b])));
  EXPECT_EQ(outcome.notes[1], note(std::max(a, b), a < b ? down(line[b]) : up(line[a])));
}

TEST(Settling, AWrongCharacterTheEngineWasSureOfIsNeverVerified) {
  const std::vector<uint8_t> bytes = SomeBytes(128);
  ScriptedPage page(bytes);
  RecognisedChar& wrong = page.Data(2).chars[5];
  wrong.choices = {{wrong.best() == '0' ? '1' : '0', 99}};
  // An unsure character elsewhere must not be bent to hide it.
  Unsure(page.Data(3), 7, std::string{DataLines(bytes)[3][7], '8', 'B'});
  const ScanOutcome outcome = page.Scan(false);
  EXPECT_FALSE(outcome.verified);
  EXPECT_FALSE(outcome.verification.Agrees());
  EXPECT_EQ(outcome.verification.Verdict().rfind("CHECKSUM INCORRECT", 0), 0u);
}

TEST(Settling, LineSumsSettleEachLineOnItsOwn) {
  const std::vector<uint8_t> bytes = SomeBytes(32 * 12);
  const std::vector<std::string> data = DataLines(bytes);
  PageRecognition page;
  std::vector<std::string> expected;
  // Groups of 8 lines, each followed by its sums line.
  for (size_t group = 0; group < data.size(); group += 8) {
    std::string sums = ";sums";
    for (size_t i = group; i < data.size() && i < group + 8; ++i) {
      page.lines.push_back(Line(data[i]));
      expected.push_back(data[i]);
      const std::span<const uint8_t> line(bytes.data() + 32 * i, 32);
      char value[5];
      std::snprintf(value, sizeof value, "%04X", LineSum(line));
      sums += std::string(" ") + value;
    }
    page.lines.push_back(Line(sums));
    expected.push_back(sums);
  }
  page.lines.push_back(Line(";checksum " + std::to_string(Checksum(bytes))));
  // Two unsure characters on each of five lines: far too many for the
  // checksum alone, one line at a time for the sums.
  for (size_t n : {0, 1, 4, 8, 9}) {
    RecognisedLine& line = page.lines[n < 8 ? n : n + 1];
    for (size_t i : {3, 40}) {
      const char truth = data[n][i];
      Unsure(line, i, std::string{truth == 'E' ? 'F' : 'E', truth});
    }
  }
  std::vector<LeftOutLine> left_out;
  const ScanOutcome outcome =
      SettleListing(FindListingLines(page, 1, left_out), left_out, "OUT.HEX", false);
  EXPECT_TRUE(outcome.verified);
  EXPECT_EQ(outcome.open, 0u);
  std::string text;
  for (const std::string& line : expected) text += line + "\r\n";
  EXPECT_EQ(outcome.listing.text.substr(0, text.size()), text);
  // A wrong reading the engine was sure of fails its line's sum, even where
  // it cancels in the checksum.
  RecognisedLine& first = page.lines[0];
  RecognisedLine& second = page.lines[1];
  auto shift = [](RecognisedLine& line, size_t i, int by) {
    line.chars[i].choices = {
        {"0123456789ABCDEF"[(HexDigitValue(line.chars[i].best()) + 16 + by) % 16], 99}};
  };
  if (HexDigitValue(first.chars[11].best()) < 15 && HexDigitValue(second.chars[11].best()) > 0) {
    shift(first, 11, 1);
    shift(second, 11, -1);
  } else {
    shift(first, 11, -1);
    shift(second, 11, 1);
  }
  const ScanOutcome cancelled =
      SettleListing(FindListingLines(page, 1, left_out), left_out, "OUT.HEX", false);
  EXPECT_TRUE(cancelled.verification.Agrees());
  EXPECT_FALSE(cancelled.verified);
}

TEST(Settling, AMissedCharacterIsFoundByTheChecksum) {
  const std::vector<uint8_t> bytes = SomeBytes(128);
  ScriptedPage page(bytes);
  page.Data(1).chars.erase(page.Data(1).chars.begin() + 30);
  const ScanOutcome outcome = page.Scan(true);
  EXPECT_TRUE(outcome.verified);
  EXPECT_EQ(outcome.listing.text, Expected(bytes));
  EXPECT_EQ(outcome.notes.back(),
            std::string("OUT.HEX:2:31: note: read no digit (page 1, line 3); '") +
                DataLines(bytes)[1][30] + "' makes the sums agree");
}

TEST(Settling, AnUnsureDigitOfTheChecksumLineIsWeighedToo) {
  const std::vector<uint8_t> bytes = SomeBytes(128);
  const int sum = Checksum(bytes);
  ScriptedPage page(bytes);
  RecognisedLine& checksum = page.page.lines[5];
  const size_t first_digit = std::string(";checksum ").size();
  const char truth = checksum.chars[first_digit].best();
  Unsure(checksum, first_digit, std::string{truth == '8' ? '3' : '8', truth});
  const ScanOutcome outcome = page.Scan(false);
  EXPECT_TRUE(outcome.verified) << sum;
  EXPECT_EQ(outcome.listing.text, Expected(bytes));
}

/// A page of a listing of `bytes` with line sums: groups of 8 data lines,
/// each followed by its sums line, then the checksum line.
struct SummedPage {
  explicit SummedPage(const std::vector<uint8_t>& bytes) : data(DataLines(bytes)) {
    for (size_t group = 0; group < data.size(); group += 8) {
      std::string sums = ";sums";
      for (size_t i = group; i < data.size() && i < group + 8; ++i) {
        page.lines.push_back(Line(data[i]));
        sums += " " + Value(std::span<const uint8_t>(bytes).subspan(32 * i, 32));
      }
      page.lines.push_back(Line(sums));
    }
    for (const RecognisedLine& line : page.lines) text += line.Text() + "\r\n";
    page.lines.push_back(Line(";checksum " + std::to_string(Checksum(bytes))));
  }
  static std::string Value(std::span<const uint8_t> line) {
    char value[5];
    std::snprintf(value, sizeof value, "%04X", LineSum(line));
    return value;
  }
  /// Data line `n` (from 0), in a group of 8 before its sums line.
  RecognisedLine& Data(size_t n) { return page.lines.at(n + n / 8); }
  /// The sums line of data line `n`, and its value's first character there.
  RecognisedLine& Sums(size_t n) {
    return page.lines.at(n / 8 * 9 + std::min<size_t>(8, data.size() - n / 8 * 8));
  }
  static size_t ValueAt(size_t n) { return 6 + 5 * (n % 8); }
  ScanOutcome Scan(bool verbose = false) const {
    std::vector<LeftOutLine> left_out;
    return SettleListing(FindListingLines(page, 1, left_out), left_out, "OUT.HEX", verbose);
  }
  std::vector<std::string> data;
  PageRecognition page;
  std::string text;  ///< the page's lines, up to the checksum line
};

char OtherThan(char c) {
  return c == 'E' ? 'F' : 'E';
}

TEST(LineSumSettling, AMisreadSumDigitIsSettledWithItsLinesCharacters) {
  const std::vector<uint8_t> bytes = SomeBytes(32 * 12);
  SummedPage page(bytes);
  // Line 3's sum read with its second digit wrong (the right one its other
  // reading) and two of its own digits unsure, the wrong ones read best:
  // one joint choice makes the line agree.
  RecognisedLine& sums = page.Sums(3);
  const size_t digit = SummedPage::ValueAt(3) + 1;
  const char sum_truth = sums.chars[digit].best();
  Unsure(sums, digit, std::string{OtherThan(sum_truth), sum_truth});
  for (size_t i : {5, 50}) {
    const char truth = page.data[3][i];
    Unsure(page.Data(3), i, std::string{OtherThan(truth), truth});
  }
  const ScanOutcome outcome = page.Scan(true);
  EXPECT_TRUE(outcome.verified);
  EXPECT_EQ(outcome.open, 0u);
  EXPECT_EQ(outcome.listing.text.substr(0, page.text.size()), page.text);
  EXPECT_NE(std::find(outcome.notes.begin(), outcome.notes.end(),
                      std::string("OUT.HEX:9:") + std::to_string(digit + 1) + ": note: read '" +
                          OtherThan(sum_truth) + "' or '" + sum_truth + "' (page 1, line 9); '" +
                          sum_truth + "' makes the sums agree"),
            outcome.notes.end());
}

TEST(LineSumSettling, ALineWhoseSumCannotBeReadIsSettledByTheChecksum) {
  const std::vector<uint8_t> bytes = SomeBytes(32 * 12);
  SummedPage page(bytes);
  const char truth = page.data[11][20];
  Unsure(page.Data(11), 20, std::string{OtherThan(truth), truth});
  // The sum of line 11 (the last value of its sums line): its last three
  // digits missed by the engine, too many choices to weigh with the line's
  // own until the checksum settled the line; or a digit read wrong and sure.
  for (const bool missed : {true, false}) {
    SummedPage read = page;
    RecognisedLine& sums = read.Sums(11);
    const size_t value = SummedPage::ValueAt(11);
    ASSERT_EQ(sums.chars.size(), value + 4);
    if (missed) {
      sums.chars.resize(value + 1);
    } else {
      sums.chars[value + 3].choices = {{OtherThan(sums.chars[value + 3].best()), 99}};
    }
    const ScanOutcome outcome = read.Scan();
    SCOPED_TRACE(missed ? "missed" : "misread");
    // The line's data as the page has it.
    EXPECT_NE(outcome.listing.text.find(page.data[11] + "\r\n"), std::string::npos);
    EXPECT_EQ(outcome.open, 0u);
    EXPECT_TRUE(outcome.verification.Agrees());
    // The missed digits then have one value to agree with; a misread one
    // leaves the sums line as written disagreeing with its line: never
    // verified.
    EXPECT_EQ(outcome.verified, missed);
    EXPECT_EQ(outcome.listing.text.substr(0, page.text.size()) == page.text, missed);
  }
}

TEST(LineSumSettling, NeverVerifiedWithAWrongByteOrASumsLineLeftOut) {
  const std::vector<uint8_t> bytes = SomeBytes(32 * 12);
  {
    // A wrong digit the engine was sure of, its line's sum digit unsure with
    // the reading that would make the wrong line agree.
    SummedPage page(bytes);
    RecognisedChar& wrong = page.Data(2).chars[63];
    const int truth = HexDigitValue(wrong.best());
    wrong.choices = {{"0123456789ABCDEF"[(truth + 1) % 16], 99}};
    RecognisedLine& sums = page.Sums(2);
    const size_t last = SummedPage::ValueAt(2) + 3;
    const char sum_truth = sums.chars[last].best();
    const char bent = "0123456789ABCDEF"[(HexDigitValue(sum_truth) + 1) % 16];
    Unsure(sums, last, std::string{sum_truth, bent});
    const ScanOutcome outcome = page.Scan();
    EXPECT_FALSE(outcome.verified);
    EXPECT_FALSE(outcome.verification.Agrees());
  }
  {
    // A sums line the engine read too badly to be taken for one: the bytes
    // are right, but the listing lacks a line of the page.
    SummedPage page(bytes);
    RecognisedLine& sums = page.Sums(11);
    sums = Line("sumsums " + sums.Text().substr(6));
    const ScanOutcome outcome = page.Scan();
    EXPECT_TRUE(outcome.verification.Agrees());
    EXPECT_FALSE(outcome.verified);
  }
  // The last group's sums line read as no listing line: left out as a line
  // of the page's digits, or lost altogether. Either is said.
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost);
    SummedPage page(bytes);
    RecognisedLine& sums = page.Sums(11);
    if (lost) {
      page.page.lines.erase(page.page.lines.begin() + (&sums - page.page.lines.data()));
    } else {
      sums = Line("2seume" + sums.Text().substr(6) + " 2");
    }
    const ScanOutcome outcome = page.Scan();
    EXPECT_TRUE(outcome.verification.Agrees());
    EXPECT_FALSE(outcome.verified);
    std::string said;
    for (const std::string& note : outcome.notes) said += note + "\n";
    EXPECT_NE(said.find("OUT.HEX:13: note: no sums line was read after this line; look at page 1 "
                        "after line 13"),
              std::string::npos)
        << said;
    if (!lost) {
      EXPECT_NE(said.find(" reads like a listing's line and could not be read; look at it"),
                std::string::npos)
          << said;
    }
  }
}

}  // namespace
}  // namespace vornake::scan
