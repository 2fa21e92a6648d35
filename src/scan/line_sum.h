#pragma once

#include <cstdint>
#include <span>

namespace vornake::scan {

/// The sum a sums line gives for a data line of these byte values.
uint16_t LineSumOf(std::span<const uint8_t> bytes);

}  // namespace vornake::scan
