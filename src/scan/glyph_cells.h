#pragma once

// A second reading of a page's data lines by the page's own glyphs: a
// listing is set in one face at one size, so the characters the engine was
// sure of show what each digit looks like on this very page. Every data line
// is cut into cells at the face's fixed pitch (a character the engine missed
// gets its cell back, two readings crowding one cell become one), and each
// cell is compared with the sixteen digits as the page draws them.

#include <memory>
#include <optional>

#include "scan/recognition.h"

namespace vornake::scan {

/// The engine's reading of `page` with its data lines read again by the
/// page's glyphs; other lines as they were.
PageRecognition ReadByGlyphs(const GreyImage& page, const PageRecognition& engine);

/// The page's glyphs, learned from the lines the engine read of it, reading
/// further data lines by their cells alone: the engine's reading is most of
/// a page's time, and a clean data line needs none. Holds `page` by reference.
class GlyphReader {
 public:
  /// Learns from `engine`'s lines; none where they show too few digits or
  /// too few lines that start at one left edge.
  static std::unique_ptr<GlyphReader> Learn(const GreyImage& page, const PageRecognition& engine);
  ~GlyphReader();
  /// The data line of the usual length whose text line the layout found in
  /// `box`, when each of its cells from the page's left edge reads clearly
  /// as one digit and no glyph follows them; none otherwise, for the engine
  /// to read.
  std::optional<RecognisedLine> ClearDataLine(const Box& box) const;

 private:
  struct Model;
  explicit GlyphReader(std::unique_ptr<Model> model);
  std::unique_ptr<Model> model_;
};

/// Whether a line as the engine read it looks like a listing's data line:
/// one run of digits (a few blanks and letters allowed) of at least half a
/// line's length.
bool LooksLikeDataLine(const RecognisedLine& line);

}  // namespace vornake::scan
