#pragma once

#include <optional>

#include "errors/job_context.h"

namespace vornake {

/// Menu option 1: rebuilds a binary file from a HexListing. Returns the output
/// name once the files are complete and closed, none when the user quit.
std::optional<Text> ConvertHexToBinary(JobContext& context);

/// Menu option 2: turns a file into a HexListing. Returns the output name once
/// the files are complete and closed and the checksum is reported, none when
/// the user quit.
std::optional<Text> ConvertBinaryToHex(JobContext& context);

}  // namespace vornake
