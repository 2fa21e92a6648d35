#pragma once

// What an OCR engine read on one page, in the engine's own terms: lines of
// characters in reading order, each character with its box on the page, the
// engine's best reading and the others it weighed, with confidences. The
// scanner's settling works on these alone, so that it is tested with
// scripted recognitions, without images or an engine.

#include <cstddef>
#include <string>
#include <vector>

namespace vornake::scan {

/// A rectangle on the page, in pixels, right and bottom excluded.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int centre_x() const { return (left + right) / 2; }
};

/// One reading of a character, with the engine's confidence (0 to 100).
struct Choice {
  char character = ' ';
  float confidence = 0;
};

/// A character: its readings, the best first (never empty). A blank between
/// words is a character ' ' with a box of no width.
struct RecognisedChar {
  Box box;
  std::vector<Choice> choices;
  char best() const { return choices.front().character; }
  float confidence() const { return choices.front().confidence; }
};

struct RecognisedLine {
  Box box;
  std::vector<RecognisedChar> chars;
  /// The best readings, blanks included.
  std::string Text() const;
};

struct PageRecognition {
  std::vector<RecognisedLine> lines;
};

/// A page as grey levels, 0 black to 255 white, a row after another.
struct GreyImage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

/// An OCR engine: each instance is used by one thread at a time.
class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  /// Reads the text lines of a page.
  virtual PageRecognition Read(const GreyImage& page) = 0;
};

}  // namespace vornake::scan
