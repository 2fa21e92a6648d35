#include "scan/glyph_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vornake::scan {
namespace {

/// A page set in a face of sixteen made-up glyphs (random 5 by 7 patterns,
/// 4 pixels a dot), 8 lines of 64 digits at a pitch of 24 pixels, and the
/// engine's reading of it: every character sure and in its box.
struct GlyphPage {
  static constexpr int kDot = 4, kPitch = 24, kLineHeight = 48, kLeft = 40, kTop = 40;

  explicit GlyphPage(unsigned seed) {
    std::mt19937 random(seed);
    for (auto& glyph : glyphs) {
      for (auto& dot : glyph) dot = random() % 2;
    }
    image.width = kLeft * 2 + 72 * kPitch;  // room for specks right of the lines
    image.height = kTop * 2 + 8 * kLineHeight;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 255);
    for (int row = 0; row < 8; ++row) {
      std::string text;
      RecognisedLine line;
      for (int col = 0; col < 64; ++col) {
        const int digit = static_cast<int>(random() % 16);
        text += "0123456789ABCDEF"[digit];
        const int x = kLeft + col * kPitch, y = kTop + row * kLineHeight;
        Draw(digit, x, y);
        RecognisedChar c;
        c.box = {x, y, x + 5 * kDot, y + 7 * kDot};
        c.choices = {{text.back(), 95}};
        line.chars.push_back(c);
      }
      lines.push_back(text);
      engine.lines.push_back(line);
    }
  }

  void Draw(int digit, int x, int y) {
    for (int r = 0; r < 7; ++r) {
      for (int c = 0; c < 5; ++c) {
        if (!glyphs[digit][r * 5 + c]) continue;
        for (int dy = 0; dy < kDot; ++dy) {
          for (int dx = 0; dx < kDot; ++dx)
            image.pixels[static_cast<size_t>(y + r * kDot + dy) * image.width + x + c * kDot + dx] =
                0;
        }
      }
    }
  }

  /// A speck of 6 by 6 pixels at (x, y), and the engine's reading of it.
  RecognisedChar Speck(int x, int y, char reading, float confidence) {
    for (int dy = 0; dy < 6; ++dy) {
      for (int dx = 0; dx < 6; ++dx)
        image.pixels[static_cast<size_t>(y + dy) * image.width + x + dx] = 0;
    }
    return {{x, y, x + 6, y + 6}, {{reading, confidence}}};
  }

  /// Row `row` of the page left blank, for a line of another kind.
  void ClearRow(int row) {
    const int y = kTop + row * kLineHeight;
    std::fill(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width,
              image.pixels.begin() + static_cast<std::ptrdiff_t>(y + kLineHeight) * image.width,
              255);
  }

  std::vector<std::array<int, 35>> glyphs = std::vector<std::array<int, 35>>(16);
  GreyImage image;
  PageRecognition engine;
  std::vector<std::string> lines;
};

std::string Best(const RecognisedLine& line) {
  std::string text;
  for (const RecognisedChar& c : line.chars) text += c.best();
  return text;
}

TEST(ReadByGlyphs, MendsWhatTheEngineMissedOrMisreadAndKeepsWhatItReadRight) {
  GlyphPage page(3);
  // The engine missed a character of line 2, read one of line 5 as another
  // with confidence, and two crowd one cell of line 7.
  page.engine.lines[2].chars.erase(page.engine.lines[2].chars.begin() + 30);
  RecognisedChar& wrong = page.engine.lines[5].chars[10];
  const char truth = wrong.best();
  wrong.choices = {{truth == '0' ? '8' : '0', 95}};
  RecognisedChar extra = page.engine.lines[7].chars[40];
  extra.box.left += 3, extra.box.right += 3;
  extra.choices = {{'F', 20}};
  page.engine.lines[7].chars.insert(page.engine.lines[7].chars.begin() + 41, extra);

  const PageRecognition read = ReadByGlyphs(page.image, page.engine);
  ASSERT_EQ(read.lines.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Best(read.lines[i]), page.lines[i]) << "line " << i;
  // The cell the glyphs read against the engine keeps the engine's reading to weigh.
  const RecognisedChar& mended = read.lines[5].chars[10];
  ASSERT_GE(mended.choices.size(), 2u);
  EXPECT_EQ(mended.choices[1].character, truth == '0' ? '8' : '0');
  // Where both agree the character is sure.
  EXPECT_GE(read.lines[0].chars[0].confidence(), 80);
}

TEST(ReadByGlyphs, ReadsEveryDataLineFromThePagesLeftEdgeWhateverSpecksTheEngineRead) {
  GlyphPage page(5);
  using P = GlyphPage;
  auto speck = [&](int x, int y) { return page.Speck(x, y, '3', 40); };
  // Lines 1 to 3: a speck a cell left of the edge read as a digit, and the
  // last character lost: the engine's reading is a cell off, on three lines
  // of eight.
  for (int row = 1; row <= 3; ++row) {
    auto& chars = page.engine.lines[row].chars;
    chars.pop_back();
    chars.insert(chars.begin(),
                 speck(P::kLeft - P::kPitch + 6, P::kTop + row * P::kLineHeight + 10));
  }
  // Line 4: a speck above the line, read as one of its characters.
  auto& four = page.engine.lines[4].chars;
  four.insert(four.begin() + 20,
              speck(P::kLeft + 20 * P::kPitch + 2, P::kTop + 4 * P::kLineHeight - 16));
  // Line 5: specks far right of the line, read as words of their own.
  auto& five = page.engine.lines[5].chars;
  const int y5 = P::kTop + 5 * P::kLineHeight;
  for (int cell : {67, 69, 71}) {
    five.push_back({{five.back().box.right, y5, five.back().box.right, y5 + 28}, {{' ', 100}}});
    five.push_back(speck(P::kLeft + cell * P::kPitch, y5 + 12));
    five.back().choices = {{'e', 30}};
  }
  const PageRecognition read = ReadByGlyphs(page.image, page.engine);
  ASSERT_EQ(read.lines.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Best(read.lines[i]), page.lines[i]) << "line " << i;
}

TEST(ReadByGlyphs, KnowsASumsLineByItsBlankCellsWhereTheEngineReadDigitsThroughout) {
  GlyphPage page(7);
  using P = GlyphPage;
  // Line 7 a sums line of 8 values; the engine read its word as digits and
  // a digit in every blank cell.
  const int y = P::kTop + 7 * P::kLineHeight;
  page.ClearRow(7);
  RecognisedLine engine;
  std::string expected = ";sums";
  for (int cell = 0; cell < 5 + 8 * 5; ++cell) {
    const int x = P::kLeft + cell * P::kPitch;
    const bool blank = cell % 5 == 0 && cell > 0;
    const int digit = (cell * 7 + 3) % 16;
    if (!blank) page.Draw(digit, x, y);
    if (cell >= 5) expected += blank ? ' ' : "0123456789ABCDEF"[digit];
    RecognisedChar c;
    c.box = {x, y, x + 5 * P::kDot, y + 7 * P::kDot};
    c.choices = {{blank ? '7' : "0123456789ABCDEF"[digit], 95}};
    engine.chars.push_back(c);
  }
  page.engine.lines[7] = engine;
  const PageRecognition read = ReadByGlyphs(page.image, page.engine);
  ASSERT_EQ(read.lines.size(), 8u);
  EXPECT_EQ(Best(read.lines[7]), expected);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(Best(read.lines[i]), page.lines[i]) << "line " << i;
}

TEST(GlyphReader, ReadsACleanDataLineByItsGlyphsAloneAndLeavesAnyDoubtToTheEngine) {
  GlyphPage page(11);
  using P = GlyphPage;
  // The glyphs learned from the first six lines read the last two.
  PageRecognition first = page.engine;
  first.lines.resize(6);
  const std::unique_ptr<GlyphReader> glyphs = GlyphReader::Learn(page.image, first);
  ASSERT_TRUE(glyphs);
  auto layout_box = [&](int row) {
    // The layout's box: the line's ink, a speck above it taken in.
    const int y = P::kTop + row * P::kLineHeight;
    return Box{P::kLeft, y - 5, P::kLeft + 64 * P::kPitch, y + 7 * P::kDot};
  };
  const std::optional<RecognisedLine> clean = glyphs->ClearDataLine(layout_box(6));
  ASSERT_TRUE(clean);
  EXPECT_EQ(Best(*clean), page.lines[6]);
  // A cell smudged half away, and a glyph after the 64th: the engine reads them.
  const int y7 = P::kTop + 7 * P::kLineHeight;
  for (int r = y7; r < y7 + 14; ++r) {
    for (int c = 0; c < P::kPitch; ++c)
      page.image.pixels[static_cast<size_t>(r) * page.image.width + P::kLeft + 30 * P::kPitch + c] =
          255;
  }
  EXPECT_FALSE(glyphs->ClearDataLine(layout_box(7)));
  page.Draw(3, P::kLeft + 64 * P::kPitch, P::kTop + 6 * P::kLineHeight);
  EXPECT_FALSE(glyphs->ClearDataLine(layout_box(6)));
  // Too few lines to learn from: no reader.
  first.lines.resize(2);
  EXPECT_FALSE(GlyphReader::Learn(page.image, first));
}

TEST(ReadByGlyphs, ReadsTheChecksumsNumberByItsGlyphsPastAMisreadDigitAndSpecks) {
  GlyphPage page(13);
  using P = GlyphPage;
  const int y = P::kTop + 7 * P::kLineHeight;
  page.ClearRow(7);
  // ";checksum 1443" with its letters drawn as the digits' glyphs, and a
  // speck two cells after the number; the engine read 1493 and the speck as 2.
  const std::string engine_text = ";checksum1493";
  RecognisedLine engine;
  for (int cell = 0; cell < 14; ++cell) {
    const int x = P::kLeft + cell * P::kPitch;
    if (cell != 9) page.Draw(cell < 10 ? cell : "1443"[cell - 10] - '0', x, y);
    if (cell == 9) continue;
    RecognisedChar c;
    c.box = {x, y, x + 5 * P::kDot, y + 7 * P::kDot};
    c.choices = {{engine_text[cell < 9 ? cell : cell - 1], 95}};
    engine.chars.push_back(c);
  }
  engine.chars.push_back(page.Speck(P::kLeft + 16 * P::kPitch + 8, y + 10, '2', 60));
  page.engine.lines[7] = engine;
  // Most data lines with a speck before them that the engine read as a
  // digit: the page's left edge is where their first glyphs stand.
  for (int row = 0; row < 5; ++row) {
    auto& chars = page.engine.lines[row].chars;
    chars.insert(chars.begin(), page.Speck(P::kLeft - P::kPitch + 8,
                                           P::kTop + row * P::kLineHeight + 10, '3', 60));
  }
  const PageRecognition read = ReadByGlyphs(page.image, page.engine);
  ASSERT_EQ(read.lines.size(), 8u);
  EXPECT_EQ(Best(read.lines[7]), ";checksum 1443");
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(Best(read.lines[i]), page.lines[i]) << "line " << i;
}

TEST(ReadByGlyphs, LeavesAPageWithoutDataLinesAsTheEngineReadIt) {
  PageRecognition engine;
  RecognisedLine heading;
  for (const char c : std::string("PROG.COM")) heading.chars.push_back({{0, 0, 10, 10}, {{c, 90}}});
  engine.lines.push_back(heading);
  GreyImage blank{100, 100, std::vector<unsigned char>(100 * 100, 255)};
  const PageRecognition read = ReadByGlyphs(blank, engine);
  ASSERT_EQ(read.lines.size(), 1u);
  EXPECT_EQ(Best(read.lines[0]), "PROG.COM");
}

}  // namespace
}  // namespace vornake::scan
