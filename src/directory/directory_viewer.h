#pragma once

#include "errors/job_context.h"

namespace vornake {

/// Menu option 3: asks for a drive letter, lists its files, offers another.
void ViewDirectory(JobContext& context);

}  // namespace vornake
