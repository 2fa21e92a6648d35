#include "convert/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/stream_fakes.h"
#include "support/sample_listings.h"

namespace vornake {
namespace {

using testing::BytesInput;
using testing::TextSink;
using testing::TextSource;

using testing::RecordBytes;

/// Every event as a word: R, W<count>, w<count>, C<expected>/<checksum>[!].
class Events : public ConversionObserver {
 public:
  void ChunkReading() override { log.push_back("R"); }
  void ChunkWriting(size_t count) override { log.push_back("W" + std::to_string(count)); }
  void ChunkWritten(size_t count) override { log.push_back("w" + std::to_string(count)); }
  void CommentLine(const ChecksumVerdict& v) override {
    log.push_back("C" + std::to_string(v.expected) + "/" + std::to_string(v.checksum) +
                  (v.checksum_line ? "!" : ""));
  }
  void InputRead() override {
    log.push_back("E");
    if (refuse_sum) throw std::runtime_error("changed");
  }
  std::vector<std::string> log;
  bool refuse_sum = false;
};

using Log = std::vector<std::string>;

TEST(ConvertToListing, ChunkEventsAroundEachPassAndTheChecksum) {
  struct Case {
    size_t size;
    Log log;
  };
  const std::vector<Case> cases = {
      {0, {"R", "W0", "w0", "E"}},
      {1, {"R", "W128", "w128", "E"}},
      {24000, {"R", "W24000", "w24000", "R", "W64", "w64", "E"}},
      {47950, {"R", "W24000", "w24000", "R", "W24000", "w24000", "R", "W0", "w0", "E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.size, '\xff');
    BytesInput input(bytes);
    TextSink sink;
    Events events;
    const int16_t checksum = ConvertToListing(input, sink, events);
    EXPECT_EQ(checksum, static_cast<int16_t>(c.size * 255 % 2048));
    EXPECT_EQ(events.log, c.log);
    EXPECT_TRUE(sink.text.ends_with(";checksum " + std::to_string(checksum) + " \r\n"));
  }
  // Refused once the input is read: the digit lines, no checksum line.
  BytesInput input(std::string(100, '\xff'));
  TextSink sink;
  Events events;
  events.refuse_sum = true;
  EXPECT_THROW(ConvertToListing(input, sink, events), std::runtime_error);
  EXPECT_NE(sink.text.find("FFFF"), std::string::npos);
  EXPECT_EQ(sink.text.find(";checksum"), std::string::npos);
}

TEST(ConvertFromListing, VerdictsOfEveryCommentLineAndTheLast) {
  // 01 02 then a right checksum line, 03 then a comment, then a wrong one.
  const std::string listing = "; start\r\n0102\r\n;checksum 3\r\n03\r\n; note\r\n;CHECKSUM 9\r\n";
  for (size_t piece : {size_t{1}, size_t{7}, listing.size()}) {
    SCOPED_TRACE(piece);
    TextSource source(listing, piece);
    RecordBytes records;
    Events events;
    const ListingOutcome outcome = ConvertFromListing(source, records, events);
    EXPECT_EQ(events.log, (Log{"R", "C0/0", "C3/3!", "C3/6", "C9/6!", "W3", "w3"}));
    EXPECT_EQ(records.bytes, std::string("\x01\x02\x03\x00", 4));
    EXPECT_EQ(outcome.checksum, 6);
    EXPECT_TRUE(outcome.any_checksum_line);
    ASSERT_TRUE(outcome.last_verdict);
    EXPECT_FALSE(outcome.last_verdict->correct());
  }
}

TEST(ConvertFromListing, ChunksAtTheSeamAndACheckThatWritesNothing) {
  // 24,064 bytes on lines of 64 digits: a full chunk, then 64 values.
  std::string listing;
  for (int line = 0; line < 752; ++line) listing += std::string(64, '1') + "\r\n";
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check);
    TextSource source(listing, 1000);
    RecordBytes records;
    Events events;
    const ListingOutcome outcome =
        check ? CheckListing(source, events) : ConvertFromListing(source, records, events);
    EXPECT_EQ(events.log, (Log{"R", "W24000", "w24000", "R", "W64", "w64"}));
    EXPECT_EQ(outcome.checksum, 24064 * 0x11 % 2048);
    EXPECT_FALSE(outcome.any_checksum_line);
    EXPECT_FALSE(outcome.last_verdict);
    EXPECT_EQ(records.bytes, check ? "" : std::string(24064, '\x11'));
  }
}

/// A listing read with every line end the reader knows: what it gives, and
/// what the diagnosis finds in it.
struct Read {
  std::string records;
  Log events;
  int16_t checksum = 0;
  std::vector<std::string> report;
  bool operator==(const Read&) const = default;
};

Read ReadListing(const std::string& listing, size_t piece) {
  TextSource source(listing, piece);
  RecordBytes records;
  Events events;
  ListingDiagnosis diagnosis;
  const ListingOutcome outcome = ConvertFromListing(source, records, events, &diagnosis);
  return {records.bytes, events.log, outcome.checksum, diagnosis.Report("T")};
}

TEST(ConvertFromListing, EveryLineEndGivesTheSameBytesAndFindings) {
  // 800 written lines, so that a chunk seam falls among them, with an O typed
  // for a 0 in line 400 and a digit left out of line 751, the first line
  // after the seam.
  std::string bytes(800 * 32, '\0');
  uint32_t seed = 3;
  for (char& b : bytes) b = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  bytes[399 * 32] = '\x0f';
  BytesInput input(bytes);
  TextSink sink;
  Events quiet;
  ConvertToListing(input, sink, quiet);
  std::string crlf = sink.text.substr(0, sink.text.find('\x1a'));
  crlf[399 * 66] = 'O';
  crlf.erase(750 * 66 + 7, 1);
  auto with_ends = [&](auto&& end_of) {
    std::string text;
    // Needs a text that ends in CR LF: without it, find would give npos and the step past it would
    // wrap round.
    for (size_t at = 0, line = 0, next; at < crlf.size(); at = next + 2, ++line) {
      next = crlf.find("\r\n", at);
      text += crlf.substr(at, next - at) + end_of(line);
    }
    return text;
  };
  const Read expected = ReadListing(crlf, crlf.size());
  ASSERT_EQ(expected.report.size(), 3u);  // the O, the odd count and the sum
  static const char* const kMixed[] = {"\n", "\r", "\r\n", "\r", "\r", "\n"};
  const std::pair<const char*, std::string> listings[] = {
      {"CR LF", crlf},
      {"LF", with_ends([](size_t) { return "\n"; })},
      {"CR", with_ends([](size_t) { return "\r"; })},
      {"mixed", with_ends([](size_t line) { return kMixed[line % 6]; })},
  };
  for (const auto& [name, listing] : listings) {
    // Pieces that cut lines everywhere, that end after a CR, and windows.
    for (size_t piece : {size_t{7}, size_t{65}, size_t{66}, size_t{4096}, listing.size()}) {
      EXPECT_TRUE(ReadListing(listing, piece) == expected) << name << ", pieces of " << piece;
    }
  }
}

TEST(ConvertToListing, LineSumsAfterEveryEightLinesAndTheLastAndNothingElseChanged) {
  // Groups that end at a chunk's seam (750 lines) and past it, a short last
  // group, an empty file.
  for (size_t size : {size_t{0}, size_t{1}, size_t{256}, size_t{24000}, size_t{24000 + 384}}) {
    SCOPED_TRACE(size);
    const std::string bytes = test_support::SampleBytes(size);
    BytesInput with_input(bytes), without_input(bytes);
    TextSink with, without;
    Events with_events, without_events;
    EXPECT_EQ(ConvertToListing(with_input, with, with_events, LineSums::With),
              ConvertToListing(without_input, without, without_events));
    const std::string expected = test_support::ExpectedListingWithSums(bytes);
    EXPECT_EQ(with.text, expected.substr(0, expected.find('\x1a')));
    EXPECT_EQ(with_events.log, without_events.log);
    std::string stripped;
    for (size_t at = 0, end; at < with.text.size(); at = end + 2) {
      end = with.text.find("\r\n", at);
      if (!with.text.substr(at).starts_with(";sums"))
        stripped += with.text.substr(at, end + 2 - at);
    }
    EXPECT_EQ(stripped, without.text);
  }
}

TEST(ConvertFromListing, SumsLinesGiveTheSameBytesInEveryPieceAndEveryLineEnd) {
  // 800 lines, a chunk's seam among them, with and without their sums.
  const std::string bytes = test_support::SampleBytes(800 * 32);
  const std::string with = test_support::ExpectedListingWithSums(bytes);
  const std::string without = test_support::ExpectedListing(bytes);
  const Read plain = ReadListing(without, without.size());
  ASSERT_TRUE(plain.report.empty());
  auto with_ends = [&](const char* end) {
    std::string text;
    for (size_t at = 0, next; (next = with.find("\r\n", at)) != std::string::npos; at = next + 2) {
      text += with.substr(at, next - at) + end;
    }
    return text;
  };
  for (const std::string& listing : {with, with_ends("\n"), with_ends("\r")}) {
    for (size_t piece : {size_t{7}, size_t{47}, size_t{4096}, listing.size()}) {
      SCOPED_TRACE(piece);
      const Read read = ReadListing(listing, piece);
      EXPECT_EQ(read.records, plain.records);
      EXPECT_EQ(read.checksum, plain.checksum);
      EXPECT_EQ(read.report, plain.report);
      // A verdict for each sums line too, as for any comment line; the
      // checksum line's last.
      EXPECT_EQ(
          std::ranges::count_if(read.events, [](const std::string& e) { return e[0] == 'C'; }),
          100 + 1);
      EXPECT_EQ(read.events[read.events.size() - 3], plain.events[plain.events.size() - 3]);
    }
  }
}

TEST(ConvertFromListing, AChecksumOutOfRangeNamesItsLine) {
  const std::string listing = "01\n\n; x\r\n;checksum 40000\r\n";
  TextSource source(listing, 3);
  RecordBytes records;
  Events events;
  try {
    ConvertFromListing(source, records, events);
    ADD_FAILURE() << "no failure";
  } catch (const ChecksumOverflow& overflow) {
    EXPECT_EQ(overflow.code(), error_code::kOverflow);
    EXPECT_EQ(overflow.line, 4u);
  }
}

}  // namespace
}  // namespace vornake

namespace vornake {
namespace {

/// A sink that lends room of its own, up to `piece` bytes at a time, as the
/// write-behind buffers do.
class RoomSink : public ByteSink {
 public:
  explicit RoomSink(size_t piece) : piece_(piece) {}
  void Write(std::span<const uint8_t> bytes) override { text.append(bytes.begin(), bytes.end()); }
  std::span<uint8_t> Room(size_t size) override {
    room_.resize(std::min(size, piece_ - text.size() % piece_));
    return room_;
  }
  void Commit(size_t n) override { text.append(room_.begin(), room_.begin() + n); }
  std::string text;

 private:
  size_t piece_;
  std::vector<uint8_t> room_;
};

TEST(ConvertToListing, LinesBuiltInLentRoomMakeTheSameListing) {
  // Room of a write buffer's size and of an odd one, around chunks and the
  // writer's own piece of lines, with and without sums lines.
  for (const size_t size : {size_t{1000}, size_t{24000 * 2 + 77}, size_t{3 << 20}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    for (const LineSums sums : {LineSums::Without, LineSums::With}) {
      ConversionObserver quiet;
      BytesInput one(bytes);
      TextSink plain;
      const int16_t checksum = ConvertToListing(one, plain, quiet, sums);
      for (const size_t piece : {size_t{1} << 20, size_t{200001}, size_t{65}}) {
        SCOPED_TRACE(std::to_string(size) + " " + std::to_string(piece));
        BytesInput other(bytes);
        RoomSink lent(piece);
        EXPECT_EQ(ConvertToListing(other, lent, quiet, sums), checksum);
        EXPECT_TRUE(lent.text == plain.text);
      }
    }
  }
}

}  // namespace
}  // namespace vornake
