#pragma once

// The OCR engine: tesseract, told that a listing's characters are the whole
// alphabet and that a page is one block of text, one thread of its own.

#include <memory>

#include "scan/recognition.h"

namespace vornake::scan {

/// Throws std::runtime_error when the engine's English data cannot be
/// loaded (from TESSDATA_PREFIX where set, else where Debian installs it).
std::unique_ptr<OcrEngine> MakeTesseractEngine();

}  // namespace vornake::scan
