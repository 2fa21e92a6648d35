#pragma once

#include <optional>
#include <variant>

#include "convert/engine.h"
#include "errors/job_context.h"
#include "jobs/conversion_state.h"

namespace vornake {

/// The slots that SelectFiles left open, in the forms of one mode.
struct HexToBinaryFiles {
  TextInput& listing;     ///< slot 1
  RecordOutput& records;  ///< slot 2
};
struct BinaryToHexFiles {
  RecordInput& records;  ///< slot 1
  TextOutput& listing;   ///< slot 2
};
using ConversionFiles = std::variant<HexToBinaryFiles, BinaryToHexFiles>;

/// The file dialog of both conversions: asks for the input name, checks that
/// it opens, offers a default output name, asks for the output name and opens
/// slot 1 and slot 2 in the forms of `state.mode`. Sets the two names in
/// `state`. Returns none, with no file open, on a quit answer. A failure of
/// the input check or of the final opening goes to the trap and the dialog
/// asks again; any other failure (code 5) is thrown to the caller.
std::optional<ConversionFiles> SelectFiles(JobContext& context, ConversionState& state);

/// The input name without its last three characters, then the extension.
/// Code 5 for a name of fewer than three characters.
Text DefaultOutputName(const Text& input_name, const Text& extension);

}  // namespace vornake
