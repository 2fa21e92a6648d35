#include "jobs/conversions.h"
#include "jobs/select_files.h"
#include "jobs/status_fields.h"

namespace vornake {

namespace {

constexpr int kVerdictRow = 20;

/// Row 19 while the engine works, and row 20 after every comment line: the
/// expected checksum kept so far against the Checksum of the bytes converted
/// up to there. Nothing on row 20 is cleared first.
class HexToBinaryFace : public ConversionObserver {
 public:
  HexToBinaryFace(JobContext& context, ConversionState& state) : context_(context), state_(state) {}

  void ChunkReading() override { ShowReadingStatus(context_.console, state_.input_name); }
  void ChunkWriting(size_t count) override {
    state_.byte_count = count;
    state_.chunk_full = count == kByteBufferSize ? 1 : 0;
    ClearReadingStatus(context_);
    ShowWritingStatus(context_.console, state_.output_name);
  }
  /// The chunk is in the output's hands; it reaches the disk in large pieces.
  void ChunkWritten(size_t) override {
    ClearWritingStatus(context_);
    state_.chunk_full = 0;
    state_.byte_count = 0;
  }
  void CommentLine(const ChecksumVerdict& verdict) override {
    Console& console = context_.console;
    state_.expected_checksum = verdict.expected;
    state_.checksum = verdict.checksum;
    if (verdict.checksum_line) {
      console.MoveCursor(kVerdictRow, 13);
      console.PrintText("AHA ! A CHECKSUM !");
    }
    console.MoveCursor(kVerdictRow, 35);
    console.PrintInteger(verdict.expected);
    console.PrintInteger(verdict.checksum);
    console.MoveCursor(kVerdictRow, 50);
    console.PrintText(verdict.correct() ? " CHECKSUM CORRECT." : " CHECKSUM INCORRECT");
  }

 private:
  JobContext& context_;
  ConversionState& state_;
};

}  // namespace

std::optional<Text> ConvertHexToBinary(JobContext& context) {
  ShowHeading(context.console, " CONVERT HEX TO BINARY ");
  ConversionState state;
  state.mode = ConversionMode::HexToBinary;
  const std::optional<ConversionFiles> files = SelectFiles(context, state);
  if (!files) return std::nullopt;

  HexToBinaryFace face(context, state);
  state.checksum = ConvertFromListing(*files->text_input, files->record_output, face).checksum;
  context.slots.CloseAllFiles();
  return state.output_name;
}

}  // namespace vornake
