// vornake-scan on pages the tests render themselves: tohex listings set in a
// monospace face by ghostscript (Courier and DejaVu Sans Mono), clean at 300
// and 200 dpi, blurred, noisy, turned a degree and saved as JPEG; a page
// with other text on it, a listing over two pages, a PDF of two pages, a
// page with line sums; and what it says of images it cannot use.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"

namespace vornake::e2e {
namespace {

namespace fs = std::filesystem;

#ifdef VORNAKE_SCAN_PROGRAM
const std::string kScanner = VORNAKE_SCAN_PROGRAM;
#else
const std::string kScanner;
#endif

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

/// The text lines of a listing, its end mark and fill left out.
std::vector<std::string> TextLines(const std::string& listing) {
  std::vector<std::string> lines;
  const std::string text = listing.substr(0, listing.find('\x1a'));
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

struct Face {
  const char* name;  ///< as PostScript finds it
  double points;
};
const Face kCourier{"Courier", 10};
const Face kDejaVu{"DejaVuSansMono", 10};

/// A PostScript program setting `pages` (lines each) on A4 pages, turned by
/// `degrees` about the page's centre.
std::string PostScript(const std::vector<std::vector<std::string>>& pages, const Face& face,
                       double degrees = 0) {
  std::ostringstream ps;
  ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
  for (const std::vector<std::string>& lines : pages) {
    ps << "/" << face.name << " findfont " << face.points << " scalefont setfont\n";
    if (degrees != 0)
      ps << "gsave 297 421 translate " << degrees << " rotate -297 -421 translate\n";
    double y = 842 - 60;
    for (const std::string& line : lines) {
      std::string escaped;
      for (const char c : line) {
        if (c == '(' || c == ')' || c == '\\') escaped += '\\';
        escaped += c;
      }
      ps << "60 " << y << " moveto (" << escaped << ") show\n";
      y -= face.points * 1.2;
    }
    if (degrees != 0) ps << "grestore\n";
    ps << "showpage\n";
  }
  return ps.str();
}

/// A grey image in the PNM form ghostscript writes (P5, comments allowed).
struct Grey {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

Grey ReadPgm(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::string magic, token;
  in >> magic;
  std::vector<int> numbers;
  while (numbers.size() < 3 && in >> token) {
    if (token[0] == '#') {
      std::getline(in, token);
      continue;
    }
    numbers.push_back(std::stoi(token));
  }
  in.get();
  Grey grey{numbers.at(0), numbers.at(1), {}};
  grey.pixels.resize(static_cast<size_t>(grey.width) * grey.height);
  in.read(reinterpret_cast<char*>(grey.pixels.data()),
          static_cast<std::streamsize>(grey.pixels.size()));
  return grey;
}

void WritePgm(const std::string& path, const Grey& grey) {
  std::string bytes =
      "P5\n" + std::to_string(grey.width) + " " + std::to_string(grey.height) + "\n255\n";
  bytes.append(grey.pixels.begin(), grey.pixels.end());
  WriteFile(path, bytes);
}

/// A box blur of `radius`, twice: about a Gaussian blur of that radius.
void Blur(Grey& grey, int radius) {
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<unsigned char> out(grey.pixels.size());
    for (int y = 0; y < grey.height; ++y) {
      for (int x = 0; x < grey.width; ++x) {
        int sum = 0, n = 0;
        for (int dy = -radius; dy <= radius; ++dy) {
          for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= grey.width || py >= grey.height) continue;
            sum += grey.pixels[static_cast<size_t>(py) * grey.width + px];
            ++n;
          }
        }
        out[static_cast<size_t>(y) * grey.width + x] = static_cast<unsigned char>(sum / n);
      }
    }
    grey.pixels = out;
  }
}

/// Gaussian noise of `sigma` grey levels, the same in every run for `seed`.
void Noise(Grey& grey, double sigma, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, sigma);
  for (unsigned char& p : grey.pixels)
    p = static_cast<unsigned char>(std::clamp(p + noise(random), 0.0, 255.0));
}

/// Random bytes, the same in every run for `seed`.
std::string Bytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  return bytes;
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kScanner.empty()) GTEST_SKIP() << "vornake-scan not built: its OCR engine is not installed";
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vornake-scan-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  /// The listing tohex writes of `bytes` (with `options`).
  std::string Listing(const std::string& bytes, const std::vector<std::string>& options = {}) {
    WriteFile(Path("PROG.COM"), bytes);
    std::vector<std::string> args = {"tohex", "-f", "-q", "-o", Path("PROG.LST")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Path("PROG.COM"));
    const CliRun run = CliProcess(dir_, args).Finish();
    EXPECT_EQ(run.exit.status, 0) << run.err;
    return ReadFile(Path("PROG.LST"));
  }

  /// Renders PostScript to `name` with ghostscript's `device` at `dpi`.
  void Render(const std::string& ps, const std::string& name, const std::string& device, int dpi,
              const std::vector<std::string>& extra = {}) {
    WriteFile(Path("page.ps"), ps);
    CliCommand gs;
    gs.program = "gs";
    gs.args = {"-q",
               "-dSAFER",
               "-dBATCH",
               "-dNOPAUSE",
               "-sDEVICE=" + device,
               "-r" + std::to_string(dpi),
               "-sFONTPATH=/usr/share/fonts/truetype/dejavu",
               "-sOutputFile=" + Path(name)};
    // Smooth edges, as a scanner's grey levels have; a PDF has none to set.
    if (device != "pdfwrite") gs.args.push_back("-dTextAlphaBits=4");
    gs.args.insert(gs.args.end(), extra.begin(), extra.end());
    gs.args.push_back(Path("page.ps"));
    const CliRun run = CliProcess(dir_, gs).Finish();
    ASSERT_EQ(run.exit.status, 0) << run.err;
  }

  CliRun Scan(const std::vector<std::string>& args) {
    CliCommand scan;
    scan.program = kScanner;
    scan.args = args;
    return CliProcess(dir_, scan).Finish({}, 110);
  }

  std::string dir_;
};

TEST_F(ScanTest, CleanPagesAreReadExactlyAndVerified) {
  const std::string listing = Listing(Bytes(1920, 1));  // 60 data lines
  const struct {
    Face face;
    int dpi;
    const char* device;
    const char* name;
  } cases[] = {
      {kCourier, 300, "pnggray", "COURIER.PNG"},
      {kDejaVu, 300, "tiffgray", "DEJAVU.TIF"},
      {kDejaVu, 200, "pgmraw", "DEJAVU200.PGM"},
  };
  for (const auto& c : cases) {
    Render(PostScript({TextLines(listing)}, c.face), c.name, c.device, c.dpi);
    const CliRun run = Scan({Path(c.name)});
    const std::string out = fs::path(Path(c.name)).replace_extension("HEX");
    EXPECT_EQ(run.exit.status, 0) << c.name << run.out << run.err;
    EXPECT_TRUE(ReadFile(out) == listing) << c.name;
    EXPECT_EQ(run.out, out + ": CHECKSUM CORRECT\n") << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
}

TEST_F(ScanTest, OtherTextOnAPageIsLeftOutAndNamed) {
  const std::string listing = Listing(Bytes(1024, 2));
  std::vector<std::string> page = {"PROG.COM, AS LISTED ON 1 JAN", ""};
  for (const std::string& line : TextLines(listing)) page.push_back(line);
  page.insert(page.end(), {"", "Page 1"});
  Render(PostScript({page}, kCourier), "PAGE.PNG", "pnggray", 300);
  const CliRun run = Scan({"-v", "-o", Path("OUT.HEX"), Path("PAGE.PNG")});
  EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
  EXPECT_TRUE(ReadFile(Path("OUT.HEX")) == listing);
  const std::string out = Path("OUT.HEX");
  EXPECT_EQ(run.out.rfind(out + ": note: left out page 1, line 1, not a listing line: ", 0), 0u)
      << run.out;
  // The heading and the page number, the page's first and last lines, each a note.
  size_t left_out = 0;
  for (size_t at = run.out.find(": note: left out page 1, line "); at != std::string::npos;
       at = run.out.find(": note: left out page 1, line ", at + 1))
    ++left_out;
  EXPECT_EQ(left_out, 2u) << run.out;
  EXPECT_TRUE(run.out.ends_with(out + ": CHECKSUM CORRECT\n")) << run.out;
}

TEST_F(ScanTest, AListingOverTwoPagesTwoImagesOrAPdfOfTwo) {
  const std::string listing = Listing(Bytes(2560, 3));  // 80 data lines
  const std::vector<std::string> lines = TextLines(listing);
  const std::vector<std::string> first(lines.begin(), lines.begin() + 50);
  const std::vector<std::string> second(lines.begin() + 50, lines.end());
  Render(PostScript({first}, kDejaVu), "P1.PNG", "pnggray", 300);
  Render(PostScript({second}, kDejaVu), "P2.PNG", "pnggray", 300);
  CliRun run = Scan({"-j", "2", Path("P1.PNG"), Path("P2.PNG")});
  EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
  EXPECT_TRUE(ReadFile(Path("P1.HEX")) == listing);  // named after the first image
  Render(PostScript({first, second}, kCourier), "BOTH.PDF", "pdfwrite", 300);
  run = Scan({Path("BOTH.PDF")});
  EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
  EXPECT_TRUE(ReadFile(Path("BOTH.HEX")) == listing);
  // --pages takes the pages of the run in the order given.
  run = Scan({"-f", "--pages=2", "-o", Path("SECOND.HEX"), Path("BOTH.PDF")});
  EXPECT_EQ(run.exit.status, 1) << run.out << run.err;  // half a listing: its checksum disagrees
  const std::string expected = [&] {
    std::string text;
    for (const std::string& line : second) text += line + "\r\n";
    return text;
  }();
  EXPECT_TRUE(ReadFile(Path("SECOND.HEX")).starts_with(expected));
}

TEST_F(ScanTest, APageWithLineSumsKeepsThem) {
  const std::string listing = Listing(Bytes(1536, 4), {"--line-sums"});
  ASSERT_NE(listing.find(";sums "), std::string::npos);
  Render(PostScript({TextLines(listing)}, kCourier), "SUMS.PNG", "pnggray", 300);
  const CliRun run = Scan({Path("SUMS.PNG")});
  EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
  EXPECT_TRUE(ReadFile(Path("SUMS.HEX")) == listing);
}

TEST_F(ScanTest, DegradedPagesAreNeverCalledVerifiedWhenWrong) {
  const std::string listing = Listing(Bytes(1920, 5));
  const std::string ps = PostScript({TextLines(listing)}, kCourier);
  Render(ps, "CLEAN.PGM", "pgmraw", 300);
  Grey blurred = ReadPgm(Path("CLEAN.PGM"));
  Blur(blurred, 1);
  WritePgm(Path("BLURRED.PGM"), blurred);
  Grey noisy = ReadPgm(Path("CLEAN.PGM"));
  Noise(noisy, 40, 5);
  WritePgm(Path("NOISY.PGM"), noisy);
  Render(PostScript({TextLines(listing)}, kCourier, 1), "TURNED.PNG", "pnggray", 300);
  Render(ps, "LOSSY.JPG", "jpeggray", 300, {"-dJPEGQ=25"});
  for (const char* name : {"BLURRED.PGM", "NOISY.PGM", "TURNED.PNG", "LOSSY.JPG"}) {
    const CliRun run = Scan({Path(name)});
    const std::string read = ReadFile(fs::path(Path(name)).replace_extension("HEX"));
    ASSERT_TRUE(run.exit.status == 0 || run.exit.status == 1) << name << run.err;
    if (run.exit.status == 0) {
      EXPECT_TRUE(read == listing) << name;
    }
    // Each note points at a character: few enough to look at.
    EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 6) << name << run.out;
  }
}

TEST_F(ScanTest, ImagesAndPagesItCannotUseAreNamed) {
  const std::string listing = Listing(Bytes(512, 6));
  WriteFile(Path("NOTES.PNG"), "not an image\n");
  CliRun run = Scan({Path("NOTES.PNG")});
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err, "vornake-scan: " + Path("NOTES.PNG") +
                         ": not an image (PNG, JPEG, TIFF, PNM or PDF)\n");
  EXPECT_FALSE(fs::exists(Path("NOTES.HEX")));
  // A page with no listing line, and none with a checksum line: nothing written.
  Render(PostScript({{"A LETTER, NOT A LISTING"}}, kCourier), "LETTER.PNG", "pnggray", 300);
  run = Scan({Path("LETTER.PNG")});
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err, "vornake-scan: " + Path("LETTER.PNG") +
                         ": page 1: no listing line\nvornake-scan: " + Path("LETTER.PNG") +
                         ": no checksum line on any page; nothing written\n");
  EXPECT_FALSE(fs::exists(Path("LETTER.HEX")));
  // An output that exists is replaced only with -f.
  Render(PostScript({TextLines(listing)}, kDejaVu), "PAGE.PNG", "pnggray", 300);
  WriteFile(Path("PAGE.HEX"), "kept\n");
  run = Scan({Path("PAGE.PNG")});
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err, "vornake-scan: " + Path("PAGE.HEX") + ": exists; use -f to replace it\n");
  EXPECT_EQ(ReadFile(Path("PAGE.HEX")), "kept\n");
  run = Scan({"-f", "-q", Path("PAGE.PNG")});
  EXPECT_EQ(run.exit.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ReadFile(Path("PAGE.HEX")) == listing);
  // -o - writes the listing to standard output, the verdict to standard error.
  run = Scan({"-o", "-", Path("PAGE.PNG")});
  EXPECT_EQ(run.exit.status, 0) << run.err;
  EXPECT_TRUE(run.out == listing);
  EXPECT_EQ(run.err, "standard output: CHECKSUM CORRECT\n");
}

TEST_F(ScanTest, VornakeScanRunsTheScannerWhereItIsInstalled) {
  CliRun run = CliProcess(dir_, {"scan", "--version"}).Finish();
  EXPECT_EQ(run.exit.status, 0);
  EXPECT_EQ(run.out, std::string("vornake-scan ") + VORNAKE_VERSION_TEXT + "\n");
  // A vornake with no scanner beside it and none on PATH.
  fs::copy_file(kProgram, Path("vornake"));
  run = CliProcess(dir_, CliCommand{Path("vornake"),
                                    {"scan", "x.png"},
                                    [] { ::setenv("PATH", "/nonexistent", 1); }})
            .Finish();
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "vornake: scan: not installed (the vornake-scan package)\n");
}

}  // namespace
}  // namespace vornake::e2e
