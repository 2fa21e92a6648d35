#pragma once

#include "errors/job_context.h"

namespace vornake {

/// Names the created file in reverse colours on row 22, centred, and waits
/// for any key. Error code 5 when the name is too long to centre.
void ShowCompletionNotice(JobContext& context, const Text& output_name);

}  // namespace vornake
