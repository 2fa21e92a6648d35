#include <algorithm>
#include <vector>

#include "convert/conversions.h"
#include "convert/listing.h"
#include "convert/select_files.h"
#include "convert/status_fields.h"

namespace vornake {

namespace {

constexpr int kVerdictRow = 20;
/// Values of a digit line as the writer makes it.
constexpr size_t kLineValues = 32;

/// Row 20 after every comment line: the expected checksum kept so far against
/// the Checksum of the bytes converted up to here. Nothing is cleared first.
void ShowChecksumVerdict(Console& console, ConversionState& state, const Text& line) {
  if (const std::optional<int16_t> value = ChecksumLineValue(line)) {
    state.expected_checksum = *value;
    console.MoveCursor(kVerdictRow, 13);
    console.PrintText("AHA ! A CHECKSUM !");
  }
  console.MoveCursor(kVerdictRow, 35);
  console.PrintInteger(state.expected_checksum);
  console.PrintInteger(state.checksum);
  console.MoveCursor(kVerdictRow, 50);
  console.PrintText(state.expected_checksum == state.checksum ? " CHECKSUM CORRECT."
                                                              : " CHECKSUM INCORRECT");
}

/// Writes the first `count` values of the buffer, two to a record. The slot
/// sends them to disk in large pieces of its own: no flush per chunk.
void WriteChunk(JobContext& context, const ConversionState& state, RecordOutput& output,
                const ByteBuffer& buffer, size_t count) {
  ClearReadingStatus(context);
  ShowWritingStatus(context.console, state.output_name);
  output.WriteRecords(buffer.values.data(), count);
  ClearWritingStatus(context);
}

}  // namespace

std::optional<Text> ConvertHexToBinary(JobContext& context) {
  Console& console = context.console;
  ShowHeading(console, " CONVERT HEX TO BINARY ");
  ConversionState state;
  state.mode = ConversionMode::HexToBinary;
  const std::optional<ConversionFiles> files = SelectFiles(context, state);
  if (!files) return std::nullopt;

  HexListingReader reader(*files->text_input);
  RecordOutput& output = *files->record_output;
  ByteBuffer buffer;
  // Room for a full chunk and the rest of the line that filled it; the byte
  // count says how much of it holds values of the current chunk.
  buffer.values.resize(kByteBufferSize + kLineValuesMax);
  uint8_t* const values = buffer.values.data();
  size_t& count = state.byte_count;
  std::vector<uint8_t> line_values;
  line_values.reserve(kLineValuesMax);

  // After the values of a line (or of a run of lines) are in the buffer: a
  // chunk that is full is written, and what is left of the line starts the next.
  auto add_values = [&](size_t added) {
    state.checksum = AddToChecksum(state.checksum, values + count, added);
    count += added;
    if (count < kByteBufferSize) return;
    state.chunk_full = 1;
    WriteChunk(context, state, output, buffer, kByteBufferSize);
    state.chunk_full = 0;
    count -= kByteBufferSize;
    std::copy_n(values + kByteBufferSize, count, values);
    ShowReadingStatus(console, state.input_name);
  };

  ShowReadingStatus(console, state.input_name);
  while (!reader.AtListingEnd()) {
    // Lines as the writer makes them are decoded many at a time, straight into
    // the buffer, as long as they fit whole into the current chunk; every other
    // line, and one that would cross a chunk seam, is read and cut line by line.
    if (const size_t room = (kByteBufferSize - count) / kLineValues; room > 0) {
      if (const size_t lines = reader.ReadCanonicalLines(values + count, room); lines > 0) {
        add_values(lines * kLineValues);
        continue;
      }
    }
    const Text line = reader.ReadListingLine();
    switch (ClassifyLine(line)) {
      case LineKind::EmptyLine:
        break;
      case LineKind::CommentLine:
        ShowChecksumVerdict(console, state, line);
        break;
      case LineKind::DataLine:
        line_values.clear();
        PairValues(line, line_values);
        std::copy(line_values.begin(), line_values.end(), values + count);
        add_values(line_values.size());
        break;
    }
  }
  WriteChunk(context, state, output, buffer, count);
  context.slots.CloseAllFiles();
  return state.output_name;
}

}  // namespace vornake
