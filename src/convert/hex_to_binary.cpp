#include "convert/conversions.h"
#include "convert/listing.h"
#include "convert/select_files.h"
#include "convert/status_fields.h"

namespace vornake {

namespace {

constexpr int kVerdictRow = 20;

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

/// Writes the first `count` values of the buffer, two to a record, and puts
/// them on disk before the next chunk is gathered.
void WriteChunk(JobContext& context, const ConversionState& state, RecordOutput& output,
                const ByteBuffer& buffer, size_t count) {
  ClearReadingStatus(context);
  ShowWritingStatus(context.console, state.output_name);
  output.WriteRecords(buffer.values.data(), count);
  output.Flush();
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
  std::vector<uint8_t>& values = buffer.values;
  ShowReadingStatus(console, state.input_name);
  while (!reader.AtListingEnd()) {
    const Text line = reader.ReadListingLine();
    switch (ClassifyLine(line)) {
      case LineKind::EmptyLine:
        break;
      case LineKind::CommentLine:
        ShowChecksumVerdict(console, state, line);
        break;
      case LineKind::DataLine: {
        // The whole line goes into the buffer at once; a chunk that fills in
        // the middle of it is written, and the rest of the line starts the next.
        const size_t before = values.size();
        PairValues(line, values);
        state.checksum =
            AddToChecksum(state.checksum, values.data() + before, values.size() - before);
        if (values.size() >= kByteBufferSize) {
          state.chunk_full = 1;
          WriteChunk(context, state, output, buffer, kByteBufferSize);
          state.chunk_full = 0;
          values.erase(values.begin(), values.begin() + kByteBufferSize);
          ShowReadingStatus(console, state.input_name);
        }
        state.byte_count = values.size();
        break;
      }
    }
  }
  WriteChunk(context, state, output, buffer, values.size());
  context.slots.CloseAllFiles();
  return state.output_name;
}

}  // namespace vornake
