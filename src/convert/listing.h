#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "convert/listing_format.h"
#include "io/byte_stream.h"

namespace vornake {

inline constexpr int kChecksumModulus = 2048;

/// (checksum + value) mod 2048.
int16_t AddToChecksum(int16_t checksum, uint8_t value);
/// The checksum after adding every byte, in order.
int16_t AddToChecksum(int16_t checksum, const uint8_t* bytes, size_t count);

/// Whether a listing written carries a sums line after every 8 data lines.
enum class LineSums { Without, With };

/// Writes a HexListing: two upper-case digits a byte, CR LF after every 32nd.
class HexListingWriter {
 public:
  explicit HexListingWriter(ByteSink& out, LineSums sums = LineSums::Without)
      : out_(out), sums_wanted_(sums == LineSums::With) {}
  /// `position` counts from 1 within the current chunk (no sums lines).
  void WriteHexByte(int position, uint8_t value);
  /// The bytes of one chunk at positions 1 to count, in one pass, with the
  /// sums line of every group of 8 lines it completes.
  void WriteChunk(const uint8_t* bytes, size_t count);
  /// The sums line of a last, shorter group, the closing line end and the
  /// ChecksumLine.
  void FinishListing(int16_t checksum);

 private:
  void WriteLines(const uint8_t* bytes, size_t count);
  void WriteSumsLine();

  ByteSink& out_;
  const bool sums_wanted_;
  std::array<uint16_t, kLinesPerSumsLine> sums_{};
  size_t group_ = 0;         ///< lines of the group whose sums line is to come
  bool short_line_ = false;  ///< the last line written is short, its line end to come
};

enum class LineKind { EmptyLine, CommentLine, DataLine };

/// Reads a HexListing as lines of at most 255 characters. A line ends at CR
/// LF, at a CR alone or at an LF alone; a byte-order mark at the very start
/// (EF BB BF, FF FE, FE FF) is skipped.
class HexListingReader {
 public:
  /// `in` stands at the start of the file.
  explicit HexListingReader(ByteSource& in) : in_(in) {}
  /// True at the physical end of the file or at the end mark 0x1A.
  bool AtListingEnd();
  /// The next line; error code 62 at the end of data.
  Text ReadListingLine();
  /// The fast road for the lines the writer makes, and for the same lines
  /// saved with other line ends: reads the lines of exactly 64 hexadecimal
  /// digits (either case) ended by CR LF, an LF alone or a CR alone that come
  /// next, at most `max_lines`, and puts their values into `values`, 32 a
  /// line. Stops before any other line, at the end of data, before a line
  /// that crosses the edge of the buffered bytes and before one whose CR ends
  /// them (an LF at the start of the next bytes belongs to its line end);
  /// ReadListingLine reads such a line. Returns the number of lines read; each
  /// gives the values that ReadListingLine and PairValues would, and the
  /// same line numbers.
  size_t ReadWrittenLines(uint8_t* values, size_t max_lines);
  /// The same for a sums line as the writer makes it (";sums", then 1 to 8
  /// values of a blank and 4 hex digits of either case, then the line end),
  /// wholly within the buffered bytes: its values into `sums`, and how many;
  /// 0, nothing read, before any other line.
  size_t ReadWrittenSumsLine(uint16_t* sums);

  /// The number of the file's line that the next read starts in, counted
  /// from 1 by line ends; a line cut at 255 characters keeps its number for
  /// every piece.
  uint64_t NextLineNumber() const { return next_line_number_; }
  /// Characters of that line before the next read (0 but after a cut).
  size_t NextColumnOffset() const { return next_column_offset_; }
  /// Whether the next read starts a line afresh, with nothing of the file's
  /// start or of a line before it held back: lines read elsewhere may be
  /// taken from here on (see SkipLines).
  bool AtLineStart() const {
    return started_ && !ended_ && pending_.empty() && next_column_offset_ == 0;
  }
  /// Counts `lines` whole lines that the caller took from the source itself,
  /// past this reader, at a line start.
  void SkipLines(uint64_t lines) { next_line_number_ += lines; }

 private:
  /// Skips a byte-order mark at the start, once, before anything is read.
  void Start();
  /// The bytes buffered before the end of data; empty at the physical end or the end mark.
  std::span<const uint8_t> Data();
  void DropNuls(std::span<const uint8_t> bytes);
  /// After a line-ending CR: an LF that follows belongs to the line end.
  void SkipLineFeedAfterCr();

  ByteSource& in_;
  bool ended_ = false;  ///< the end mark was seen: nothing after it is read
  bool started_ = false;
  /// The start of a byte-order mark that did not go on: the first characters
  /// of the first line.
  Text pending_;
  uint64_t next_line_number_ = 1;
  size_t next_column_offset_ = 0;
};

/// A sums line as the writer makes it at the start of `bytes`, wholly within
/// them by the fast road's rules for its line end: its values into `sums`
/// and their number into `count`; the characters it takes with its line end,
/// 0 for any other line.
size_t WrittenSumsLineAt(std::span<const uint8_t> bytes, uint16_t* sums, size_t& count);

LineKind ClassifyLine(std::string_view line);
/// The value of a pair of one or two characters.
uint8_t PairValue(std::string_view pair);
/// One value per pair of characters, ceil(length / 2) values, appended to `out`.
void PairValues(std::string_view line, std::vector<uint8_t>& out);
/// The number of a ChecksumLine (";CHECKSUM" or ";checksum"), none for other
/// lines; error code 6 out of the 16-bit range.
std::optional<int16_t> ChecksumLineValue(std::string_view line);

/// The extension of the binary a listing gives back, by its first line:
/// "EXE" when it begins with the executable-header signature 4D5A, else "COM".
Text BinaryExtensionFor(std::string_view first_line);

}  // namespace vornake
