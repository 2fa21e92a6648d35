#pragma once

#include <cstdint>

#include "base/text.h"

namespace vornake {

enum class ConversionMode { HexToBinary = 0, BinaryToHex = 1 };

/// What the file dialog and a conversion share while it runs.
struct ConversionState {
  ConversionMode mode = ConversionMode::HexToBinary;
  int16_t checksum = 0;  ///< over every byte converted, for the closing line
  Text input_name;       ///< as typed
  Text output_name;      ///< as typed, or the default
};

}  // namespace vornake
