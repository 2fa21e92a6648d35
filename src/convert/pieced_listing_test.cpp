#include "convert/pieced_listing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert/diagnosis.h"
#include "convert/engine.h"
#include "convert/listing.h"
#include "convert/stream_fakes.h"

namespace vornake {
namespace {

using testing::TextSource;

class MemoryListing : public WholeListing {
 public:
  explicit MemoryListing(const std::string& text) : text_(text) {}
  std::span<const uint8_t> bytes() const override {
    return {reinterpret_cast<const uint8_t*>(text_.data()), text_.size()};
  }

 private:
  const std::string& text_;
};

/// Lines of 64 digits from a fixed sequence of bytes; every `repeat`-th line
/// repeats the line before it.
std::vector<std::string> DataLines(int count, int repeat = 0) {
  std::vector<std::string> lines;
  uint32_t state = 12345;
  for (int i = 0; i < count; ++i) {
    if (repeat > 0 && i > 0 && i % repeat == 0) {
      lines.push_back(lines.back());
      continue;
    }
    std::string line;
    for (int b = 0; b < 32; ++b) {
      state = state * 1103515245 + 12345;
      const int v = static_cast<int>(state >> 16) & 0xff;
      line += "0123456789ABCDEF"[v >> 4];
      line += "0123456789ABCDEF"[v & 15];
    }
    lines.push_back(line);
  }
  return lines;
}

int SumOf(const std::vector<std::string>& lines) {
  int sum = 0;
  for (const std::string& line : lines) {
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
      if (std::isxdigit(line[i]) && std::isxdigit(line[i + 1])) {
        sum += std::stoi(line.substr(i, 2), nullptr, 16);
      }
    }
  }
  return sum % 2048;
}

std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

/// As the writer makes it: the lines, an empty line, the checksum line, the
/// end mark and its filler; the checksum `off` from the lines' (the notes,
/// repeats among them, are given only where it disagrees).
std::string Written(const std::vector<std::string>& lines, const std::string& end = "\r\n",
                    int off = 0) {
  std::string text = Joined(lines, end) + end + ";checksum " +
                     std::to_string((SumOf(lines) + off) % 2048) + end + "\x1a";
  text.resize((text.size() + 127) / 128 * 128, '\x1a');
  return text;
}

/// As the writer makes it with a sums line after every 8 lines.
std::string WrittenWithSums(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    for (size_t i = 0; i < line.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
  }
  testing::TextSink sink;
  HexListingWriter writer(sink, LineSums::With);
  writer.WriteChunk(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  writer.FinishListing(static_cast<int16_t>(SumOf(lines)));
  return sink.text;
}

std::string Utf16(const std::string& text) {
  std::string wide = "\xff\xfe";
  for (char c : text) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

struct Listing {
  const char* name;
  std::string text;
};

std::vector<Listing> Listings() {
  const std::vector<std::string> lines = DataLines(40);
  std::vector<std::string> typed = lines;
  typed[7][20] = 'O';         // not a digit
  typed[12].erase(10, 2);     // a line of 62 digits
  typed[25].insert(30, " ");  // a blank inside
  typed[30] = typed[29];      // typed twice
  std::vector<std::string> lower = lines;
  for (char& c : lower[3]) c = static_cast<char>(std::tolower(c));
  std::vector<std::string> commented = lines;
  commented.insert(commented.begin() + 10, "; a comment between the lines");
  std::vector<std::string> two_sums(lines.begin(), lines.begin() + 20);
  two_sums.push_back(";checksum 5");
  two_sums.insert(two_sums.end(), lines.begin() + 20, lines.end());
  std::string long_line = lines[5] + lines[6] + lines[7] + lines[8] + lines[9];
  std::vector<std::string> with_long = lines;
  with_long[5] = long_line;
  std::string stray_nul = Written(lines);
  stray_nul.insert(66 * 4 + 64 + 1, 1, '\0');  // between the CR and the LF of line 5
  stray_nul.insert(66 * 9 + 64, 1, '\0');      // before the CR of line 10
  std::string end_mark_early = Joined(DataLines(40)).insert(66 * 20, "\x1a");
  // Each group is 8 lines and its sums line: 9 lines of the file.
  std::string slipped = WrittenWithSums(lines);
  slipped[66 * 20 + 47 * 2 + 5] = slipped[66 * 20 + 47 * 2 + 5] == '0' ? '1' : '0';
  std::string left_out = WrittenWithSums(lines);
  left_out.erase(66 * 26 + 47 * 3, 66);
  std::string mistyped_sum = WrittenWithSums(lines);
  const size_t fifth = mistyped_sum.find(";sums", 66 * 32);
  mistyped_sum[fifth + 7] = mistyped_sum[fifth + 7] == '0' ? '1' : '0';
  return {
      {"as written", Written(lines)},
      {"LF line ends", Written(lines, "\n")},
      {"CR line ends", Written(lines, "\r")},
      {"lower case", Written(lower)},
      {"a comment line", Written(commented)},
      {"a checksum line before the last", Written(two_sums)},
      {"data after the checksum line", Written(lines) + Joined({lines[1], lines[2]})},
      {"typos", Written(typed, "\r\n", 1)},
      {"lines typed twice", Written(DataLines(60, 7), "\r\n", 5)},
      {"lines typed twice, one the sum's difference", Written(DataLines(60, 7), "\n", 300)},
      {"a line past 255 characters", Written(with_long)},
      {"UTF-16", Utf16(Written(lines))},
      {"stray NULs", stray_nul},
      {"an end mark among the lines", end_mark_early},
      {"no line end at the end", Joined(lines) + ";checksum 1"},
      {"a checksum out of range", Joined(lines) + ";checksum 99999\r\n" + Joined(lines)},
      {"no checksum line", Joined(lines)},
      {"sums lines", WrittenWithSums(lines)},
      {"sums lines, a slip in the third group", slipped},
      {"sums lines, a line left out of the fourth group", left_out},
      {"sums lines, a sum mistyped", mistyped_sum},
      {"sums lines, lines typed twice", WrittenWithSums(DataLines(60, 7))},
      {"a sums line after many lines",
       Joined(lines) + ";sums 0123 4567 89AB CDEF 0123 4567 89AB CDEF\r\n;checksum 7\r\n"},
      {"a sums line a line short",
       Joined(std::vector<std::string>(lines.begin(), lines.begin() + 7)) +
           ";sums 0123 4567 89AB CDEF 0123 4567 89AB CDEF\r\n" + Written(lines, "\r\n", 3)},
  };
}

/// The kinds of place a cut may fall on in a listing, where it has them.
std::vector<std::pair<const char*, uint64_t>> Places(const std::string& text) {
  std::vector<std::pair<const char*, uint64_t>> places;
  const auto add = [&](const char* kind, size_t at) {
    if (at != std::string::npos && at > 0 && at < text.size()) places.emplace_back(kind, at);
  };
  add("inside a line", text.find('\n', 200) == std::string::npos ? 230 : text.find('\n', 200) - 30);
  add("at a CR LF", text.find("\r\n", 300));
  const size_t cr_lf = text.find("\r\n", 400);
  add("between CR and LF", cr_lf == std::string::npos ? cr_lf : cr_lf + 1);
  const size_t comment = text.find(';');
  add("in a comment line", comment == std::string::npos ? comment : comment + 3);
  const size_t checksum = text.rfind(";checksum");
  add("in the checksum line", checksum == std::string::npos ? checksum : checksum + 5);
  const size_t end_mark = text.find('\x1a');
  add("after the end mark", end_mark == std::string::npos ? end_mark : end_mark + 1);
  add("before a UTF-16 NUL", text.find('\0', 500));
  const size_t cr = text.find('\r', 600);
  add("at a CR alone",
      cr != std::string::npos && text[cr + 1] != '\n' ? cr + 1 : std::string::npos);
  return places;
}

/// What a reading gives: the outcome, the report and counts, or the failure.
struct Result {
  std::optional<ListingOutcome> outcome;
  std::vector<std::string> report;
  uint64_t findings = 0;
  bool swaps_matter = false;
  std::optional<uint64_t> overflow_line;
  uint64_t runs = 0;
};

Result Read(const std::string& text, ListingDiagnosis::Depth depth,
            const std::optional<PiecedListing::Cuts>& cuts, int threads) {
  Result result;
  ListingDiagnosis diagnosis(depth);
  ConversionObserver quiet;
  try {
    if (cuts) {
      MemoryListing whole(text);
      PiecedListing pieced(whole, *cuts, threads, depth != ListingDiagnosis::Depth::kFindingsOnly);
      result.outcome = CheckListing(pieced, quiet, &diagnosis, &pieced);
      result.runs = pieced.runs_taken();
    } else {
      TextSource source(text);
      result.outcome = CheckListing(source, quiet, &diagnosis);
    }
  } catch (const ChecksumOverflow& overflow) {
    result.overflow_line = overflow.line;
  }
  result.report = diagnosis.Report("T.HEX");
  result.findings = diagnosis.FindingCount();
  result.swaps_matter = diagnosis.SwapsMatter();
  return result;
}

void ExpectSame(const Result& pieced, const Result& whole) {
  EXPECT_EQ(pieced.overflow_line, whole.overflow_line);
  ASSERT_EQ(pieced.outcome.has_value(), whole.outcome.has_value());
  if (whole.outcome) {
    EXPECT_EQ(pieced.outcome->checksum, whole.outcome->checksum);
    EXPECT_EQ(pieced.outcome->any_checksum_line, whole.outcome->any_checksum_line);
    ASSERT_EQ(pieced.outcome->last_verdict.has_value(), whole.outcome->last_verdict.has_value());
    if (whole.outcome->last_verdict) {
      EXPECT_EQ(pieced.outcome->last_verdict->expected, whole.outcome->last_verdict->expected);
      EXPECT_EQ(pieced.outcome->last_verdict->checksum, whole.outcome->last_verdict->checksum);
      EXPECT_EQ(pieced.outcome->last_verdict->checksum_line,
                whole.outcome->last_verdict->checksum_line);
    }
  }
  EXPECT_EQ(pieced.report, whole.report);
  EXPECT_EQ(pieced.findings, whole.findings);
  EXPECT_EQ(pieced.swaps_matter, whole.swaps_matter);
}

/// `count` pieces: cuts spread evenly, and `place` among them when given.
PiecedListing::Cuts CutsOf(size_t size, size_t count, std::optional<uint64_t> place) {
  PiecedListing::Cuts cuts;
  for (size_t i = 1; i < count; ++i) cuts.at.push_back(size * i / count);
  if (place && !cuts.at.empty()) cuts.at[0] = *place;
  if (place && cuts.at.empty()) cuts.at.push_back(*place);
  return cuts;
}

TEST(PiecedListingTest, EveryCutAndPieceCountReadsAsOneReading) {
  using Depth = ListingDiagnosis::Depth;
  for (const Listing& listing : Listings()) {
    SCOPED_TRACE(listing.name);
    const std::vector<std::pair<const char*, uint64_t>> places = Places(listing.text);
    for (const Depth depth : {Depth::kFindingsOnly, Depth::kNotesWithoutSwaps, Depth::kWithNotes}) {
      SCOPED_TRACE(static_cast<int>(depth));
      const Result whole = Read(listing.text, depth, std::nullopt, 0);
      for (const size_t count : {1, 2, 3, 8}) {
        SCOPED_TRACE(count);
        ExpectSame(Read(listing.text, depth, CutsOf(listing.text.size(), count, std::nullopt), 0),
                   whole);
        if (count == 1) continue;
        for (const auto& [kind, at] : places) {
          SCOPED_TRACE(kind);
          ExpectSame(Read(listing.text, depth, CutsOf(listing.text.size(), count, at), 0), whole);
        }
      }
      // Every kind of place at once, read ahead by threads.
      PiecedListing::Cuts all;
      for (const auto& place : places) all.at.push_back(place.second);
      for (const int threads : {0, 3}) {
        SCOPED_TRACE(threads);
        ExpectSame(Read(listing.text, depth, all, threads), whole);
      }
    }
  }
}

TEST(PiecedListingTest, PiecesOfWrittenLinesAreTakenAsRuns) {
  // Without runs taken the other cases prove nothing: the written pieces of
  // these listings are taken whole, but for the one that holds the end.
  const std::vector<std::string> lines = DataLines(400, 9);
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    const std::string text = Written(lines, end);
    for (const auto depth :
         {ListingDiagnosis::Depth::kFindingsOnly, ListingDiagnosis::Depth::kNotesWithoutSwaps}) {
      const Result whole = Read(text, depth, std::nullopt, 0);
      for (const int threads : {0, 2}) {
        const Result pieced = Read(text, depth, CutsOf(text.size(), 8, std::nullopt), threads);
        ExpectSame(pieced, whole);
        EXPECT_EQ(pieced.runs, 7u) << end.size() << " " << threads;
      }
    }
    // Where every line's values are needed, none is.
    EXPECT_EQ(
        Read(text, ListingDiagnosis::Depth::kWithNotes, CutsOf(text.size(), 8, std::nullopt), 0)
            .runs,
        0u);
  }
  // Pieces of a fixed size, the way a file is cut.
  const std::string text = Written(lines);
  PiecedListing::Cuts cuts;
  cuts.piece = 1000;
  const Result pieced = Read(text, ListingDiagnosis::Depth::kFindingsOnly, cuts, 2);
  ExpectSame(pieced, Read(text, ListingDiagnosis::Depth::kFindingsOnly, std::nullopt, 0));
  EXPECT_GE(pieced.runs, text.size() / 1000 - 2);
}

TEST(PiecedListingTest, PiecesOfWrittenLinesWithSumsAreTakenAsRuns) {
  // 50 groups with their sums lines: the pieces are taken as runs, whether
  // or not a group crosses a cut, and read as one reading; one with a slip
  // is read by the reading itself.
  const std::vector<std::string> lines = DataLines(400, 9);
  std::string slipped = WrittenWithSums(lines);
  slipped[slipped.size() / 2] = slipped[slipped.size() / 2] == '0' ? '1' : '0';
  // The lines repeat one another here and there: the notes name them where
  // a group crosses a cut or a sums line stands between them.
  for (const std::string& text : {WrittenWithSums(lines), slipped}) {
    for (const auto depth :
         {ListingDiagnosis::Depth::kFindingsOnly, ListingDiagnosis::Depth::kNotesWithoutSwaps}) {
      const Result whole = Read(text, depth, std::nullopt, 0);
      for (const int threads : {0, 2}) {
        const Result pieced = Read(text, depth, CutsOf(text.size(), 8, std::nullopt), threads);
        ExpectSame(pieced, whole);
        EXPECT_GE(pieced.runs, 6u) << threads;
      }
      PiecedListing::Cuts cuts;
      cuts.piece = 1000;
      ExpectSame(Read(text, depth, cuts, 2), whole);
    }
  }
}

/// A listing whose copies fail (a file cut short, a failing disk): the
/// reading reads every piece itself.
class UncopiedListing : public MemoryListing {
 public:
  using MemoryListing::MemoryListing;
  bool Copy(uint64_t, std::span<uint8_t>) override { return false; }
};

TEST(PiecedListingTest, PiecesLargerThanABufferAndPiecesThatCannotBeCopied) {
  // Pieces of some buffers each, a group's slip in the third one: the pieces
  // are read through the buffer as when held whole, and taken as runs but
  // for the one with the slip and the end.
  const std::vector<std::string> lines = DataLines(24000, 9);
  std::string text = WrittenWithSums(lines);
  const size_t slip = text.size() * 5 / 8;
  text[slip] = text[slip] == '0' ? '1' : '0';
  const auto depth = ListingDiagnosis::Depth::kNotesWithoutSwaps;
  const Result whole = Read(text, depth, std::nullopt, 0);
  PiecedListing::Cuts cuts;
  cuts.piece = text.size() / 4;
  ASSERT_GT(cuts.piece, 2 * PiecedListing::kBuffer);
  for (const int threads : {0, 3}) {
    const Result pieced = Read(text, depth, cuts, threads);
    ExpectSame(pieced, whole);
    EXPECT_EQ(pieced.runs, 2u) << threads;
  }
  // Where nothing can be copied, nothing is taken as a run: the same report.
  Result uncopied;
  UncopiedListing listing(text);
  ListingDiagnosis diagnosis(depth);
  ConversionObserver quiet;
  PiecedListing pieced(listing, cuts, 3, true);
  uncopied.outcome = CheckListing(pieced, quiet, &diagnosis, &pieced);
  uncopied.report = diagnosis.Report("T.HEX");
  uncopied.findings = diagnosis.FindingCount();
  uncopied.swaps_matter = diagnosis.SwapsMatter();
  ExpectSame(uncopied, whole);
  EXPECT_EQ(pieced.runs_taken(), 0u);
}

TEST(PiecedListingTest, RepeatsBeyondThoseShownAreCountedAcrossPieces) {
  // 300 lines, every second one typed twice: more repeats than are shown,
  // spread over pieces, with one at each seam.
  const std::string text = Written(DataLines(300, 2), "\r\n", 1);
  const auto depth = ListingDiagnosis::Depth::kNotesWithoutSwaps;
  const Result whole = Read(text, depth, std::nullopt, 0);
  PiecedListing::Cuts cuts;
  for (size_t line = 1; line < 300; line += 37) cuts.at.push_back(line * 66);
  ExpectSame(Read(text, depth, cuts, 0), whole);
}

TEST(PiecedListingTest, LineEndsWhereTheReaderEndsALine) {
  const std::string text("AB\r\nCD\rEF\r\0\nGH\nIJ", 17);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const std::pair<uint64_t, std::optional<uint64_t>> cases[] = {
      {0, 0},    // the start
      {1, 4},    // inside a line: after its CR LF
      {3, 4},    // between CR and LF
      {4, 7},    // right after a line end: the next one, as no byte before is read
      {5, 7},    // after a CR alone
      {8, 12},   // not after a CR that a NUL follows: after the LF the reader joins to it
      {16, 17},  // the end
  };
  for (const auto& [from, expected] : cases) {
    EXPECT_EQ(LineEndAfter(bytes, from, 16), expected) << from;
  }
  EXPECT_EQ(LineEndAfter(bytes, 8, 3), std::nullopt) << "no line end within reach";
}

}  // namespace
}  // namespace vornake
