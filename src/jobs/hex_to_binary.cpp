#include "jobs/conversions.h"
#include "jobs/select_files.h"
#include "jobs/status_fields.h"

namespace vornake {

namespace {

constexpr int kVerdictRow = 20;

/// Row 19 while the engine works, and row 20 after every comment line: the
/// expected checksum kept so far against the Checksum of the bytes converted
/// up to there. Nothing on row 20 is cleared first.
class HexToBinaryFace : public StatusFieldsFace {
 public:
  using StatusFieldsFace::StatusFieldsFace;

  void CommentLine(const ChecksumVerdict& verdict) override {
    Console& console = context_.console;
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
};

}  // namespace

std::optional<Text> ConvertHexToBinary(JobContext& context) {
  ShowHeading(context.console, " CONVERT HEX TO BINARY ");
  ConversionState state;
  state.mode = ConversionMode::HexToBinary;
  const std::optional<ConversionFiles> files = SelectFiles(context, state);
  if (!files) return std::nullopt;

  const HexToBinaryFiles& open = std::get<HexToBinaryFiles>(*files);
  HexToBinaryFace face(context, state);
  ConvertFromListing(open.listing, open.records, face);
  context.slots.CloseAllFiles();
  return state.output_name;
}

}  // namespace vornake
