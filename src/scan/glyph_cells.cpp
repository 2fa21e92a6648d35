#include "scan/glyph_cells.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "convert/listing_format.h"
#include "scan/page_lines.h"

namespace vornake::scan {

namespace {

constexpr int kDigits = 16;
/// A reading the engine gave this confidence teaches its digit's shape.
constexpr float kTeachingConfidence = 90;
/// Digits that must have been taught for the cells to be read: with fewer
/// the page is no listing, or too poor to learn from.
constexpr int kFewestTaught = 12;
/// A cell whose best digit matches this much better than the next is sure.
constexpr float kClearMargin = 0.08f;
/// Where the engine reads what the glyphs read best, this margin is enough
/// for the two to be taken as sure.
constexpr float kAgreedMargin = 0.02f;
constexpr float kAgreedConfidence = 90;
/// The margin by which the glyphs overrule the engine.
constexpr float kOverruleMargin = 0.08f;
/// A cell whose best correlation reaches this holds a glyph of the face.
constexpr float kLikeAGlyph = 0.6f;
/// The fewest lines of the usual length whose starts make the page's left
/// edge one to align other lines to.
constexpr int kFewestEdgeLines = 4;
/// The most cells a line is cut into: a line is never longer than twice a
/// data line.
constexpr int kMostCells = 2 * static_cast<int>(kLineDigits);

struct Patch {
  std::vector<float> ink;
  bool flat = true;  ///< no ink to compare (a blank cell)
};

/// The page's geometry of its data lines.
struct Face {
  float pitch = 0;
  int width = 0, height = 0;  ///< of a cell
};

float Median(std::vector<float> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

struct EdgePoint {
  double y = 0, x = 0;
};

/// The page's left edge, x = at_0 + slope * y, and the lines that start on it.
struct Edge {
  double at_0 = 0, slope = 0;
  int lines = 0;
};

/// The edge most line starts lie on: the median of the slopes between pairs
/// of them and of the intercepts, so that lines a speck or a lost character
/// put a cell off pull it nowhere; then refitted by least squares over the
/// starts within `near` of it.
Edge FitEdge(const std::vector<EdgePoint>& starts, double near) {
  Edge edge;
  if (starts.empty()) return edge;
  std::vector<float> slopes, intercepts;
  for (size_t i = 0; i < starts.size(); ++i) {
    for (size_t j = i + 1; j < starts.size(); ++j) {
      const double dy = starts[j].y - starts[i].y;
      if (std::fabs(dy) > 1) slopes.push_back(static_cast<float>((starts[j].x - starts[i].x) / dy));
    }
  }
  edge.slope = slopes.empty() ? 0 : Median(slopes);
  for (const EdgePoint& p : starts)
    intercepts.push_back(static_cast<float>(p.x - edge.slope * p.y));
  edge.at_0 = Median(intercepts);
  double n = 0, sy = 0, sx = 0, syy = 0, syx = 0;
  for (const EdgePoint& p : starts) {
    if (std::fabs(p.x - (edge.at_0 + edge.slope * p.y)) > near) continue;
    n += 1, sy += p.y, sx += p.x, syy += p.y * p.y, syx += p.y * p.x;
  }
  edge.lines = static_cast<int>(n);
  const double d = n * syy - sy * sy;
  if (n >= 2 && d > 1e-6 && syy / n - (sy / n) * (sy / n) > 100) {
    edge.slope = (n * syx - sy * sx) / d;
    edge.at_0 = (sx - edge.slope * sy) / n;
  } else if (n > 0) {
    edge.at_0 = (sx - edge.slope * sy) / n;
  }
  return edge;
}

float CentreX(const RecognisedChar& c) {
  return (c.box.left + c.box.right) / 2.0f;
}

std::vector<const RecognisedChar*> Glyphs(const RecognisedLine& line) {
  std::vector<const RecognisedChar*> glyphs;
  for (const RecognisedChar& c : line.chars) {
    if (c.best() != ' ') glyphs.push_back(&c);
  }
  return glyphs;
}

/// Ink (255 less the grey level) of the cell with its top left at (x, y),
/// less its mean and scaled to length 1, for a normalised correlation.
Patch Cut(const GreyImage& page, const Face& face, int x, int y) {
  Patch patch;
  patch.ink.resize(static_cast<size_t>(face.width) * face.height);
  double sum = 0;
  for (int r = 0; r < face.height; ++r) {
    const int py = y + r;
    for (int c = 0; c < face.width; ++c) {
      const int px = x + c;
      float ink = 0;
      if (px >= 0 && py >= 0 && px < page.width && py < page.height)
        ink = 255.0f - page.pixels[static_cast<size_t>(py) * page.width + px];
      patch.ink[static_cast<size_t>(r) * face.width + c] = ink;
      sum += ink;
    }
  }
  const float mean = static_cast<float>(sum / patch.ink.size());
  double norm = 0;
  for (float& v : patch.ink) {
    v -= mean;
    norm += v * v;
  }
  if (norm < 1e-3) return patch;
  const float scale = static_cast<float>(1.0 / std::sqrt(norm));
  for (float& v : patch.ink) v *= scale;
  patch.flat = false;
  return patch;
}

/// Where a line's cells stand: the centre of cell 0, the pitch, and the top
/// of the glyphs along the line (a page turned a little tilts it).
struct LineGrid {
  float x0 = 0;
  int cells = 0;
  float top_at_0 = 0, top_slope = 0;
  std::vector<int> cell_of;  ///< each glyph's cell
  int Top(float x) const { return static_cast<int>(std::lround(top_at_0 + top_slope * x)); }
};

/// The line's glyphs without specks the engine read as characters apart
/// from it: the longest run of glyphs with no gap of more than 3 cells.
std::vector<const RecognisedChar*> MainRun(const std::vector<const RecognisedChar*>& glyphs,
                                           float pitch) {
  size_t best_start = 0, best_end = 0;
  for (size_t start = 0; start < glyphs.size();) {
    size_t end = start + 1;
    while (end < glyphs.size() && CentreX(*glyphs[end]) - CentreX(*glyphs[end - 1]) <= 3.5f * pitch)
      ++end;
    if (end - start > best_end - best_start) best_start = start, best_end = end;
    start = end;
  }
  return {glyphs.begin() + static_cast<std::ptrdiff_t>(best_start),
          glyphs.begin() + static_cast<std::ptrdiff_t>(best_end)};
}

LineGrid GridOf(const std::vector<const RecognisedChar*>& glyphs, float pitch) {
  LineGrid grid;
  // The cells' phase by the mean of the glyphs' places modulo the pitch, so
  // that a box the engine drew over two characters or half of one (its
  // first, say) puts no glyph in its neighbour's cell.
  constexpr double kTurn = 6.283185307179586;
  double sin_sum = 0, cos_sum = 0;
  for (const RecognisedChar* g : glyphs) {
    sin_sum += std::sin(kTurn * CentreX(*g) / pitch);
    cos_sum += std::cos(kTurn * CentreX(*g) / pitch);
  }
  const double phase = std::atan2(sin_sum, cos_sum) / kTurn * pitch;
  const float first =
      static_cast<float>(phase + pitch * std::round((CentreX(*glyphs.front()) - phase) / pitch));
  std::vector<float> offsets;
  for (const RecognisedChar* g : glyphs) {
    const int cell = static_cast<int>(std::lround((CentreX(*g) - first) / pitch));
    grid.cell_of.push_back(cell);
    offsets.push_back(CentreX(*g) - cell * pitch);
  }
  grid.x0 = Median(offsets);
  grid.cells = std::min(grid.cell_of.back() + 1, kMostCells);
  // The glyphs' tops along the line, so that a speck above or below it
  // tilts it nowhere.
  std::vector<EdgePoint> tops;
  for (const RecognisedChar* g : glyphs)
    tops.push_back({CentreX(*g), static_cast<double>(g->box.top)});
  const Edge fit = FitEdge(tops, 3);
  grid.top_slope = static_cast<float>(fit.slope);
  grid.top_at_0 = static_cast<float>(fit.at_0);
  return grid;
}

struct Scores {
  std::array<float, kDigits> of{};
};

class Reader {
 public:
  Reader(const GreyImage& page, const Face& face) : page_(page), face_(face) {}

  /// Teaches the shape of the engine's reading `c` from the cell at (x, y).
  void Teach(const RecognisedChar& c, int x, int y) {
    const int digit = HexDigitValue(c.best());
    if (digit < 0 || c.confidence() < kTeachingConfidence) return;
    const Patch patch = Cut(page_, face_, x, y);
    if (patch.flat) return;
    std::vector<float>& sum = sums_[digit];
    if (sum.empty()) sum.assign(patch.ink.size(), 0);
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += patch.ink[i];
    ++counts_[digit];
  }

  /// Makes the taught shapes ready; the number of digits taught.
  int Learn() {
    int taught = 0;
    for (int d = 0; d < kDigits; ++d) {
      if (counts_[d] == 0) continue;
      std::vector<float>& t = sums_[d];
      double mean = 0, norm = 0;
      for (float v : t) mean += v;
      mean /= t.size();
      for (float& v : t) v -= static_cast<float>(mean), norm += v * v;
      if (norm < 1e-9) continue;
      for (float& v : t) v = static_cast<float>(v / std::sqrt(norm));
      // In integers for the scoring, whose correlations are most of the
      // reading's own time: 12 bits a weight keep its margins.
      float largest = 0;
      for (float v : t) largest = std::max(largest, std::fabs(v));
      if (largest <= 0) continue;
      scale_[d] = 2047.0f / largest;
      weights_[d].resize(t.size());
      weight_sums_[d] = 0;
      for (size_t i = 0; i < t.size(); ++i) {
        weights_[d][i] = static_cast<int16_t>(std::lround(t[i] * scale_[d]));
        weight_sums_[d] += weights_[d][i];
      }
      taught_[d] = true;
      ++taught;
    }
    return taught;
  }

  /// Each digit's best correlation with the cell at (x, y), within 2 pixels
  /// across (the pitch, measured, drifts along a line) and 1 up or down.
  // Reads the page and the learned weights only, neither changed once
  // learned, and is most of the reading's time: left out of ThreadSanitizer's
  // watch, which makes a page take twenty times as long.
  __attribute__((no_sanitize("thread"))) std::optional<Scores> Score(int x, int y) const {
    constexpr int kAcross = 2, kUpDown = 1;
    const int w = face_.width, h = face_.height;
    const int rw = w + 2 * kAcross, rh = h + 2 * kUpDown;
    // The ink around the cell, once; outside the page none.
    std::vector<int16_t> ink(static_cast<size_t>(rw) * rh, 0);
    for (int r = 0; r < rh; ++r) {
      const int py = y - kUpDown + r;
      if (py < 0 || py >= page_.height) continue;
      const unsigned char* row = &page_.pixels[static_cast<size_t>(py) * page_.width];
      for (int c = 0; c < rw; ++c) {
        const int px = x - kAcross + c;
        if (px >= 0 && px < page_.width) ink[static_cast<size_t>(r) * rw + c] = 255 - row[px];
      }
    }
    Scores scores;
    scores.of.fill(-2);
    bool any = false;
    const double n = static_cast<double>(w) * h;
    for (int dy = 0; dy <= 2 * kUpDown; ++dy) {
      for (int dx = 0; dx <= 2 * kAcross; ++dx) {
        const int16_t* at = &ink[static_cast<size_t>(dy) * rw + dx];
        int64_t sum = 0, squares = 0;
        for (int r = 0; r < h; ++r) {
          const int16_t* row = at + static_cast<size_t>(r) * rw;
          int32_t line = 0, line_squares = 0;
          for (int c = 0; c < w; ++c) line += row[c], line_squares += row[c] * row[c];
          sum += line, squares += line_squares;
        }
        const double spread = static_cast<double>(squares) - static_cast<double>(sum) * sum / n;
        if (spread < 1e-3) continue;  // no ink to compare: a blank cell
        any = true;
        const double mean = static_cast<double>(sum) / n, norm = std::sqrt(spread);
        for (int d = 0; d < kDigits; ++d) {
          if (!taught_[d]) continue;
          const int16_t* weight = weights_[d].data();
          int64_t dot = 0;
          for (int r = 0; r < h; ++r) {
            const int16_t* row = at + static_cast<size_t>(r) * rw;
            const int16_t* wrow = weight + static_cast<size_t>(r) * w;
            int32_t line = 0;
            for (int c = 0; c < w; ++c) line += row[c] * wrow[c];
            dot += line;
          }
          const float correlation = static_cast<float>(
              (static_cast<double>(dot) - mean * weight_sums_[d]) / (scale_[d] * norm));
          scores.of[d] = std::max(scores.of[d], correlation);
        }
      }
    }
    if (!any) return std::nullopt;
    return scores;
  }

 private:
  const GreyImage& page_;
  Face face_;
  std::array<std::vector<float>, kDigits> sums_;
  std::array<int, kDigits> counts_{};
  std::array<bool, kDigits> taught_{};
  std::array<std::vector<int16_t>, kDigits> weights_;
  std::array<float, kDigits> scale_{};
  std::array<int64_t, kDigits> weight_sums_{};
};

/// The best correlation of any digit with a cell; -2 for a cell of no ink.
float Likeness(const std::optional<Scores>& scores) {
  return scores ? *std::max_element(scores->of.begin(), scores->of.end()) : -2.0f;
}

/// Whether cell `cell` of a line's grid holds a glyph of the face.
bool GlyphAt(const Reader& reader, const Face& face, const LineGrid& grid, int cell) {
  const float centre = grid.x0 + cell * face.pitch;
  return Likeness(reader.Score(static_cast<int>(std::lround(centre - face.width / 2.0f)),
                               grid.Top(centre) - 2)) >= kLikeAGlyph;
}

/// A cell's character from its scores and the engine's reading there.
RecognisedChar CellChar(const Scores& scores, const RecognisedChar* engine, const Box& box,
                        bool may_overrule = true) {
  std::array<int, kDigits> order;
  for (int d = 0; d < kDigits; ++d) order[d] = d;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return scores.of[a] > scores.of[b]; });
  const int best = order[0], next = order[1];
  const float margin = scores.of[best] - scores.of[next];
  const float sure = std::min(99.0f, 100.0f * margin / kClearMargin);
  RecognisedChar c;
  c.box = box;
  const char best_char = kHexDigits[best], next_char = kHexDigits[next];
  const int engine_digit = engine ? HexDigitValue(engine->best()) : -1;
  if (engine_digit == best) {
    // Two readers that agree: sure unless the glyphs can hardly tell.
    const float agreed = margin >= kAgreedMargin ? kAgreedConfidence : 0.0f;
    c.choices.push_back({best_char, std::max({sure, engine->confidence(), agreed})});
  } else {
    // The engine read another character here, or none: unsure however clear
    // the cell looks, so that the sums weigh both.
    // A cell the glyphs read clearly is taken over the engine's reading
    // (which drifts where it missed or doubled a character); else unsure.
    c.choices.push_back({best_char, may_overrule && margin >= kOverruleMargin
                                        ? kAgreedConfidence
                                        : std::min(sure, 60.0f)});
    if (engine_digit >= 0) c.choices.push_back({engine->best(), 50});
  }
  if (c.choices.front().confidence < 80 || margin < kAgreedMargin)
    c.choices.push_back({next_char, 100.0f * (1 - std::min(1.0f, margin / kClearMargin))});
  if (engine) {
    for (const Choice& choice : engine->choices) {
      const bool known = std::any_of(c.choices.begin(), c.choices.end(), [&](const Choice& k) {
        return k.character == choice.character;
      });
      if (!known && HexDigitValue(choice.character) >= 0 && &choice != &engine->choices.front())
        c.choices.push_back(choice);
    }
  }
  return c;
}

/// The engine's reading aligned with each cell (null where it has none), by
/// the fewest edits between the cells' digits and its readings.
std::vector<const RecognisedChar*> Aligned(const std::vector<int>& cells,
                                           const std::vector<const RecognisedChar*>& glyphs) {
  const size_t n = cells.size(), m = glyphs.size();
  std::vector<std::vector<int>> cost(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) cost[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) cost[0][j] = static_cast<int>(j);
  auto differ = [&](size_t i, size_t j) {
    return cells[i] != HexDigitValue(glyphs[j]->best()) ? 1 : 0;
  };
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      cost[i][j] = std::min(
          {cost[i - 1][j] + 1, cost[i][j - 1] + 1, cost[i - 1][j - 1] + differ(i - 1, j - 1)});
    }
  }
  std::vector<const RecognisedChar*> aligned(n, nullptr);
  for (size_t i = n, j = m; i > 0 && j > 0;) {
    if (cost[i][j] == cost[i - 1][j - 1] + differ(i - 1, j - 1)) {
      aligned[--i] = glyphs[--j];
    } else if (cost[i][j] == cost[i - 1][j] + 1) {
      --i;
    } else {
      --j;
    }
  }
  return aligned;
}

/// Whether the engine read a sums line: its leading letters "sums" (the
/// semicolon before them may be misread), and digits after them.
bool LooksLikeSumsLine(const RecognisedLine& line) {
  // Its words, blanks left out: specks may stand before the word as words of
  // their own, or as a character or two before it (the semicolon among them).
  std::vector<std::vector<const RecognisedChar*>> words(1);
  for (const RecognisedChar& c : line.chars) {
    if (c.best() != ' ') {
      words.back().push_back(&c);
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  auto lower = [](const RecognisedChar* c) {
    return std::islower(static_cast<unsigned char>(c->best())) != 0;
  };
  for (size_t w = 0; w < words.size() && w < 4; ++w) {
    const std::vector<const RecognisedChar*>& word = words[w];
    for (size_t skip = 0; skip <= 3 && skip < word.size(); ++skip) {
      if (skip > 0 && lower(word[skip - 1]) && lower(word[skip])) continue;  // the same word
      size_t i = skip;
      std::string label;
      while (i < word.size() && lower(word[i])) label += word[i++]->best();
      size_t digits = 0;
      for (size_t v = w; v < words.size(); ++v) {
        for (size_t k = v == w ? i : 0; k < words[v].size(); ++k)
          digits += HexDigitValue(words[v][k]->best()) >= 0;
      }
      // A letter doubled ("sssums"): the word ends in "ums".
      const bool like = (label.size() >= 3 && EditDistance(label, "sums") <= 1) ||
                        (label.size() <= 6 && label.ends_with("ums"));
      if (like && digits >= 4) return true;
    }
  }
  return false;
}

/// The sums lines read again by the page's glyphs: ";sums", a blank, then
/// four digits and a blank a value, from the page's left edge at the face's
/// pitch, so that each digit has its cell whatever the engine made of it.
/// The glyphs never overrule the engine here: where the two differ, both
/// readings are weighed against the line's digits.
void ReadSumsLines(const PageRecognition& engine, const Reader& reader, const Face& face,
                   double edge_at_0, double edge_slope, const std::vector<size_t>& by_ink,
                   PageRecognition& read) {
  constexpr std::string_view kWord = ";sums";
  for (size_t i = 0; i < engine.lines.size(); ++i) {
    if (!LooksLikeSumsLine(engine.lines[i]) &&
        std::find(by_ink.begin(), by_ink.end(), i) == by_ink.end())
      continue;
    const std::vector<const RecognisedChar*> glyphs = MainRun(Glyphs(engine.lines[i]), face.pitch);
    // The tops of the digits alone: the word's small letters stand lower.
    std::vector<const RecognisedChar*> digits;
    for (const RecognisedChar* g : glyphs) {
      if (HexDigitValue(g->best()) >= 0 && !std::islower(static_cast<unsigned char>(g->best())))
        digits.push_back(g);
    }
    if (digits.size() < 4) continue;
    const LineGrid grid = GridOf(digits, face.pitch);
    // The page's edge there, set to where this line's digits stand: a cell
    // read a fraction of the pitch off matches no glyph well.
    double left = edge_at_0 + edge_slope * grid.top_at_0;
    {
      std::vector<float> off;
      for (const RecognisedChar* g : digits) {
        const double from = (CentreX(*g) - left) / face.pitch;
        off.push_back(static_cast<float>((from - std::round(from)) * face.pitch));
      }
      left += Median(off);
    }
    const double last = (CentreX(*glyphs.back()) - left) / face.pitch;
    int values = std::min(16, static_cast<int>(std::floor((last - 6 + 0.5) / 5)) + 1);
    auto box_at = [&](int cell) {
      const double centre = left + cell * face.pitch;
      const int x = static_cast<int>(std::lround(centre - face.width / 2.0));
      const int y = grid.Top(static_cast<float>(centre)) - 2;
      return Box{x, y + 2, x + face.width, y + face.height - 2};
    };
    // A speck to the right of the last value is no value: the engine read
    // most of a value's four digits.
    auto engine_read = [&](int k) {
      int read = 0;
      for (int j = 0; j < 4; ++j) {
        const Box box = box_at(6 + 5 * k + j);
        const float centre = (box.left + box.right) / 2.0f;
        read += std::any_of(glyphs.begin(), glyphs.end(), [&](const RecognisedChar* g) {
          return std::fabs(CentreX(*g) - centre) < face.pitch / 2;
        });
      }
      return read;
    };
    while (values > 1 && engine_read(values - 1) < 2) --values;
    if (values < 1) continue;
    RecognisedLine line;
    line.box = engine.lines[i].box;
    for (int cell = 0; cell < static_cast<int>(kWord.size()); ++cell) {
      line.chars.push_back({box_at(cell), {{kWord[cell], 99}}});
    }
    for (int k = 0; k < values; ++k) {
      const Box blank = box_at(5 + 5 * k);
      line.chars.push_back({Box{blank.left, blank.top, blank.left, blank.bottom}, {{' ', 100}}});
      for (int j = 0; j < 4; ++j) {
        const Box box = box_at(6 + 5 * k + j);
        const float centre = (box.left + box.right) / 2.0f;
        // The engine's reading whose centre falls in the cell, if any.
        const RecognisedChar* in_cell = nullptr;
        for (const RecognisedChar* g : glyphs) {
          if (std::fabs(CentreX(*g) - centre) < face.pitch / 2) in_cell = g;
        }
        const std::optional<Scores> scores = reader.Score(box.left, box.top - 2);
        if (scores) {
          line.chars.push_back(CellChar(*scores, in_cell, box, false));
        } else if (in_cell) {
          line.chars.push_back(*in_cell);
        }
      }
    }
    read.lines[i] = std::move(line);
  }
}

/// Whether the engine read the checksum line: a word of letters like
/// "checksum" anywhere in it (specks may stand before it). Its number is then
/// read by the glyphs, and a line taken for it wrongly agrees with the bytes
/// by chance alone: the word may be read worse than page_lines takes it.
bool LooksLikeChecksumLine(const RecognisedLine& line) {
  std::string word;
  auto ends_word = [&] {
    std::string lower;
    for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool like =
        lower.size() >= 6 && lower.size() <= 10 && EditDistance(lower, "checksum") <= 3;
    word.clear();
    return like;
  };
  for (const RecognisedChar& c : line.chars) {
    if (std::isalpha(static_cast<unsigned char>(c.best()))) {
      word += c.best();
    } else if (ends_word()) {
      return true;
    }
  }
  return ends_word();
}

/// The checksum line's number read again by the page's glyphs: ";checksum",
/// a blank, then up to four decimal digits from the page's left edge, each
/// in its cell, the number ending at the first cell with no glyph (a speck
/// after it is none of its digits).
void ReadChecksumLines(const PageRecognition& engine, const Reader& reader, const Face& face,
                       double edge_at_0, double edge_slope, PageRecognition& read) {
  constexpr std::string_view kWord = ";checksum";
  constexpr int kFirstDigit = 10, kMostDigits = 4;
  for (size_t i = 0; i < engine.lines.size(); ++i) {
    if (!LooksLikeChecksumLine(engine.lines[i])) continue;
    // The glyphs' tops: of the digits the engine read, else of its tall letters.
    std::vector<float> tops;
    for (const RecognisedChar& c : engine.lines[i].chars) {
      if (std::isdigit(static_cast<unsigned char>(c.best()))) tops.push_back(c.box.top);
    }
    if (tops.empty()) {
      for (const RecognisedChar& c : engine.lines[i].chars) {
        if (c.best() == 'h' || c.best() == 'k') tops.push_back(c.box.top);
      }
    }
    if (tops.empty()) continue;
    double top = Median(tops);
    const double left = edge_at_0 + edge_slope * top;
    auto decimal = [&](int cell, double at_top) {
      const double centre = left + cell * face.pitch;
      std::optional<Scores> scores =
          reader.Score(static_cast<int>(std::lround(centre - face.width / 2.0)),
                       static_cast<int>(std::lround(at_top)) - 2);
      if (scores) std::fill(scores->of.begin() + 10, scores->of.end(), -2.0f);
      return scores;
    };
    float best_match = -1e9f;
    double best_top = top;
    for (int dy = -4; dy <= 4; dy += 2) {
      float match = 0;
      for (int d = 0; d < kMostDigits; ++d)
        match = std::max(match, Likeness(decimal(kFirstDigit + d, top + dy)));
      if (match > best_match) best_match = match, best_top = top + dy;
    }
    top = best_top;
    RecognisedLine line;
    line.box = engine.lines[i].box;
    auto box_at = [&](int cell) {
      const double centre = left + cell * face.pitch;
      const int x = static_cast<int>(std::lround(centre - face.width / 2.0));
      const int y = static_cast<int>(std::lround(top)) - 2;
      return Box{x, y + 2, x + face.width, y + face.height - 2};
    };
    for (int cell = 0; cell < static_cast<int>(kWord.size()); ++cell) {
      line.chars.push_back({box_at(cell), {{kWord[cell], 99}}});
    }
    const Box blank = box_at(kFirstDigit - 1);
    line.chars.push_back({Box{blank.left, blank.top, blank.left, blank.bottom}, {{' ', 100}}});
    int digits = 0;
    for (int d = 0; d < kMostDigits; ++d) {
      const std::optional<Scores> scores = decimal(kFirstDigit + d, top);
      if (Likeness(scores) < kLikeAGlyph) break;
      const Box box = box_at(kFirstDigit + d);
      const float centre = (box.left + box.right) / 2.0f;
      const RecognisedChar* in_cell = nullptr;
      for (const RecognisedChar& c : engine.lines[i].chars) {
        if (std::isdigit(static_cast<unsigned char>(c.best())) &&
            std::fabs(CentreX(c) - centre) < face.pitch / 2)
          in_cell = &c;
      }
      line.chars.push_back(CellChar(*scores, in_cell, box));
      ++digits;
    }
    if (digits > 0) read.lines[i] = std::move(line);
  }
}

}  // namespace

bool LooksLikeDataLine(const RecognisedLine& line) {
  // Specks the engine read as characters apart from the line are no part of it.
  const std::vector<const RecognisedChar*> glyphs = Glyphs(line);
  if (glyphs.size() < kLineDigits / 2) return false;
  std::vector<float> steps;
  for (size_t k = 1; k < glyphs.size(); ++k)
    steps.push_back(CentreX(*glyphs[k]) - CentreX(*glyphs[k - 1]));
  const std::vector<const RecognisedChar*> run = MainRun(glyphs, Median(steps));
  const RecognisedChar* first = run.front();
  const RecognisedChar* last = run.back();
  size_t count = 0, not_hex = 0, words = 1;
  bool in_blank = false;
  for (const RecognisedChar* at = first; at <= last; ++at) {
    const RecognisedChar& c = *at;
    if (c.best() == ' ') {
      if (count > 0 && !in_blank) ++words;
      in_blank = true;
      continue;
    }
    in_blank = false;
    ++count;
    if (HexDigitValue(c.best()) < 0) ++not_hex;
  }
  if (in_blank) --words;
  return count >= kLineDigits / 2 && words <= 3 && not_hex * 16 <= count;
}

/// What the engine's data lines show of the page: the face, its glyphs, each
/// line's cells (pointing into the engine's lines), the usual line length
/// and the left edge.
struct PageModel {
  std::vector<size_t> data;
  Face face;
  std::unique_ptr<Reader> reader;
  std::vector<LineGrid> grids;
  std::vector<std::vector<const RecognisedChar*>> glyphs_of;
  int usual = 0;
  Edge edge;
};

std::optional<PageModel> ModelOf(const GreyImage& page, const PageRecognition& engine) {
  std::vector<size_t> data;
  std::vector<float> steps, heights;
  for (size_t i = 0; i < engine.lines.size(); ++i) {
    if (!LooksLikeDataLine(engine.lines[i])) continue;
    data.push_back(i);
    const std::vector<const RecognisedChar*> glyphs = Glyphs(engine.lines[i]);
    for (size_t k = 0; k < glyphs.size(); ++k) {
      heights.push_back(static_cast<float>(glyphs[k]->box.bottom - glyphs[k]->box.top));
      if (k > 0) steps.push_back(CentreX(*glyphs[k]) - CentreX(*glyphs[k - 1]));
    }
  }
  if (data.empty()) return std::nullopt;
  Face face;
  // The pitch: the median step, then the mean of the steps near it.
  const float rough = Median(steps);
  double sum = 0;
  int n = 0;
  for (float s : steps) {
    if (std::fabs(s - rough) < rough * 0.25f) sum += s, ++n;
  }
  face.pitch = n ? static_cast<float>(sum / n) : rough;
  face.width = static_cast<int>(std::lround(face.pitch));
  face.height = static_cast<int>(std::lround(Median(heights))) + 4;
  if (face.width < 4 || face.height < 6) return std::nullopt;
  std::vector<LineGrid> grids;
  std::vector<std::vector<const RecognisedChar*>> glyphs_of;
  std::vector<float> lengths;
  for (size_t i : data) {
    glyphs_of.push_back(MainRun(Glyphs(engine.lines[i]), face.pitch));
    grids.push_back(GridOf(glyphs_of.back(), face.pitch));
    lengths.push_back(static_cast<float>(grids.back().cells));
  }
  // Each sure digit teaches its shape from its cell, where cells are read,
  // not from its box, whose place differs from digit to digit.
  auto reader = std::make_unique<Reader>(page, face);
  for (size_t k = 0; k < grids.size(); ++k) {
    for (size_t g = 0; g < glyphs_of[k].size(); ++g) {
      const float centre = grids[k].x0 + grids[k].cell_of[g] * face.pitch;
      reader->Teach(*glyphs_of[k][g], static_cast<int>(std::lround(centre - face.width / 2.0f)),
                    grids[k].Top(centre) - 2);
    }
  }
  if (reader->Learn() < kFewestTaught) return std::nullopt;
  // The page's line length: a line the engine read shorter may have lost a
  // character at either end, which its cell there shows.
  // Data lines hold pairs of digits: an odd length is that of lines a
  // speck made one longer.
  int usual = static_cast<int>(Median(lengths)) / 2 * 2;
  // Most lines a speck or two longer or shorter than tohex writes them: they are its lines.
  if (std::abs(usual - static_cast<int>(kLineDigits)) <= 2) usual = static_cast<int>(kLineDigits);
  // A listing's lines start at one left edge (tilted with the page): where
  // the data lines' first glyphs stand, fitted along the page. A speck the
  // engine read before a line is no glyph, and a first character it missed
  // is one.
  std::vector<EdgePoint> starts;
  for (const LineGrid& grid : grids) {
    auto glyph_at = [&](int cell) { return GlyphAt(*reader, face, grid, cell); };
    int first = 0;
    while (first > -2 && glyph_at(first - 1)) --first;
    while (first < 3 && first < grid.cells - 1 && !glyph_at(first)) ++first;
    starts.push_back({grid.top_at_0, grid.x0 + first * face.pitch});
  }
  const Edge edge = FitEdge(starts, 0.3 * face.pitch);
  return PageModel{std::move(data), face, std::move(reader), std::move(grids), std::move(glyphs_of),
                   usual,           edge};
}

PageRecognition ReadByGlyphs(const GreyImage& page, const PageRecognition& engine) {
  std::optional<PageModel> model = ModelOf(page, engine);
  if (!model) return engine;
  std::vector<size_t>& data = model->data;
  const Face face = model->face;
  const Reader& reader = *model->reader;
  std::vector<LineGrid>& grids = model->grids;
  std::vector<std::vector<const RecognisedChar*>>& glyphs_of = model->glyphs_of;
  const int usual = model->usual;
  const Edge edge = model->edge;
  PageRecognition read = engine;
  const double edge_at_0 = edge.at_0, edge_slope = edge.slope;
  const int edges = edge.lines;
  // A sums line the engine read as digits throughout, its word too, or as
  // letters where the glyphs stand, shows by its ink: a blank cell before
  // each value, where a data line has none.
  auto blank_before_each_value = [&](const LineGrid& grid) {
    const double left = edge_at_0 + edge_slope * grid.top_at_0;
    const long last = std::lround((grid.x0 + (grid.cells - 1) * face.pitch - left) / face.pitch);
    const int values = std::min(16, static_cast<int>((last - 6) / 5) + 1);
    int blanks = 0;
    for (int v = 0; v < values; ++v) {
      const double centre = left + (5 + 5 * v) * face.pitch;
      const std::optional<Scores> scores =
          reader.Score(static_cast<int>(std::lround(centre - face.width / 2.0)),
                       grid.Top(static_cast<float>(centre)) - 2);
      blanks += Likeness(scores) < kLikeAGlyph;
    }
    return values >= 2 && blanks >= values - (values >= 4 ? 1 : 0);
  };
  std::vector<size_t> sums_by_ink;
  for (size_t k = 0; edges >= kFewestEdgeLines && k < data.size();) {
    if (blank_before_each_value(grids[k])) {
      sums_by_ink.push_back(data[k]);
      data.erase(data.begin() + static_cast<std::ptrdiff_t>(k));
      grids.erase(grids.begin() + static_cast<std::ptrdiff_t>(k));
      glyphs_of.erase(glyphs_of.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
  for (size_t i = 0; edges >= kFewestEdgeLines && i < engine.lines.size(); ++i) {
    const RecognisedLine& line = engine.lines[i];
    if (std::find(data.begin(), data.end(), i) != data.end() || LooksLikeSumsLine(line) ||
        LooksLikeChecksumLine(line))
      continue;
    const std::vector<const RecognisedChar*> run = MainRun(Glyphs(line), face.pitch);
    if (run.size() < kLineDigits / 2) continue;
    if (blank_before_each_value(GridOf(run, face.pitch))) sums_by_ink.push_back(i);
  }
  for (size_t k = 0; k < data.size(); ++k) {
    LineGrid& grid = grids[k];
    auto glyph_at = [&](int cell) { return GlyphAt(reader, face, grid, cell); };
    const long at = std::lround((edge_at_0 + edge_slope * grid.top_at_0 - grid.x0) / face.pitch);
    if (edges >= kFewestEdgeLines && usual > 0 && at >= -3 && at <= 8 &&
        grid.cells - static_cast<int>(at) >= usual - 6) {
      // A line of about the usual length or longer starts at the page's left
      // edge, whatever specks the engine read beside it or characters it lost
      // at its ends or inside: its cells are the usual ones from the edge,
      // less those past the engine's reading that hold no glyph (a line a
      // little shorter, a listing's last).
      const int read_to = grid.cells - static_cast<int>(at);
      grid.x0 += static_cast<float>(at) * face.pitch;
      grid.cells = usual;
      for (int& cell : grid.cell_of) cell -= static_cast<int>(at);
      while (grid.cells > read_to && !glyph_at(grid.cells - 1)) --grid.cells;
      continue;
    }
    while (grid.cells < usual && glyph_at(-1)) {
      grid.x0 -= face.pitch;
      ++grid.cells;
      for (int& cell : grid.cell_of) ++cell;
    }
    while (grid.cells < usual && glyph_at(grid.cells)) ++grid.cells;
    // A shorter line (a listing's last) that starts left of the edge lost
    // nothing there: the speck alone goes.
    if (edges >= kFewestEdgeLines && grid.cells < usual && at > 0 && at <= 2) {
      grid.x0 += static_cast<float>(at) * face.pitch;
      grid.cells -= static_cast<int>(at);
      for (int& cell : grid.cell_of) cell -= static_cast<int>(at);
    }
    // A line longer than the page's by a speck or two at an end: the window
    // of the usual length that holds the most of the engine's readings.
    if (grid.cells > usual && usual > 0) {
      // The window that holds the most readings, the surest of them first.
      int best = 0, most = -1;
      float surest = -1;
      for (int start = 0; start + usual <= grid.cells; ++start) {
        int in = 0;
        float sure = 0;
        for (size_t g = 0; g < grid.cell_of.size(); ++g) {
          if (grid.cell_of[g] < start || grid.cell_of[g] >= start + usual) continue;
          ++in;
          sure += glyphs_of[k][g]->confidence();
        }
        if (in > most || (in == most && sure > surest)) most = in, surest = sure, best = start;
      }
      // Where the page's left edge says the line starts, that wins.
      if (edges > 0) {
        const long at =
            std::lround((edge_at_0 + edge_slope * grid.top_at_0 - grid.x0) / face.pitch);
        if (at >= 0 && at + usual <= grid.cells) best = static_cast<int>(at);
      }
      // Taken where what falls outside is a speck or two, or readings the engine doubted.
      bool doubted = true;
      for (size_t g = 0; g < grid.cell_of.size(); ++g) {
        const bool outside = grid.cell_of[g] < best || grid.cell_of[g] >= best + usual;
        if (outside && glyphs_of[k][g]->confidence() >= kTeachingConfidence) doubted = false;
      }
      if (static_cast<int>(grid.cell_of.size()) - most <= 2 || doubted) {
        grid.x0 += best * face.pitch;
        grid.cells = usual;
        for (int& cell : grid.cell_of) cell -= best;
      }
    }
  }
  for (size_t k = 0; k < data.size(); ++k) {
    const size_t i = data[k];
    const std::vector<const RecognisedChar*> glyphs = MainRun(Glyphs(engine.lines[i]), face.pitch);
    const LineGrid& grid = grids[k];
    // Each cell read by the glyphs first; then the engine's readings aligned
    // with them as strings are (its boxes drift where it missed a character).
    std::vector<std::optional<Scores>> scores(grid.cells);
    std::vector<Box> boxes(grid.cells);
    std::vector<int> best(grid.cells, -1);
    for (int cell = 0; cell < grid.cells; ++cell) {
      const float centre = grid.x0 + cell * face.pitch;
      const int x = static_cast<int>(std::lround(centre - face.width / 2.0f));
      const int y = grid.Top(centre) - 2;
      boxes[cell] = Box{x, y + 2, x + face.width, y + face.height - 2};
      scores[cell] = reader.Score(x, y);
      if (scores[cell]) {
        best[cell] =
            static_cast<int>(std::max_element(scores[cell]->of.begin(), scores[cell]->of.end()) -
                             scores[cell]->of.begin());
      }
    }
    // A speck the engine took for a character at an end of the line is no
    // glyph of the face.
    auto glyph_like = [&](int cell) { return Likeness(scores[cell]) >= kLikeAGlyph; };
    // Only where the line is longer than the page's: a worn glyph matches poorly too.
    int first = 0, end = grid.cells;
    while (end - first > usual && !glyph_like(first)) ++first;
    while (end - first > usual && !glyph_like(end - 1)) --end;
    scores = {scores.begin() + first, scores.begin() + end};
    boxes = {boxes.begin() + first, boxes.begin() + end};
    best = {best.begin() + first, best.begin() + end};
    const int cells = end - first;
    const std::vector<const RecognisedChar*> in_cell = Aligned(best, glyphs);
    RecognisedLine line;
    line.box = engine.lines[i].box;
    for (int cell = 0; cell < cells; ++cell) {
      if (!scores[cell]) {
        if (in_cell[cell]) line.chars.push_back(*in_cell[cell]);
        continue;
      }
      line.chars.push_back(CellChar(*scores[cell], in_cell[cell], boxes[cell]));
    }
    read.lines[i] = std::move(line);
  }
  if (edges > 0) ReadSumsLines(engine, reader, face, edge_at_0, edge_slope, sums_by_ink, read);
  if (edges >= kFewestEdgeLines)
    ReadChecksumLines(engine, reader, face, edge_at_0, edge_slope, read);
  return read;
}

struct GlyphReader::Model {
  PageModel page;
  float tilt = 0;  ///< of the glyphs' tops along a line
};

GlyphReader::GlyphReader(std::unique_ptr<Model> model) : model_(std::move(model)) {}

GlyphReader::~GlyphReader() = default;

std::unique_ptr<GlyphReader> GlyphReader::Learn(const GreyImage& page,
                                                const PageRecognition& engine) {
  std::optional<PageModel> model = ModelOf(page, engine);
  if (!model || model->edge.lines < kFewestEdgeLines ||
      model->usual != static_cast<int>(kLineDigits))
    return nullptr;
  std::vector<float> tilts;
  for (const LineGrid& grid : model->grids) {
    if (grid.cells == model->usual) tilts.push_back(grid.top_slope);
  }
  auto learned = std::make_unique<Model>();
  learned->tilt = Median(tilts);
  learned->page = std::move(*model);
  learned->page.glyphs_of.clear();  // they point into the engine's lines
  learned->page.grids.clear();
  return std::unique_ptr<GlyphReader>(new GlyphReader(std::move(learned)));
}

std::optional<RecognisedLine> GlyphReader::ClearDataLine(const Box& box) const {
  /// A cell read by the glyphs alone is clear from this correlation on.
  constexpr float kClearGlyph = 0.7f;
  const PageModel& model = model_->page;
  const Face& face = model.face;
  const Reader& reader = *model.reader;
  const double tilt = model_->tilt;
  // The glyphs' tops at x = 0: the layout's box is as high as the highest,
  // at the end of the line that the page's tilt raises.
  double top_at_0 = box.top - std::min(tilt * box.left, tilt * box.right);
  const double left = model.edge.at_0 + model.edge.slope * top_at_0;
  auto cell_at = [&](int cell, double top) {
    const double centre = left + cell * face.pitch;
    const int x = static_cast<int>(std::lround(centre - face.width / 2.0));
    const int y = static_cast<int>(std::lround(top + tilt * centre)) - 2;
    return std::pair{x, y};
  };
  // The box also holds specks above or below the line: the height where the
  // cells match the glyphs best.
  double best_top = top_at_0;
  float best_match = -1e9f;
  for (int dy = -6; dy <= 6; dy += 2) {
    float match = 0;
    for (int cell = 0; cell < model.usual; cell += 4) {
      const auto [x, y] = cell_at(cell, top_at_0 + dy);
      match += Likeness(reader.Score(x, y));
    }
    if (match > best_match) best_match = match, best_top = top_at_0 + dy;
  }
  top_at_0 = best_top;
  RecognisedLine line;
  line.box = box;
  for (int cell = 0; cell < model.usual; ++cell) {
    const auto [x, y] = cell_at(cell, top_at_0);
    const std::optional<Scores> scores = reader.Score(x, y);
    if (!scores) return std::nullopt;
    std::array<int, kDigits> order;
    for (int d = 0; d < kDigits; ++d) order[d] = d;
    std::partial_sort(order.begin(), order.begin() + 2, order.end(),
                      [&](int a, int b) { return scores->of[a] > scores->of[b]; });
    const float best = scores->of[order[0]];
    if (best < kClearGlyph || best - scores->of[order[1]] < kClearMargin) return std::nullopt;
    line.chars.push_back(
        {Box{x, y + 2, x + face.width, y + face.height - 2}, {{kHexDigits[order[0]], 95}}});
  }
  // A line longer than a data line is none.
  for (int cell = model.usual; cell < model.usual + 2; ++cell) {
    const auto [x, y] = cell_at(cell, top_at_0);
    if (Likeness(reader.Score(x, y)) >= kLikeAGlyph) return std::nullopt;
  }
  return line;
}

}  // namespace vornake::scan
