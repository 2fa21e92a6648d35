/*
 * Runs one binary-to-hex job from the heading and the file dialog to the closing checksum line,
 * with one ConversionState shared by the dialog, the status fields and the report.
 */
#include "jobs/conversions.h"
#include "jobs/select_files.h"
#include "jobs/status_fields.h"

namespace vornake {

std::optional<Text> ConvertBinaryToHex(JobContext& context) {
  Console& console = context.console;
  ShowHeading(console, " CONVERT BINARY TO HEX ");
  ConversionState state;
  state.mode = ConversionMode::BinaryToHex;
  state.checksum = 0;
  const std::optional<ConversionFiles> files = SelectFiles(context, state);
  if (!files) return std::nullopt;

  const BinaryToHexFiles& open = std::get<BinaryToHexFiles>(*files);
  StatusFieldsFace face(context, state);
  state.checksum = ConvertToListing(open.records, open.listing, face);
  // Closed before the report, so the checksum line appears only once this step has returned.
  context.slots.CloseAllFiles();
  console.MoveCursor(20, 22);
  console.PrintText("CHECKSUM");
  console.PrintInteger(state.checksum);
  console.PrintLine("ADDED TO OUTPUT FILE.");
  return state.output_name;
}

}  // namespace vornake
