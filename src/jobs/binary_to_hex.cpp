#include "jobs/conversions.h"
#include "jobs/select_files.h"
#include "jobs/status_fields.h"

namespace vornake {

namespace {

/// Row 19 while the engine works: the reading status while a chunk is
/// gathered, the writing status while it is written.
class BinaryToHexFace : public ConversionObserver {
 public:
  BinaryToHexFace(JobContext& context, ConversionState& state) : context_(context), state_(state) {}

  void ChunkReading() override { ShowReadingStatus(context_.console, state_.input_name); }
  void ChunkWriting(size_t count) override {
    state_.byte_count = count;
    state_.chunk_full = count == kByteBufferSize ? 1 : 0;
    ClearReadingStatus(context_);
    ShowWritingStatus(context_.console, state_.output_name);
  }
  void ChunkWritten(size_t) override { ClearWritingStatus(context_); }

 private:
  JobContext& context_;
  ConversionState& state_;
};

}  // namespace

std::optional<Text> ConvertBinaryToHex(JobContext& context) {
  Console& console = context.console;
  ShowHeading(console, " CONVERT BINARY TO HEX ");
  ConversionState state;
  state.mode = ConversionMode::BinaryToHex;
  state.checksum = 0;
  const std::optional<ConversionFiles> files = SelectFiles(context, state);
  if (!files) return std::nullopt;

  BinaryToHexFace face(context, state);
  state.checksum = ConvertToListing(*files->record_input, *files->text_output, face);
  context.slots.CloseAllFiles();
  console.MoveCursor(20, 22);
  console.PrintText("CHECKSUM");
  console.PrintInteger(state.checksum);
  console.PrintLine("ADDED TO OUTPUT FILE.");
  return state.output_name;
}

}  // namespace vornake
