/*
 * Runs both conversions from typed keys to finished files, on a file system and a screen held by a
 * ConvertFixture, and compares output bytes, screen rows and the sequence of status fields. The
 * sizes are chosen around the two units that shape a job: chunks of 24000 bytes, which set the
 * number of status passes, and blocks of 128 bytes, to which outputs are filled. The failure tests
 * catch the ProgramError of a job, hand it to the trap as the main loop would, and then look at
 * what is left in the output. Tests that loop over cases build a new fixture for each case, so
 * that no file, key or recorded state carries over.
 */
#include "jobs/conversions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/number.h"
#include "jobs/convert_fixture.h"
#include "jobs/select_files.h"
#include "support/sample_listings.h"

namespace vornake {
namespace {

using testing::ConvertFixture;
using testing::FakeKeys;
using namespace std::string_literals;
using test_support::ChecksumOf;
using test_support::DigitLines;
using test_support::ExpectedListing;
using test_support::Filled;
using test_support::RoundUpTo128;
using test_support::SampleBytes;

/// The status field sequence of row 19 for a job of `passes` chunk passes.
std::vector<std::string> StatusPasses(int passes) {
  // The field starts out idle and returns to idle after each read and each write, so n passes give
  // 1 + 4n entries: two passes make 9.
  std::vector<std::string> states = {"-"};
  for (int i = 0; i < passes; ++i) {
    for (const char* s : {"R", "-", "W", "-"}) states.push_back(s);
  }
  return states;
}

// Returns the ProgramError that the job threw. A job that ends normally is recorded as a test
// failure and yields code 0, so the caller can go on; an exception of another type passes through.
ProgramError ErrorOf(const std::function<void()>& job) {
  try {
    job();
  } catch (const ProgramError& error) {
    return error;
  }
  ADD_FAILURE() << "no failure";
  return ProgramError(0);
}

/// Row 20 from column 13 to 68 after a comment line.
std::string Row20(bool aha, const std::string& numbers, bool correct) {
  std::string row = aha ? "AHA ! A CHECKSUM !" : std::string(18, ' ');
  row += std::string(4, ' ') + numbers;
  row.resize(37, ' ');
  row += correct ? " CHECKSUM CORRECT. " : " CHECKSUM INCORRECT";
  return row;
}

// Holds one fixture per test and shortens the usual jobs to one call. The names given to the
// display have to match the names typed as keys.
class ConversionTest : public ::testing::Test {
 protected:
  /// Runs binary to hex on PROG.COM with the default output name PROG.HEX.
  std::optional<Text> BinaryToHex(const std::string& bytes) {
    f.fs.AddFile("PROG.COM", bytes);
    // The second, empty answer accepts the default output name.
    f.keys.Type("PROG.COM\r\r");
    f.display.input_name = "PROG.COM";
    f.display.output_name = "PROG.HEX";
    return ConvertBinaryToHex(f.context);
  }
  /// Runs hex to binary on PROG.HEX into PROG.BIN.
  std::optional<Text> HexToBinary(const std::string& listing) {
    f.fs.AddFile("PROG.HEX", listing);
    f.keys.Type("PROG.HEX\rPROG.BIN\r");
    f.display.input_name = "PROG.HEX";
    f.display.output_name = "PROG.BIN";
    return ConvertHexToBinary(f.context);
  }
  std::string Output(const std::string& name) { return f.fs.Contents(name).value_or("<none>"); }

  ConvertFixture f;
};

TEST_F(ConversionTest, BinaryToHexWritesTheListingByteForByte) {
  // The sizes sit on and next to the limits: nothing, a single byte, exactly one chunk and one
  // byte more, exactly two chunks, whole blocks that are no whole chunks (65408 is 511 blocks),
  // and a size of many chunks.
  const std::vector<size_t> sizes = {0, 1, 1000, 24000, 24001, 48000, 65408, 1100000};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    ConvertFixture fixture;
    const std::string bytes = SampleBytes(size);
    fixture.fs.AddFile("PROG.COM", bytes);
    fixture.keys.Type("PROG.COM\r\r");
    fixture.display.input_name = "PROG.COM";
    fixture.display.output_name = "PROG.HEX";
    EXPECT_EQ(ConvertBinaryToHex(fixture.context), Text("PROG.HEX"));
    EXPECT_TRUE(fixture.fs.Contents("PROG.HEX") == ExpectedListing(bytes));
    EXPECT_EQ(fixture.fs.Contents("PROG.COM"), bytes);
    EXPECT_FALSE(fixture.AnyFileOpen());
    // One pass per chunk, and one more after a chunk that filled the buffer.
    const int passes = static_cast<int>(RoundUpTo128(size) / 24000) + 1;
    EXPECT_EQ(fixture.display.states, StatusPasses(passes));
    // FormatInteger brings the blanks around the number, so the words on either side have none of
    // their own.
    const std::string report = "CHECKSUM" + FormatInteger(static_cast<int16_t>(ChecksumOf(bytes))) +
                               "ADDED TO OUTPUT FILE.";
    EXPECT_EQ(fixture.Row(20), std::string(21, ' ') + report);
  }
}

TEST_F(ConversionTest, BinaryToHexScreen) {
  // Nine bytes of 255 add up to 2295, but the report below has to show 247, which is 2048 less:
  // the checksum is not the plain sum.
  ASSERT_EQ(BinaryToHex(std::string(9, '\xff')), Text("PROG.HEX"));
  EXPECT_EQ(f.At(13, 29, 23), " CONVERT BINARY TO HEX ");
  // The first and last of the heading's 23 cells are blanks, so only their attributes show that
  // the reversed bar covers columns 29 to 51 in full.
  EXPECT_EQ(f.screen.CellAt(13, 29).attribute, AttributeOf(kReverseColours));
  EXPECT_EQ(f.screen.CellAt(13, 51).attribute, AttributeOf(kReverseColours));
  EXPECT_EQ(f.At(20, 22, 34), "CHECKSUM 247 ADDED TO OUTPUT FILE.");
  EXPECT_EQ(f.Row(19), "");
  // Comparing text would miss a blank cell left in reversed colours, so the attributes of both
  // rows are checked across the whole width.
  for (int column = 1; column <= kColumns; ++column) {
    EXPECT_EQ(f.screen.CellAt(19, column).attribute, AttributeOf(kNormalColours));
    EXPECT_EQ(f.screen.CellAt(20, column).attribute, AttributeOf(kNormalColours));
  }
  // The report's line end leaves the cursor on row 21.
  EXPECT_EQ(f.screen.CursorRow(), 21);
  EXPECT_EQ(f.screen.CursorColumn(), 1);
  EXPECT_EQ(f.screen.CurrentAttribute(), AttributeOf(kNormalColours));
}

TEST_F(ConversionTest, LongNamesLeaveTheirTailsOnRow19) {
  const std::string input_name = "PROGRAMS.BINARYFILE";  // 19 characters
  f.fs.AddFile(input_name, "x");
  f.keys.Type(input_name + "\rOUT.HEX\r");
  ASSERT_EQ(ConvertBinaryToHex(f.context), Text("OUT.HEX"));
  // " READING " and the name cover columns 13 to 40; 25 blanks clear to 37.
  EXPECT_EQ(f.Row(19), std::string(37, ' ') + "ILE");
}

// Both spellings of the quit answer are tried, one in each direction. The file system starts
// empty, so any name found at the end would have been made by a job that was given up.
TEST_F(ConversionTest, QuitLeavesNoFileAndNoOutput) {
  f.keys.Type("$\r");
  EXPECT_EQ(ConvertBinaryToHex(f.context), std::nullopt);
  f.keys.Type("<$>\r");
  EXPECT_EQ(ConvertHexToBinary(f.context), std::nullopt);
  EXPECT_FALSE(f.AnyFileOpen());
  EXPECT_TRUE(f.fs.Names(".").empty());
}

// 1000 bytes come back as 1024, the next multiple of 128. The 24 added zeros do not change the
// sum, so the checksum in the listing still agrees.
TEST_F(ConversionTest, RoundTripGivesTheBytesFilledToABlockAndACorrectChecksum) {
  const std::string bytes = SampleBytes(1000);
  ASSERT_EQ(BinaryToHex(bytes), Text("PROG.HEX"));
  f.screen.ClearScreen();  // as the title screen between two jobs
  f.keys.Type("PROG.HEX\rBACK.COM\r");
  ASSERT_EQ(ConvertHexToBinary(f.context), Text("BACK.COM"));
  EXPECT_TRUE(Output("BACK.COM") == Filled(bytes));
  const std::string sum = FormatInteger(static_cast<int16_t>(ChecksumOf(bytes)));
  // The first number is the one read from the comment line, the second the one computed from the
  // data; here they are equal.
  EXPECT_EQ(f.At(20, 13, 56), Row20(true, sum + sum, true));
  EXPECT_EQ(f.At(13, 29, 23), " CONVERT HEX TO BINARY ");
  EXPECT_EQ(f.screen.CellAt(13, 29).attribute, AttributeOf(kReverseColours));
  EXPECT_EQ(f.Row(19), "");
  EXPECT_FALSE(f.AnyFileOpen());
}

// One listing and what it must give. An empty row20 stands for 56 blanks, the row of a listing
// whose comment line was never met.
struct ListingCase {
  const char* name;
  std::string listing;
  std::string output;  ///< the bytes before the zero fill
  std::string row20;   ///< columns 13 to 68
};

/// The 300-digit line: pairs of 255 characters, a single digit, then the
/// 45-character rest of the line as a line of its own.
std::string LongLineValues(const std::string& digits) {
  // Reads one or two upper-case digits; a single digit counts as the low half, so "E" gives 14.
  auto value = [](std::string_view pair) {
    int v = 0;
    for (char c : pair) v = v * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
    return static_cast<char>(v);
  };
  std::string values;
  for (const std::string_view line :
       {std::string_view(digits).substr(0, 255), std::string_view(digits).substr(255)}) {
    // The first 255 digits give 127 pairs and a lone E, value 14. The other 45 start afresh with
    // the pair F0 and give 22 pairs and a lone B, so 300 digits make 151 values, not 150.
    for (size_t i = 0; i < line.size(); i += 2) values += value(line.substr(i, 2));
  }
  return values;
}

/// The text as a Windows editor saves it in UTF-16 (little end first), without its mark.
std::string Utf16Le(const std::string& text) {
  std::string out;
  // The braces build a string of exactly two characters, zero byte included. This holds for ASCII
  // text only, where the high byte is zero.
  for (char c : text) out += std::string{c, '\0'};
  return out;
}

TEST_F(ConversionTest, HexToBinaryReadsEveryLineForm) {
  std::string digits300;
  for (int i = 0; i < 300; ++i) digits300 += "0123456789ABCDEF"[i % 16];
  const std::string long_values = LongLineValues(digits300);
  // Pairs are cut by position, before blanks or wrong characters are looked at: "00 11 22" splits
  // into "00", " 1", "1 " and "22" and gives 0, 1, 1 and 34. In "G1ZZ1G" the pairs G1 and ZZ give
  // 0, while 1G keeps its leading digit and gives 1. A checksum line is compared with the sum of
  // the data before it, so a 02 that follows does not disturb the verdict.
  const std::vector<ListingCase> cases = {
      {"lower case", "4d5a9000\r\n\r\n;checksum 311 \r\n\x1a", "\x4d\x5a\x90\x00"s,
       Row20(true, " 311  311 ", true)},
      {"blanks inside pairs", "00 11 22\r\n", "\x00\x01\x01\x22"s, ""},
      {"LF line ends", "0102\n0304\n\n;checksum 10\n", "\x01\x02\x03\x04"s,
       Row20(true, " 10  10 ", true)},
      {"CR line ends", "0102\r0304\r\r;checksum 10\r", "\x01\x02\x03\x04"s,
       Row20(true, " 10  10 ", true)},
      {"UTF-8 mark",
       "\xef\xbb\xbf"
       "0102\r\n;checksum 3\r\n",
       "\x01\x02"s, Row20(true, " 3  3 ", true)},
      {"UTF-16 mark", "\xff\xfe" + Utf16Le("0102\r\n;checksum 3\r\n"), "\x01\x02"s,
       Row20(true, " 3  3 ", true)},
      {"300 digits", digits300 + "\r\n", long_values, ""},
      {"odd length", "ABC\r\n", "\xab\x0c", ""},
      {"wrong checksum", "FF\r\n;CHECKSUM 1\r\n", "\xff", Row20(true, " 1  255 ", false)},
      {"comment before data", ";hello\r\nFF\r\n", "\xff", Row20(false, " 0  0 ", true)},
      {"checksum before the last data", "01\r\n;checksum 1\r\n02\r\n", "\x01\x02",
       Row20(true, " 1  1 ", true)},
      {"no data", "\r\n;checksum 0 \r\n\x1a", "", Row20(true, " 0  0 ", true)},
      {"nothing after the end mark",
       "01\r\n\x1a"
       "02\r\n",
       "\x01", ""},
      {"not hex digits", "G1ZZ1G\r\n", "\x00\x00\x01"s, ""},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertFixture fixture;
    fixture.fs.AddFile("PROG.HEX", c.listing);
    fixture.keys.Type("PROG.HEX\rPROG.BIN\r");
    fixture.display.input_name = "PROG.HEX";
    fixture.display.output_name = "PROG.BIN";
    ASSERT_EQ(ConvertHexToBinary(fixture.context), Text("PROG.BIN"));
    EXPECT_TRUE(fixture.fs.Contents("PROG.BIN") == Filled(c.output));
    const std::string row20 = c.row20.empty() ? std::string(56, ' ') : c.row20;
    EXPECT_EQ(fixture.At(20, 13, 56), row20);
    // Each of these listings holds far fewer than 24000 values, so a single pass reads and writes
    // it.
    EXPECT_EQ(fixture.display.states, StatusPasses(1));
    EXPECT_FALSE(fixture.AnyFileOpen());
  }
}

// 24000 values fill the buffer exactly, and a second pass is needed to find the end of the
// listing. The output is 24064 bytes, 188 blocks, of which the last 64 bytes are fill.
TEST_F(ConversionTest, ExactlyAChunkIsWrittenThenAnEmptyChunk) {
  const std::string bytes = SampleBytes(24000);
  ASSERT_EQ(HexToBinary(DigitLines(bytes, 32)), Text("PROG.BIN"));
  EXPECT_EQ(Output("PROG.BIN").size(), 24064u);
  EXPECT_TRUE(Output("PROG.BIN") == Filled(bytes));
  EXPECT_EQ(f.display.states, StatusPasses(2));
}

TEST_F(ConversionTest, ChunkSeamInTheMiddleOfALine) {
  const std::string bytes = SampleBytes(30000);
  const std::string listing =
      DigitLines(bytes, 36) + "\r\n;checksum" + FormatInteger(ChecksumOf(bytes)) + "\r\n";
  ASSERT_EQ(HexToBinary(listing), Text("PROG.BIN"));
  EXPECT_TRUE(Output("PROG.BIN") == Filled(bytes));
  EXPECT_EQ(f.At(20, 50, 18), " CHECKSUM CORRECT.");
  EXPECT_EQ(f.display.states, StatusPasses(2));
}

TEST_F(ConversionTest, WrittenLinesMixedWithOtherLinesKeepEveryValueAndSeam) {
  // Three values first, so that the seam at 24,000 falls inside a written line;
  // comment, empty and lower-case lines between runs of written lines.
  const std::string bytes = SampleBytes(70003);
  std::string lower = DigitLines(bytes.substr(30003, 10000), 32);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string sum = FormatInteger(static_cast<int16_t>(ChecksumOf(bytes)));
  // The early ";checksum 1" is wrong on purpose. Its verdict reaches column 68, while the final "
  // CHECKSUM CORRECT." is one character shorter and ends at 67, which is why a T is expected in
  // the last column.
  const std::string listing = DigitLines(bytes.substr(0, 3), 3) +
                              DigitLines(bytes.substr(3, 30000), 32) + ";checksum 1\r\n\r\n" +
                              lower + DigitLines(bytes.substr(40003), 32) + "\r\n;checksum" + sum +
                              "\r\n\x1a";
  ASSERT_EQ(HexToBinary(listing), Text("PROG.BIN"));
  EXPECT_TRUE(Output("PROG.BIN") == Filled(bytes));
  // The last verdict over the first one, whose last letter stays.
  EXPECT_EQ(f.At(20, 13, 56), Row20(true, sum + sum, true).substr(0, 55) + "T");
  EXPECT_EQ(f.display.states, StatusPasses(3));
}

TEST_F(ConversionTest, LargeListingsBothWays) {
  const std::string bytes = SampleBytes(1100000);
  ASSERT_EQ(BinaryToHex(bytes), Text("PROG.HEX"));
  f.screen.ClearScreen();  // as the title screen between two jobs
  f.keys.Type("PROG.HEX\rBACK.COM\r");
  // The states of the first job are dropped, so that the count below covers the second job alone.
  f.display.states.clear();
  f.display.input_name = "PROG.HEX";
  f.display.output_name = "BACK.COM";
  ASSERT_EQ(ConvertHexToBinary(f.context), Text("BACK.COM"));
  EXPECT_TRUE(Output("BACK.COM") == Filled(bytes));
  EXPECT_EQ(f.At(20, 50, 18), " CHECKSUM CORRECT.");
  // 1100000 bytes round up to 1100032, which makes 45 full chunks and a last one: 46 passes and
  // 185 states.
  EXPECT_EQ(f.display.states.size(), 1 + 4 * (RoundUpTo128(bytes.size()) / 24000 + 1));
}

TEST_F(ConversionTest, ChecksumOutOfRangeStopsTheJobWithEarlierChunksOnly) {
  const std::string bytes = SampleBytes(25000);
  // 40000 is above 32767, the largest 16-bit integer, so the comment line itself stops the job.
  // With 100 values before it no chunk has been written; with 24500 the first chunk has, and the
  // 500 values after it are lost.
  for (size_t before : {size_t{100}, size_t{24500}}) {
    SCOPED_TRACE(before);
    ConvertFixture fixture;
    const std::string listing = DigitLines(bytes.substr(0, before), 32) + ";checksum 40000\r\n" +
                                DigitLines(bytes.substr(before), 32);
    fixture.fs.AddFile("PROG.HEX", listing);
    fixture.keys.Type("PROG.HEX\rPROG.BIN\r");
    const ProgramError error = ErrorOf([&] { ConvertHexToBinary(fixture.context); });
    EXPECT_EQ(error.code(), error_code::kOverflow);
    EXPECT_EQ(fixture.At(20, 13, 56), std::string(56, ' '));

    // The main loop's trap: nothing shown, files closed, a key, title screen.
    const Screen before_trap = fixture.screen;
    fixture.keys.Type("x");
    fixture.trap.HandleFailure(ErrorSite::Other, error);
    EXPECT_FALSE(fixture.AnyFileOpen());
    for (int row = 1; row <= kRows; ++row) {
      EXPECT_EQ(fixture.screen.RowText(row), before_trap.RowText(row));
    }
    // The empty string means that the output exists but holds nothing; a missing file would not
    // compare equal. In the other case the one written chunk is filled from 24000 to 24064 bytes.
    const std::string written = before < 24000 ? "" : Filled(bytes.substr(0, 24000));
    EXPECT_TRUE(fixture.fs.Contents("PROG.BIN") == written);

    // A following conversion opens its files normally.
    fixture.keys.Type("PROG.HEX\rOTHER.BIN\r");
    // Replaces the listing with one that has no checksum line, so the same input name now converts
    // to the end.
    fixture.fs.AddFile("PROG.HEX", DigitLines(bytes, 32));
    ASSERT_EQ(ConvertHexToBinary(fixture.context), Text("OTHER.BIN"));
    EXPECT_TRUE(fixture.fs.Contents("OTHER.BIN") == Filled(bytes));
  }
}

TEST_F(ConversionTest, DiskFullDuringAConversionThenAConversionThatWorks) {
  const std::string bytes = SampleBytes(100000);
  for (const ConversionMode mode : {ConversionMode::BinaryToHex, ConversionMode::HexToBinary}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ConvertFixture fixture;
    const bool to_hex = mode == ConversionMode::BinaryToHex;
    // Used twice with the same names: first to fail, then to succeed over what the failed job left
    // in OUT.DAT.
    auto run = [&] {
      return to_hex ? ConvertBinaryToHex(fixture.context) : ConvertHexToBinary(fixture.context);
    };
    fixture.fs.AddFile("IN.DAT", to_hex ? bytes : DigitLines(bytes, 32));
    // Both directions need more than 30000 bytes: the listing takes 3125 lines of 66 characters,
    // 206250 in all, and the binary takes at least 100000.
    fixture.fs.SetFreeSpace(30000);
    fixture.keys.Type("IN.DAT\rOUT.DAT\r");
    const ProgramError error = ErrorOf([&] { run(); });
    EXPECT_EQ(error.code(), error_code::kDiskFull);

    fixture.keys.Type("x");
    fixture.trap.HandleFailure(ErrorSite::Other, error);
    EXPECT_FALSE(fixture.AnyFileOpen());
    EXPECT_EQ(fixture.Row(1), "DISK OR DISK DIRECTORY IS FULL.");
    EXPECT_EQ(fixture.Row(2),
              "COPY THIS PROGRAM AND YOUR SOURCE FILE TO ANOTHER DISK AND TRY AGAIN.");
    EXPECT_EQ(fixture.Row(3), "PRESS ANY KEY TO RETURN TO MENU.");
    EXPECT_FALSE(fixture.screen.CursorVisible());
    // How much was written before the disk filled up is left open; only the limit itself is
    // checked.
    EXPECT_LE(fixture.fs.Contents("OUT.DAT").value_or("").size(), 30000u);

    // Lifts the limit. The full comparison below also shows that nothing of the failed output
    // remains.
    fixture.fs.SetFreeSpace(std::nullopt);
    fixture.keys.Type("IN.DAT\rOUT.DAT\r");
    ASSERT_EQ(run(), Text("OUT.DAT"));
    EXPECT_TRUE(fixture.fs.Contents("OUT.DAT") ==
                (to_hex ? ExpectedListing(bytes) : Filled(bytes)));
  }
}

/// The write calls to `path`: each at a page-aligned offset right after the
/// one before, and only the last shorter than 1 MiB.
void ExpectLargeAlignedWrites(const MemoryFileSystem& fs, const std::string& path) {
  std::vector<MemoryFileSystem::WriteCall> calls;
  for (const MemoryFileSystem::WriteCall& call : fs.WriteLog()) {
    // The log is narrowed to one path first, because the order and adjacency checks make sense
    // only within a single file.
    if (call.path == path) calls.push_back(call);
  }
  // A single write would skip the size and adjacency checks in the loop, so at least two are
  // required.
  ASSERT_GE(calls.size(), 2u);
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "write " << i << " at " << calls[i].offset);
    EXPECT_EQ(calls[i].offset % 4096, 0u);
    if (i + 1 < calls.size()) {
      EXPECT_GE(calls[i].size, size_t{1} << 20);
      EXPECT_EQ(calls[i + 1].offset, calls[i].offset + calls[i].size);
    }
  }
}

TEST_F(ConversionTest, OutputReachesTheDiskInLargeAlignedWrites) {
  // Large enough for more than one write of 1 MiB in both directions: 2500096 bytes as a binary,
  // and 5156250 characters of lines as a listing.
  const std::string bytes = SampleBytes(2'500'000);
  for (const ConversionMode mode : {ConversionMode::BinaryToHex, ConversionMode::HexToBinary}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ConvertFixture fixture;
    const bool to_hex = mode == ConversionMode::BinaryToHex;
    fixture.fs.AddFile("IN.DAT", to_hex ? bytes : DigitLines(bytes, 32));
    fixture.keys.Type("IN.DAT\rOUT.DAT\r");
    fixture.display.input_name = "IN.DAT";
    fixture.display.output_name = "OUT.DAT";
    ASSERT_EQ(to_hex ? ConvertBinaryToHex(fixture.context) : ConvertHexToBinary(fixture.context),
              Text("OUT.DAT"));
    EXPECT_TRUE(fixture.fs.Contents("OUT.DAT") ==
                (to_hex ? ExpectedListing(bytes) : Filled(bytes)));
    ExpectLargeAlignedWrites(fixture.fs, "OUT.DAT");
    // The status fields still come and go once per chunk.
    EXPECT_EQ(fixture.display.states, StatusPasses(static_cast<int>(bytes.size() / 24000) + 1));
  }
}

/// The chunks a job has written before it fails are in the output once the
/// trap has closed it, also those still in the slot's buffer: after a
/// checksum line out of range, and after a failing read of the input.
TEST_F(ConversionTest, ChunksWrittenBeforeAFailureAreInTheOutputAfterTheTrap) {
  // One way for a job to fail after many chunks, with the error code it must end in.
  struct Case {
    const char* what;
    ConversionMode mode;
    bool read_fails;  ///< else the checksum line is out of range
    int16_t code;
  };
  const std::vector<Case> cases = {
      {"checksum out of range", ConversionMode::HexToBinary, false, error_code::kOverflow},
      {"reading the listing fails", ConversionMode::HexToBinary, true, error_code::kDiskMediaError},
      {"reading the binary fails", ConversionMode::BinaryToHex, true, error_code::kDiskMediaError},
  };
  // 2,410,000 bytes before the failure: 100 whole chunks, over 2 MiB of output.
  const std::string bytes = SampleBytes(3'000'000);
  constexpr size_t kBefore = 2'410'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConvertFixture fixture;
    const bool to_hex = c.mode == ConversionMode::BinaryToHex;
    std::string input;
    if (to_hex) {
      input = bytes;
    } else if (c.read_fails) {
      input = DigitLines(bytes, 32);
    } else {
      input = DigitLines(bytes.substr(0, kBefore), 32) + ";checksum 40000\r\n" +
              DigitLines(bytes.substr(kBefore), 32);
    }
    fixture.fs.AddFile("IN.DAT", input);
    fixture.keys.Type("IN.DAT\rOUT.DAT\r");
    fixture.display.input_name = "IN.DAT";
    fixture.display.output_name = "OUT.DAT";
    // The read fails once the job has read as much input as comes before the
    // failure (counted from the first reading status, after the dialog).
    const size_t input_before = to_hex ? kBefore : kBefore / 32 * 66;
    int writes = 0;
    // Arms the read error at the first reading status and counts the writing statuses. A chunk
    // that is read but fails before its W is therefore not counted as written.
    fixture.display.on_new_state = [&](const std::string& state) {
      if (state == "R" && writes == 0 && c.read_fails) {
        fixture.fs.SetReadErrorAfter(input_before);
      }
      if (state == "W") ++writes;
    };
    const ProgramError error = ErrorOf([&] {
      to_hex ? ConvertBinaryToHex(fixture.context) : ConvertHexToBinary(fixture.context);
    });
    EXPECT_EQ(error.code(), c.code);
    fixture.keys.Type("x");
    fixture.trap.HandleFailure(ErrorSite::Other, error);
    EXPECT_FALSE(fixture.AnyFileOpen());

    ASSERT_GE(writes, 100) << "the failure came too early to test the buffer";
    // Worked out from the counted writes, so the expected output follows the chunk at which the
    // failure really came.
    const size_t written = static_cast<size_t>(writes) * 24000;
    std::string expected;
    if (to_hex) {
      // The lines of the chunks, then the end mark and filler of the close.
      expected = ExpectedListing(bytes).substr(0, written / 32 * 66);
      // The added 1 leaves room for at least one end mark even when the lines already fill their
      // last block. Here 4950000 grows to 4950016, 16 bytes of 1A.
      expected.resize(RoundUpTo128(expected.size() + 1), '\x1a');
    } else {
      expected = Filled(bytes.substr(0, written));
    }
    // Compared inside EXPECT_TRUE, so that a mismatch reports the two sizes and not megabytes of
    // content.
    EXPECT_TRUE(fixture.fs.Contents("OUT.DAT") == expected)
        << fixture.fs.Contents("OUT.DAT").value_or("<none>").size() << " bytes, expected "
        << expected.size();
  }
}

}  // namespace
}  // namespace vornake
