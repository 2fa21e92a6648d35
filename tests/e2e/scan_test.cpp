// vornake-scan on pages the tests render themselves: tohex listings set in a
// monospace face by ghostscript (Courier and DejaVu Sans Mono), clean at 300
// and 200 dpi, blurred, noisy, turned a degree and saved as JPEG; a page
// with other text on it, a listing over two pages, a PDF of two pages, a
// page with line sums; and what it says of images it cannot use.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "support/scan_pages.h"
#include "work_folder.h"

namespace vornake::e2e {
namespace {

namespace fs = std::filesystem;
using namespace scan_pages;

#ifdef VORNAKE_SCAN_PROGRAM
const std::string kScanner = VORNAKE_SCAN_PROGRAM;
#else
const std::string kScanner;
#endif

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
    dir_ = TemporaryFolder("vornake-scan-test");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  /// The names in the test's folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  /// The listing tohex writes of `bytes` (with `options`).
  std::string Listing(const std::string& bytes, const std::vector<std::string>& options = {}) {
    WriteBytes(Path("PROG.COM"), bytes);
    std::vector<std::string> args = {"tohex", "-f", "-q", "-o", Path("PROG.LST")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Path("PROG.COM"));
    const CliRun run = CliProcess(dir_, args).Finish();
    EXPECT_EQ(run.exit.status, 0) << run.err;
    return ReadBytes(Path("PROG.LST"));
  }

  /// Renders PostScript to `name` with ghostscript's `device` at `dpi`.
  void Render(const std::string& ps, const std::string& name, const std::string& device, int dpi,
              const std::vector<std::string>& extra = {}) {
    WriteBytes(Path("page.ps"), ps);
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
      {kCourier, 200, "pnggray", "COURIER200.PNG"},
  };
  for (const auto& c : cases) {
    Render(PostScript({TextLines(listing)}, c.face), c.name, c.device, c.dpi);
    const CliRun run = Scan({Path(c.name)});
    const std::string out = fs::path(Path(c.name)).replace_extension("HEX");
    EXPECT_EQ(run.exit.status, 0) << c.name << run.out << run.err;
    EXPECT_TRUE(ReadBytes(out) == listing) << c.name;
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
  EXPECT_TRUE(ReadBytes(Path("OUT.HEX")) == listing);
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
  EXPECT_TRUE(ReadBytes(Path("P1.HEX")) == listing);  // named after the first image
  Render(PostScript({first, second}, kCourier), "BOTH.PDF", "pdfwrite", 300);
  run = Scan({Path("BOTH.PDF")});
  EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
  EXPECT_TRUE(ReadBytes(Path("BOTH.HEX")) == listing);
  // A TIFF of the two pages reads as the two images did.
  Render(PostScript({first, second}, kDejaVu), "BOTH.TIF", "tiffgray", 300);
  run = Scan({"-o", Path("TIFF.HEX"), Path("BOTH.TIF")});
  EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
  EXPECT_TRUE(ReadBytes(Path("TIFF.HEX")) == listing);
  // On a terminal a progress line stands on standard error while the pages
  // are read, erased before the verdict.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  CliCommand shown;
  shown.program = kScanner;
  shown.args = {"-f", "-j", "1", "-o", Path("TIFF.HEX"), Path("BOTH.TIF")};
  shown.err_fd = slave;
  run = CliProcess(dir_, shown).Finish({}, 110);
  ::close(slave);
  std::string terminal;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) terminal.append(buffer, n);
  ::close(master);
  EXPECT_EQ(run.exit.status, 0);
  EXPECT_NE(terminal.find("\rvornake-scan: page 1 of 2"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("\rvornake-scan: page 2 of 2"), std::string::npos) << terminal;
  EXPECT_TRUE(terminal.ends_with("\r\x1b[K")) << terminal;
  // --pages takes the pages of the run in the order given.
  run = Scan({"-f", "--pages=2", "-o", Path("SECOND.HEX"), Path("BOTH.PDF")});
  EXPECT_EQ(run.exit.status, 1) << run.out << run.err;  // half a listing: its checksum disagrees
  const std::string expected = [&] {
    std::string text;
    for (const std::string& line : second) text += line + "\r\n";
    return text;
  }();
  EXPECT_TRUE(ReadBytes(Path("SECOND.HEX")).starts_with(expected));
}

TEST_F(ScanTest, APageWithLineSumsKeepsThem) {
  const std::string listing = Listing(Bytes(1536, 4), {"--line-sums"});
  ASSERT_NE(listing.find(";sums "), std::string::npos);
  Render(PostScript({TextLines(listing)}, kCourier), "SUMS.PNG", "pnggray", 300);
  const CliRun run = Scan({Path("SUMS.PNG")});
  EXPECT_EQ(run.exit.status, 0) << run.out << run.err;
  EXPECT_TRUE(ReadBytes(Path("SUMS.HEX")) == listing);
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
    const std::string read = ReadBytes(fs::path(Path(name)).replace_extension("HEX"));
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
  WriteBytes(Path("NOTES.PNG"), "not an image\n");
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
  WriteBytes(Path("PAGE.HEX"), "kept\n");
  run = Scan({Path("PAGE.PNG")});
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err, "vornake-scan: " + Path("PAGE.HEX") + ": exists; use -f to replace it\n");
  EXPECT_EQ(ReadBytes(Path("PAGE.HEX")), "kept\n");
  run = Scan({"-f", "-q", Path("PAGE.PNG")});
  EXPECT_EQ(run.exit.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ReadBytes(Path("PAGE.HEX")) == listing);
  // -o - writes the listing to standard output, the verdict to standard error.
  run = Scan({"-o", "-", Path("PAGE.PNG")});
  EXPECT_EQ(run.exit.status, 0) << run.err;
  EXPECT_TRUE(run.out == listing);
  EXPECT_EQ(run.err, "standard output: CHECKSUM CORRECT\n");
}

TEST_F(ScanTest, OutputsAreWrittenAsTheCommandLineWritesThem) {
  const std::string listing = Listing(Bytes(512, 8));
  Render(PostScript({TextLines(listing)}, kDejaVu), "PAGE.PNG", "pnggray", 300);
  // Never over one of the images, even with -f.
  CliRun run = Scan({"-f", "-o", Path("PAGE.PNG"), Path("PAGE.PNG")});
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err, "vornake-scan: " + Path("PAGE.PNG") + ": is one of the images; not written\n");
  EXPECT_EQ(ReadBytes(Path("PAGE.PNG")).substr(1, 3), "PNG");
  // A device (through a link in the folder) and a FIFO are written into.
  ASSERT_EQ(symlink("/dev/null", Path("NULL").c_str()), 0);
  run = Scan({"-q", "-o", Path("NULL"), Path("PAGE.PNG")});
  EXPECT_EQ(run.exit.status, 0) << run.err;
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
  std::string through_fifo;
  std::thread reader([&] {
    std::ifstream fifo(Path("FIFO"), std::ios::binary);
    through_fifo.assign(std::istreambuf_iterator<char>(fifo), {});
  });
  run = Scan({"-q", "-o", Path("FIFO"), Path("PAGE.PNG")});
  // A run that never opened the FIFO leaves the reader waiting for a writer: one comes and goes.
  const int unblock = open(Path("FIFO").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (unblock >= 0) close(unblock);
  reader.join();
  EXPECT_EQ(run.exit.status, 0) << run.err;
  EXPECT_TRUE(through_fifo == listing);
  // A signal that ends the program while the listing is written, under a
  // temporary name where the folder makes no unnamed files, leaves no file
  // behind and the old one as it was.
  WriteBytes(Path("OUT.HEX"), "old\n");
  CliCommand slow;
  slow.program = kScanner;
  slow.args = {"-f", "-q", "-j", "1", "-o", Path("OUT.HEX"), Path("PAGE.PNG")};
  slow.child_setup = HostFault("no-tmpfile,slow-write");
  const std::vector<std::string> before = Names();
  CliProcess process(dir_, slow);
  const std::string folder = fs::canonical(dir_).string() + "/";
  const auto in_the_making = [&] {
    const std::vector<std::string> held = FilesHeldOpen(process.pid(), folder);
    return std::count_if(held.begin(), held.end(),
                         [](const std::string& path) { return !path.ends_with("PAGE.PNG"); });
  };
  const double deadline = Seconds() + 60;
  while (in_the_making() == 0 && Seconds() < deadline) usleep(2000);
  ASSERT_GT(in_the_making(), 0);
  kill(process.pid(), SIGTERM);
  const ExitInfo exit = process.Wait(Seconds() + 20);
  EXPECT_EQ(exit.signal, SIGTERM);
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(ReadBytes(Path("OUT.HEX")), "old\n");
}

TEST_F(ScanTest, UsageErrorsAndAMissingEngineSayWhatIsWrong) {
  WriteBytes(Path("PAGE.PNG"), "");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "vornake-scan: no image named (see vornake-scan --help)\n"},
      {{"-x", "PAGE.PNG"}, "vornake-scan: unknown option: -x (see vornake-scan --help)\n"},
      {{"-j", "0", "PAGE.PNG"},
       "vornake-scan: -j needs a number of jobs from 1 to 1024: 0 (see vornake-scan --help)\n"},
      {{"-o", "", "PAGE.PNG"}, "vornake-scan: an empty output name (see vornake-scan --help)\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = Scan(c.args);
    EXPECT_EQ(run.exit.status, 2);
    EXPECT_EQ(run.err, c.err);
  }
  // A page list past the pages, however large its number.
  const std::string listing = Listing(Bytes(512, 8));
  Render(PostScript({TextLines(listing)}, kDejaVu), "ONE.PNG", "pnggray", 300);
  for (const char* list : {"2", "1-3", "99999999999999999999999", "1,x"}) {
    const CliRun run = Scan({"--pages", list, Path("ONE.PNG")});
    EXPECT_EQ(run.exit.status, 2) << list;
    EXPECT_TRUE(run.err.starts_with("vornake-scan: ") &&
                run.err.ends_with("(see vornake-scan --help)\n"))
        << run.err;
  }
  EXPECT_FALSE(fs::exists(Path("ONE.HEX")));
  // The engine's data looked for where TESSDATA_PREFIX says.
  CliCommand scan;
  scan.program = kScanner;
  scan.args = {Path("ONE.PNG")};
  scan.child_setup = [] { ::setenv("TESSDATA_PREFIX", "/nonexistent", 1); };
  const CliRun run = CliProcess(dir_, scan).Finish({}, 60);
  EXPECT_EQ(run.exit.status, 2);
  EXPECT_EQ(run.err,
            "vornake-scan: the OCR engine's English data cannot be loaded: install "
            "tesseract-ocr-eng, or name its folder in TESSDATA_PREFIX\n");
  EXPECT_FALSE(fs::exists(Path("ONE.HEX")));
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
