#include "scan/tesseract_engine.h"

#include "scan/glyph_cells.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vornake::scan {

namespace {

/// The characters of a listing: digits, and the letters of its comment lines.
constexpr const char* kAlphabet = "0123456789ABCDEF;cheksum";
/// Lines the engine reads before the page's glyphs are learned from them.
constexpr size_t kTeachingLines = 12;
/// Lines after them from which their glyphs judge whether the page reads
/// clean: three in four of the lines tried must, at every line.
constexpr size_t kProbedLines = 8;

/// The grey level that best parts ink from paper (Otsu's).
int OtsuThreshold(const GreyImage& page) {
  std::array<double, 256> histogram{};
  for (unsigned char v : page.pixels) histogram[v] += 1;
  const double total = static_cast<double>(page.pixels.size());
  double sum_all = 0;
  for (int v = 0; v < 256; ++v) sum_all += v * histogram[v];
  double weight = 0, sum = 0, best = -1;
  int threshold = 128;
  for (int v = 0; v < 256; ++v) {
    weight += histogram[v];
    if (weight == 0 || weight == total) continue;
    sum += v * histogram[v];
    const double dark = sum / weight, light = (sum_all - sum) / (total - weight);
    const double between = weight * (total - weight) * (dark - light) * (dark - light);
    if (between > best) best = between, threshold = v;
  }
  return threshold;
}

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

class TesseractEngine : public OcrEngine {
 public:
  TesseractEngine() {
    // The engine's own messages (a missing data file, a page's resolution)
    // are not this program's: it says what failed in its own words.
    std::vector<std::string> names = {"debug_file"};
    std::vector<std::string> values = {"/dev/null"};
    // It also writes its failure to load the data to standard error itself,
    // before any parameter applies: that is held back while it starts.
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) ::dup2(null, 2);
    const int failed =
        api_.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false);
    if (saved >= 0 && null >= 0) ::dup2(saved, 2);
    if (saved >= 0) ::close(saved);
    if (null >= 0) ::close(null);
    if (failed != 0) {
      throw std::runtime_error(
          "the OCR engine's English data cannot be loaded: install tesseract-ocr-eng, or name "
          "its folder in TESSDATA_PREFIX");
    }
    api_.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    api_.SetVariable("tessedit_char_whitelist", kAlphabet);
    // Every reading the engine weighed for a character, not only the best.
    api_.SetVariable("lstm_choice_mode", "2");
    // A listing is dark on light: no second pass over inverted lines.
    api_.SetVariable("tessedit_do_invert", "0");
  }
  ~TesseractEngine() override { api_.End(); }

  PageRecognition Read(const GreyImage& page) override {
    std::unique_ptr<Pix, PixDeleter> pix(pixCreate(page.width, page.height, 8));
    if (!pix) throw std::runtime_error("out of memory for a page");
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (int y = 0; y < page.height; ++y) {
      l_uint32* row = data + static_cast<size_t>(y) * wpl;
      for (int x = 0; x < page.width; ++x)
        SET_DATA_BYTE(row, x, page.pixels[static_cast<size_t>(y) * page.width + x]);
    }
    // Lines are read one at a time on the page cut at one threshold, so
    // that a line read alone is cut from ink as the whole page is, not by
    // the noise around it.
    std::unique_ptr<Pix, PixDeleter> binary(
        pixThresholdToBinary(pix.get(), OtsuThreshold(page) + 1));
    if (!binary) throw std::runtime_error("out of memory for a page");
    api_.SetImage(binary.get());
    api_.SetSourceResolution(300);
    PageRecognition read;
    const std::vector<Box> lines = LayoutLines();
    // The engine reads the first lines, whose glyphs then read each clean
    // data line after them; the engine reads the others. A page whose data
    // lines do not read clean (blurred, noisy) the engine reads whole, as
    // it reads best.
    std::unique_ptr<GlyphReader> glyphs;
    size_t engine_read = 0, tried = 0, clean = 0;
    bool whole = lines.empty();
    for (const Box& line : lines) {
      if (glyphs) {
        std::optional<RecognisedLine> clear = glyphs->ClearDataLine(line);
        ++tried;
        if (clear) {
          ++clean;
          read.lines.push_back(std::move(*clear));
          continue;
        }
        if (tried >= kProbedLines && clean * 4 < tried * 3) {
          whole = true;
          break;
        }
      }
      // A few pixels above and below the line's box: more takes in the
      // neighbours' ink, less the engine's margin.
      constexpr int kAcross = 8, kUpDown = 4;
      const int left = std::max(0, line.left - kAcross), top = std::max(0, line.top - kUpDown);
      api_.SetRectangle(left, top, std::min(page.width, line.right + kAcross) - left,
                        std::min(page.height, line.bottom + kUpDown) - top);
      if (api_.Recognize(nullptr) == 0) Collect(read);
      ++engine_read;
      if (!glyphs && engine_read >= kTeachingLines && engine_read % 4 == 0)
        glyphs = GlyphReader::Learn(page, read);
    }
    if (whole || !glyphs) {
      read.lines.clear();
      api_.SetImage(pix.get());
      api_.SetSourceResolution(300);
      if (api_.Recognize(nullptr) == 0) Collect(read);
    }
    return ReadByGlyphs(page, read);
  }

 private:
  /// The text lines the engine's layout finds on the page, in reading order.
  std::vector<Box> LayoutLines() {
    std::vector<Box> lines;
    std::unique_ptr<tesseract::PageIterator> layout(api_.AnalyseLayout());
    if (!layout || layout->Empty(tesseract::RIL_TEXTLINE)) return lines;
    do {
      Box box;
      layout->BoundingBox(tesseract::RIL_TEXTLINE, &box.left, &box.top, &box.right, &box.bottom);
      lines.push_back(box);
    } while (layout->Next(tesseract::RIL_TEXTLINE));
    return lines;
  }

  /// Adds what the engine recognised to `read`, a line after another.
  void Collect(PageRecognition& read) {
    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (!it || it->Empty(tesseract::RIL_SYMBOL)) return;
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
        read.lines.emplace_back();
        Box& box = read.lines.back().box;
        it->BoundingBox(tesseract::RIL_TEXTLINE, &box.left, &box.top, &box.right, &box.bottom);
      } else if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !read.lines.back().chars.empty()) {
        RecognisedChar blank;
        blank.box = read.lines.back().chars.back().box;
        blank.box.left = blank.box.right;
        blank.choices = {{' ', 100}};
        read.lines.back().chars.push_back(blank);
      }
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
      if (!text || std::strlen(text.get()) != 1) continue;
      RecognisedChar c;
      it->BoundingBox(tesseract::RIL_SYMBOL, &c.box.left, &c.box.top, &c.box.right, &c.box.bottom);
      c.choices.push_back({text[0], it->Confidence(tesseract::RIL_SYMBOL)});
      tesseract::ChoiceIterator choice(*it);
      do {
        const char* other = choice.GetUTF8Text();
        if (!other || std::strlen(other) != 1 || other[0] == text[0]) continue;
        c.choices.push_back({other[0], choice.Confidence()});
      } while (choice.Next());
      read.lines.back().chars.push_back(c);
    } while (it->Next(tesseract::RIL_SYMBOL));
  }

  tesseract::TessBaseAPI api_;
};

}  // namespace

std::unique_ptr<OcrEngine> MakeTesseractEngine() {
  return std::make_unique<TesseractEngine>();
}

}  // namespace vornake::scan
