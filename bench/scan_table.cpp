// The table of vornake-scan's readings: for each kind of page (faces, 300
// and 200 dpi, blur, noise, a turn of a degree, JPEG, line sums), pages of
// random listings rendered by ghostscript and read back, and for each kind
// the pages verified with nothing to look at, the characters left to look at
// a page, and the wrong bytes in listings reported as verified.
//
//   scan_table VORNAKE VORNAKE_SCAN FOLDER [PAGES]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/scan_pages.h"

extern char** environ;

namespace {

using namespace vornake::scan_pages;

/// Runs a program (looked up on PATH) with its output to `out`; its status.
int Run(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Kind {
  const char* name;
  Face face;
  int dpi;
  int blur;
  double noise;
  double degrees;
  int jpeg_quality;  ///< 0: not JPEG
  bool line_sums;
};

struct Tally {
  int pages = 0, verified = 0, open = 0, most_open = 0, wrong_verified = 0, unread = 0;
};

/// Renders page `page` of a kind and reads it back: its tally.
Tally MeasurePage(const Kind& kind, const std::string& vornake, const std::string& scanner,
                  const std::string& folder, int page) {
  Tally tally;
  const std::string base = folder + "/" + kind.name + "-" + std::to_string(page);
  // SEED=N draws other pages than the default's (SEED=0).
  const unsigned seed =
      std::getenv("SEED") ? static_cast<unsigned>(std::atoi(std::getenv("SEED"))) : 0;
  std::mt19937 random(1000 * page + 7 + 7919 * seed);
  // 60 data lines fill a page; with their sums lines 48 do.
  std::string bytes(kind.line_sums ? 1536 : 1920, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xff);
  WriteBytes(base + ".COM", bytes);
  std::vector<std::string> tohex = {vornake, "tohex", "-f", "-q", "-o", base + ".LST"};
  if (kind.line_sums) tohex.push_back("--line-sums");
  tohex.push_back(base + ".COM");
  if (Run(tohex) != 0) return tally;
  const std::string listing = ReadBytes(base + ".LST");
  std::vector<std::string> lines = TextLines(listing);
  WriteBytes(base + ".PS", PostScript({lines}, kind.face, kind.degrees));
  const bool grey_work = kind.blur > 0 || kind.noise > 0;
  const std::string image = base + (kind.jpeg_quality ? ".JPG" : grey_work ? ".PGM" : ".PNG");
  std::vector<std::string> gs = {"gs",
                                 "-q",
                                 "-dSAFER",
                                 "-dBATCH",
                                 "-dNOPAUSE",
                                 "-sFONTPATH=/usr/share/fonts/truetype/dejavu",
                                 "-dTextAlphaBits=4",
                                 "-r" + std::to_string(kind.dpi),
                                 "-sOutputFile=" + image};
  gs.push_back(kind.jpeg_quality ? "-sDEVICE=jpeggray"
               : grey_work       ? "-sDEVICE=pgmraw"
                                 : "-sDEVICE=pnggray");
  if (kind.jpeg_quality) gs.push_back("-dJPEGQ=" + std::to_string(kind.jpeg_quality));
  gs.push_back(base + ".PS");
  if (Run(gs) != 0) return tally;
  if (grey_work) {
    Grey grey = ReadPgm(image);
    if (kind.blur) Blur(grey, kind.blur);
    if (kind.noise) Noise(grey, kind.noise, static_cast<unsigned>(page + 1 + 7919 * seed));
    WritePgm(image, grey);
  }
  const std::string notes = base + ".NOTES";
  const int status = Run({scanner, "-f", "-j", "1", "-o", base + ".HEX", image}, notes);
  ++tally.pages;
  if (status != 0 && status != 1) {
    ++tally.unread;
    return tally;
  }
  int open = 0;
  const std::string said = ReadBytes(notes);
  for (size_t at = said.find("? look at page"); at != std::string::npos;
       at = said.find("? look at page", at + 1))
    ++open;
  tally.open += open;
  tally.most_open = std::max(tally.most_open, open);
  if (status == 0) {
    ++tally.verified;
    const std::string read = ReadBytes(base + ".HEX");
    if (read != listing) ++tally.wrong_verified;
  }
  // KEEP=1 leaves each page's files behind, to look at what was misread.
  if (std::getenv("KEEP")) return tally;
  for (const char* ext : {".COM", ".LST", ".PS", ".HEX", ".NOTES"})
    std::filesystem::remove(base + ext);
  std::filesystem::remove(image);
  return tally;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: scan_table VORNAKE VORNAKE_SCAN FOLDER [PAGES [KIND...]]\n");
    return 2;
  }
  const std::string vornake = argv[1], scanner = argv[2], folder = argv[3];
  const int pages = argc > 4 ? std::atoi(argv[4]) : 10;
  const std::vector<Kind> all_kinds = {
      {"courier-300", kCourier, 300, 0, 0, 0, 0, false},
      {"dejavu-300", kDejaVu, 300, 0, 0, 0, 0, false},
      {"courier-200", kCourier, 200, 0, 0, 0, 0, false},
      {"dejavu-200", kDejaVu, 200, 0, 0, 0, 0, false},
      {"courier-300-blurred", kCourier, 300, 1, 0, 0, 0, false},
      {"courier-300-noisy", kCourier, 300, 0, 40, 0, 0, false},
      {"courier-300-turned-1deg", kCourier, 300, 0, 0, 1, 0, false},
      {"courier-300-jpeg-q25", kCourier, 300, 0, 0, 0, 25, false},
      {"courier-300-blurred-noisy", kCourier, 300, 1, 30, 0, 0, false},
      {"courier-300-blurred-noisy-sums", kCourier, 300, 1, 30, 0, 0, true},
      {"courier-300-turned-noisy-sums", kCourier, 300, 0, 30, 1, 0, true},
  };
  // Kinds named after the pages: only the kinds whose names hold one of them.
  std::vector<Kind> kinds;
  for (const Kind& kind : all_kinds) {
    bool wanted = argc <= 5;
    for (int a = 5; a < argc; ++a) wanted = wanted || std::strstr(kind.name, argv[a]) != nullptr;
    if (wanted) kinds.push_back(kind);
  }
  std::vector<Tally> tallies(kinds.size());
  std::mutex counting;
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  // WORKERS pages read at once (default 6), each by one engine.
  const unsigned workers =
      std::getenv("WORKERS") ? static_cast<unsigned>(std::max(1, std::atoi(std::getenv("WORKERS"))))
                             : std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < workers; ++t) {
    threads.emplace_back([&] {
      // Page by page, so that the cores share the work whatever the kinds.
      for (size_t n; (n = next++) < kinds.size() * pages;) {
        const size_t k = n % kinds.size();
        const Tally one =
            MeasurePage(kinds[k], vornake, scanner, folder, static_cast<int>(n / kinds.size()));
        const std::lock_guard lock(counting);
        Tally& t = tallies[k];
        t.pages += one.pages, t.verified += one.verified, t.open += one.open;
        t.most_open = std::max(t.most_open, one.most_open);
        t.wrong_verified += one.wrong_verified, t.unread += one.unread;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::printf(
      "| %d pages of 60 data lines (48 with sums) | verified, nothing to look at | characters to "
      "look at "
      "a page (mean, most) | wrong listings reported as verified | not read (status 2) |\n",
      pages);
  std::printf("|---|---|---|---|---|\n");
  for (size_t k = 0; k < kinds.size(); ++k) {
    const Tally& t = tallies[k];
    std::printf("| %s | %d of %d | %.1f, %d | %d | %d |\n", kinds[k].name, t.verified, t.pages,
                t.pages ? static_cast<double>(t.open) / t.pages : 0.0, t.most_open,
                t.wrong_verified, t.unread);
  }
  return 0;
}
