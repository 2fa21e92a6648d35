#include "convert/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/stream_fakes.h"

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
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST(ConvertToListing, ChunkEventsAroundEachPassAndTheChecksum) {
  struct Case {
    size_t size;
    Log log;
  };
  const std::vector<Case> cases = {
      {0, {"R", "W0", "w0"}},
      {1, {"R", "W128", "w128"}},
      {24000, {"R", "W24000", "w24000", "R", "W64", "w64"}},
      {47950, {"R", "W24000", "w24000", "R", "W24000", "w24000", "R", "W0", "w0"}},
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
}

TEST(ConvertFromListing, VerdictsOfEveryCommentLineAndTheLast) {
  // 01 02 then a right checksum line, 03 then a comment, then a wrong one.
  const std::string listing = "; start\r\n0102\r\n;checksum 3\r\n03\r\n; note\r\n;CHECKSUM 9\r\n";
  for (size_t piece : {size_t{1}, size_t{7}, listing.size()}) {
    SCOPED_TRACE(piece);
    TextSource source(listing, piece);
    RecordBytes records;
    Events events;
    const ListingOutcome outcome = ConvertFromListing(source, &records, events);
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
    const ListingOutcome outcome = ConvertFromListing(source, check ? nullptr : &records, events);
    EXPECT_EQ(events.log, (Log{"R", "W24000", "w24000", "R", "W64", "w64"}));
    EXPECT_EQ(outcome.checksum, 24064 * 0x11 % 2048);
    EXPECT_FALSE(outcome.any_checksum_line);
    EXPECT_FALSE(outcome.last_verdict);
    EXPECT_EQ(records.bytes, check ? "" : std::string(24064, '\x11'));
  }
}

TEST(ConvertFromListing, AChecksumOutOfRangeNamesItsLine) {
  const std::string listing = "01\n\n; x\r\n;checksum 40000\r\n";
  TextSource source(listing, 3);
  RecordBytes records;
  Events events;
  try {
    ConvertFromListing(source, &records, events);
    ADD_FAILURE() << "no failure";
  } catch (const ChecksumOverflow& overflow) {
    EXPECT_EQ(overflow.code(), error_code::kOverflow);
    EXPECT_EQ(overflow.line, 4u);
  }
}

}  // namespace
}  // namespace vornake
