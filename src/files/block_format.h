#pragma once

// How the slot forms store a file: in whole blocks, a text file closed by the
// end mark and filled with it to a whole block, a record file with zeros.

#include <cstddef>
#include <cstdint>

namespace vornake {

/// Bytes of a block: every file the slots write is a whole number of them.
inline constexpr size_t kBlockSize = 128;
/// The byte that ends a text file; the filler after it is the same byte.
inline constexpr uint8_t kEndMark = 0x1A;

}  // namespace vornake
