#pragma once

#include <string_view>

#include "errors/job_context.h"

namespace vornake {

/// The job's heading on row 13, in reverse colours over the choice prompt.
void ShowHeading(Console& console, std::string_view heading);

/// " READING " and the input name, blinking at row 19, column 13.
void ShowReadingStatus(Console& console, const Text& input_name);
void ClearReadingStatus(JobContext& context);
/// " WRITING " and the output name, blinking at row 19, column 50.
void ShowWritingStatus(Console& console, const Text& output_name);
void ClearWritingStatus(JobContext& context);

}  // namespace vornake
