#include "convert/conversions.h"
#include "convert/listing.h"
#include "convert/select_files.h"
#include "convert/status_fields.h"

namespace vornake {

namespace {

/// Fills the buffer with up to a chunk of input bytes (the zero fill of the
/// last block included) and returns how many it took; 0 once the input ended.
size_t TakeChunk(RecordInput& input, ByteBuffer& buffer) {
  buffer.values.resize(kByteBufferSize);
  size_t count = 0;
  while (count < kByteBufferSize) {
    const size_t taken = input.Take(buffer.values.data() + count, kByteBufferSize - count);
    if (taken == 0) break;
    count += taken;
  }
  buffer.values.resize(count);
  return count;
}

}  // namespace

std::optional<Text> ConvertBinaryToHex(JobContext& context) {
  Console& console = context.console;
  ShowHeading(console, " CONVERT BINARY TO HEX ");
  ConversionState state;
  state.mode = ConversionMode::BinaryToHex;
  state.checksum = 0;
  const std::optional<ConversionFiles> files = SelectFiles(context, state);
  if (!files) return std::nullopt;

  RecordInput& input = *files->record_input;
  TextOutput& output = *files->text_output;
  HexListingWriter writer(output);
  ByteBuffer buffer;
  // A chunk that filled the buffer is followed by another pass, which finds
  // the input ended when the full chunk held its last byte.
  do {
    ShowReadingStatus(console, state.input_name);
    state.byte_count = TakeChunk(input, buffer);
    state.chunk_full = state.byte_count == kByteBufferSize ? 1 : 0;
    state.checksum = AddToChecksum(state.checksum, buffer.values.data(), state.byte_count);
    ClearReadingStatus(context);
    ShowWritingStatus(console, state.output_name);
    writer.WriteChunk(buffer.values.data(), state.byte_count);
    ClearWritingStatus(context);
  } while (state.chunk_full == 1);

  writer.FinishListing(state.checksum);
  context.slots.CloseAllFiles();
  console.MoveCursor(20, 22);
  console.PrintText("CHECKSUM");
  console.PrintInteger(state.checksum);
  console.PrintLine("ADDED TO OUTPUT FILE.");
  return state.output_name;
}

}  // namespace vornake
