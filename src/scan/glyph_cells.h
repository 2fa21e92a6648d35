#pragma once

// A second reading of a page's data lines by the page's own glyphs: a
// listing is set in one face at one size, so the characters the engine was
// sure of show what each digit looks like on this very page. Every data line
// is cut into cells at the face's fixed pitch (a character the engine missed
// gets its cell back, two readings crowding one cell become one), and each
// cell is compared with the sixteen digits as the page draws them.

#include "scan/recognition.h"

namespace vornake::scan {

/// The engine's reading of `page` with its data lines read again by the
/// page's glyphs; other lines as they were.
PageRecognition ReadByGlyphs(const GreyImage& page, const PageRecognition& engine);

/// Whether a line as the engine read it looks like a listing's data line:
/// one run of digits (a few blanks and letters allowed) of at least half a
/// line's length.
bool LooksLikeDataLine(const RecognisedLine& line);

}  // namespace vornake::scan
