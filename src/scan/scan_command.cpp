#include "scan/scan_command.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "base/error_messages.h"
#include "base/escaped_name.h"
#include "host/descriptor_file.h"
#include "host/host_error.h"
#include "host/host_folder.h"
#include "host/output_target.h"
#include "host/temporary_output.h"
#include "scan/page_lines.h"
#include "scan/scanned_listing.h"

#ifndef VORNAKE_VERSION
#define VORNAKE_VERSION "unknown"
#endif

namespace vornake::scan {

namespace {

constexpr const char* kHelp =
    "Usage: vornake-scan [-f] [-q] [-v] [-j N] [-o OUT] [--pages LIST] IMAGE...\n"
    "       vornake-scan -h | --help | --version\n"
    "\n"
    "Reads the printed pages of one hex listing (PNG, JPEG, TIFF with all its\n"
    "pages, PNM, and PDF, rendered at 300 dpi), in the order given, and writes\n"
    "the listing it read as tohex writes it. Other text on a page (a heading,\n"
    "a page number) is left out. A character the OCR engine was unsure of is\n"
    "settled where exactly one of its readings makes the listing's checksum\n"
    "(and its line sums, where the pages have them) agree; every one it cannot\n"
    "settle is a note, NAME:LINE:COLUMN: note: 'B' or '8'? look at page P,\n"
    "line L, digit D. Last comes the verdict line that check prints.\n"
    "\n"
    "Options:\n"
    "  -o, --output=OUT  write to OUT; -o - is standard output (the notes then go\n"
    "                    to standard error); default: the first image's name\n"
    "                    with the extension HEX\n"
    "  -f, --force       replace an existing output\n"
    "  -q, --quiet       no progress line, and no verdict line for a listing\n"
    "                    that is verified\n"
    "  -v, --verbose     also each choice the sums made, each line left out,\n"
    "                    and what check -v finds in the listing\n"
    "  -j, --jobs=N      pages read at once, one engine each (default: the cores)\n"
    "  --pages=LIST      only these pages, counted across the images: 1,3-5\n"
    "  -h, --help        this help\n"
    "\n"
    "The engine's English data is found where Debian installs it, or in the\n"
    "folder TESSDATA_PREFIX names.\n"
    "\n"
    "Exit status: 0 the listing's sums agree and nothing is left to look at;\n"
    "1 the listing is written but not verified; 2 a usage error, an image or\n"
    "page that cannot be read, a page with no listing line, or no checksum\n"
    "line on any page.\n";

std::string Shown(const std::string& name) {
  return name.empty() ? "''" : EscapedName(name);
}

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Request {
  bool force = false, quiet = false, verbose = false, help = false, version = false;
  std::optional<std::string> output;
  std::optional<std::string> pages;
  size_t jobs = 0;
  std::vector<std::string> images;
};

Request Parse(const std::vector<std::string>& args) {
  Request request;
  struct Long {
    const char* name;
    char letter;
    bool value;
  };
  static const Long kLongs[] = {{"force", 'f', false},   {"quiet", 'q', false},
                                {"verbose", 'v', false}, {"output", 'o', true},
                                {"jobs", 'j', true},     {"pages", 'P', true},
                                {"help", 'h', false},    {"version", 'V', false}};
  auto take = [&](char letter, const std::optional<std::string>& value) {
    switch (letter) {
      case 'f':
        request.force = true;
        break;
      case 'q':
        request.quiet = true;
        break;
      case 'v':
        request.verbose = true;
        break;
      case 'h':
        request.help = true;
        break;
      case 'V':
        request.version = true;
        break;
      case 'o':
        if (value->empty()) throw UsageError("an empty output name");
        request.output = *value;
        break;
      case 'P':
        request.pages = *value;
        break;
      case 'j': {
        size_t used = 0;
        unsigned long n = 0;
        try {
          n = std::stoul(*value, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used != value->size() || n == 0 || n > 1024 || (*value)[0] == '-' || (*value)[0] == '+')
          throw UsageError("-j needs a number of jobs from 1 to 1024: " + Shown(*value));
        request.jobs = n;
        break;
      }
    }
  };
  bool names_only = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (names_only || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      request.images.push_back(arg);
      continue;
    }
    if (arg == "--") {
      names_only = true;
      continue;
    }
    if (arg[1] == '-') {
      const size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const Long* found = nullptr;
      for (const Long& l : kLongs) {
        if (std::string_view(l.name).substr(0, name.size()) != name) continue;
        if (std::string_view(l.name) == name) {
          found = &l;
          break;
        }
        if (found) throw UsageError("ambiguous option: " + Shown(arg));
        found = &l;
      }
      if (!found || name.empty()) throw UsageError("unknown option: " + Shown(arg));
      std::optional<std::string> value;
      if (eq != std::string::npos) {
        if (!found->value) throw UsageError("--" + std::string(found->name) + " takes no value");
        value = arg.substr(eq + 1);
      } else if (found->value) {
        if (++i == args.size())
          throw UsageError("--" + std::string(found->name) + " needs a value");
        value = args[i];
      }
      take(found->letter, value);
      continue;
    }
    for (size_t j = 1; j < arg.size(); ++j) {
      const char letter = arg[j];
      if (std::strchr("fqvh", letter)) {
        take(letter, std::nullopt);
      } else if (letter == 'o' || letter == 'j') {
        std::string value = arg.substr(j + 1);
        if (value.empty()) {
          if (++i == args.size()) throw UsageError(std::string("-") + letter + " needs a value");
          value = args[i];
        }
        take(letter, value);
        break;
      } else {
        throw UsageError("unknown option: " + Shown(std::string("-") + letter));
      }
    }
  }
  if (!request.help && !request.version && request.images.empty())
    throw UsageError("no image named");
  return request;
}

void Message(const std::string& name, const std::string& text) {
  std::fprintf(stderr, "vornake-scan: %s: %s\n", Shown(name).c_str(), text.c_str());
}

// --- The named temporary file, removed by a signal that ends the program ---

char g_temporary[PATH_MAX + 1];
volatile sig_atomic_t g_has_temporary = 0;
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                  SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ};

void OnEndingSignal(int signal_number) {
  if (g_has_temporary) ::unlink(g_temporary);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

class SignalWatch : public TemporaryNameWatch {
 public:
  void Guarded(const std::function<void()>& change) override {
    sigset_t all, before;
    sigemptyset(&all);
    for (int s : kEndingSignals) sigaddset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    change();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  bool Watch(const std::string& path) override {
    if (path.size() > PATH_MAX) return false;
    g_has_temporary = 0;
    std::memcpy(g_temporary, path.c_str(), path.size() + 1);
    g_has_temporary = !path.empty();
    return true;
  }
};

void CatchEndingSignals() {
  for (int s : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction before {};
    // A signal the caller ignores stays ignored, as a shell's nohup asks.
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

// --- The progress line ---

class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  void Page(size_t done, size_t total) {
    if (!shown_) return;
    const std::string line = "\rvornake-scan: page " + std::to_string(std::min(done + 1, total)) +
                             " of " + std::to_string(total);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
  }
  void Erase() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }

 private:
  bool shown_;
  bool drawn_ = false;
};

/// One page of the run: its image, its page there, what was read of it.
struct Page {
  std::string image;
  size_t index = 0;  ///< in its image, from 0
  size_t count_in_image = 1;
  std::vector<ListingLine> lines;
  std::vector<LeftOutLine> left_out;
  std::optional<std::string> trouble;
};

std::string PageName(const Page& page) {
  return "page " + std::to_string(page.index + 1);
}

/// Reads the pages, `jobs` at a time, each thread with an engine of its own:
/// at most `jobs` images are held at once, whatever the listing's length.
void ReadPages(std::vector<Page>& pages, const std::vector<size_t>& numbers, PageImages& images,
               const EngineMaker& engines, size_t jobs, Progress& progress) {
  std::atomic<size_t> next{0};
  std::mutex mutex, engine_start;
  size_t done = 0;
  std::optional<std::string> engine_trouble;
  progress.Page(0, pages.size());
  auto work = [&] {
    std::unique_ptr<OcrEngine> engine;
    for (size_t i; (i = next.fetch_add(1)) < pages.size();) {
      Page& page = pages[i];
      try {
        if (!engine) {
          // The engine's start-up sets parameters that all its instances
          // share: one thread at a time.
          std::lock_guard starting(engine_start);
          engine = engines();
        }
        PageRecognition read = engine->Read(images.Load(page.image, page.index));
        page.lines = FindListingLines(read, numbers[i], page.left_out);
      } catch (const PageTrouble& trouble) {
        page.trouble = trouble.what();
      } catch (const std::exception& failure) {
        std::lock_guard lock(mutex);
        engine_trouble = failure.what();
        next = pages.size();
        return;
      }
      std::lock_guard lock(mutex);
      progress.Page(++done, pages.size());
    }
  };
  std::vector<std::thread> threads;
  const size_t count = std::min(jobs, pages.size());
  for (size_t t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (engine_trouble) throw std::runtime_error(*engine_trouble);
}

/// A failure of the output, with the system's words where it has them.
std::string FailureText(const ProgramError& error) {
  if (const auto* host = dynamic_cast<const HostFailure*>(&error)) {
    if (host->host_error() != 0) return std::strerror(host->host_error());
  }
  return std::string(ErrorMessage(error.code()));
}

class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void WriteAll(DescriptorFile& file, const std::string& text) {
  file.WriteAt(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  file.Close();
}

/// Writes the listing by the command line's rules: a regular file through a
/// temporary one given the name when complete, never replaced without -f
/// nor when it is one of the images; a device, FIFO or socket written into.
void WriteListingTo(const std::string& path, const std::string& text, const Request& request) {
  if (path == "-") {
    DescriptorFile out(1, false);
    WriteAll(out, text);
    return;
  }
  auto folder = std::make_shared<HostFolder>(FolderOf(path));
  const OutputTarget target = folder->Resolve(BaseNameOf(path), path);
  if (std::holds_alternative<FolderFile>(target.file)) FailWithErrno(EISDIR, HostAccess::Creating);
  if (std::holds_alternative<BlockDevice>(target.file))
    throw Refusal("is a block device; not written");
  if (const auto* stream = std::get_if<StreamFile>(&target.file)) {
    std::unique_ptr<DescriptorFile> out = OpenStreamOutput(path, *stream);
    WriteAll(*out, text);
    return;
  }
  if (const auto* own = std::get_if<OwnDescriptor>(&target.file)) {
    // One of our own descriptors (/dev/stdout): written through, as "-" is.
    DescriptorFile out(own->fd, false);
    WriteAll(out, text);
    return;
  }
  for (const std::string& image : request.images) {
    struct stat st;
    if (target.identity() && ::stat(image.c_str(), &st) == 0 &&
        IdentityOf(st) == *target.identity())
      throw Refusal("is one of the images; not written");
  }
  if (!request.force && (target.identity() || target.dangling_link))
    throw Refusal("exists; use -f to replace it");
  if (target.path != path) folder = std::make_shared<HostFolder>(FolderOf(target.path));
  static SignalWatch watch;
  TemporaryOutput temporary(watch);
  std::unique_ptr<DescriptorFile> out = temporary.Create(folder, target);
  WriteAll(*out, text);
  try {
    temporary.Publish(request.force);
  } catch (const HostFailure& failure) {
    if (failure.host_error() == EEXIST) throw Refusal("exists; use -f to replace it");
    throw;
  }
}

int Scan(const Request& request, PageImages& images, const EngineMaker& engines) {
  bool trouble = false;
  // Every page of every image, in the order given.
  std::vector<Page> all;
  for (const std::string& image : request.images) {
    try {
      const size_t count = images.PageCount(image);
      for (size_t k = 0; k < count; ++k) all.push_back({image, k, count, {}, {}, {}});
    } catch (const PageTrouble& failure) {
      Message(image, failure.what());
      trouble = true;
    }
  }
  std::vector<size_t> numbers;
  if (request.pages) {
    try {
      numbers = PageList(*request.pages, all.size());
    } catch (const std::invalid_argument& error) {
      std::fprintf(stderr, "vornake-scan: %s (see vornake-scan --help)\n", error.what());
      return kTrouble;
    }
  } else {
    for (size_t k = 1; k <= all.size(); ++k) numbers.push_back(k);
  }
  std::vector<Page> pages;
  for (size_t n : numbers) pages.push_back(all[n - 1]);
  const std::string output =
      request.output ? *request.output : DefaultListingName(request.images.front());
  Progress progress(!request.quiet && ::isatty(2) && !(output == "-" && ::isatty(1)));
  const size_t jobs =
      request.jobs ? request.jobs : std::max(1u, std::thread::hardware_concurrency());
  try {
    ReadPages(pages, numbers, images, engines, jobs, progress);
  } catch (const std::exception& failure) {
    progress.Erase();
    std::fprintf(stderr, "vornake-scan: %s\n", failure.what());
    return kTrouble;
  }
  progress.Erase();
  std::vector<ListingLine> lines;
  std::vector<LeftOutLine> left_out;
  bool any_checksum = false;
  for (Page& page : pages) {
    const std::string name = page.image + ": " + PageName(page);
    if (page.trouble) {
      std::fprintf(stderr, "vornake-scan: %s: %s: %s\n", Shown(page.image).c_str(),
                   PageName(page).c_str(), page.trouble->c_str());
      trouble = true;
      continue;
    }
    if (page.lines.empty()) {
      std::fprintf(stderr, "vornake-scan: %s: %s: no listing line\n", Shown(page.image).c_str(),
                   PageName(page).c_str());
      trouble = true;
    }
    for (ListingLine& line : page.lines) {
      any_checksum = any_checksum || line.role == LineRole::kChecksum;
      lines.push_back(std::move(line));
    }
    left_out.insert(left_out.end(), page.left_out.begin(), page.left_out.end());
  }
  if (pages.empty()) return kTrouble;
  if (!any_checksum) {
    Message(pages.back().image, "no checksum line on any page; nothing written");
    return kTrouble;
  }
  const std::string shown_output = output == "-" ? "standard output" : output;
  const ScanOutcome outcome =
      SettleListing(std::move(lines), left_out, shown_output, request.verbose);
  try {
    WriteListingTo(output, outcome.listing.text, request);
  } catch (const Refusal& refusal) {
    Message(shown_output, refusal.what());
    return kTrouble;
  } catch (const OutputRefused& refusal) {
    Message(shown_output, refusal.what());
    return kTrouble;
  } catch (const ProgramError& error) {
    Message(shown_output, FailureText(error));
    return kTrouble;
  }
  std::FILE* notes = output == "-" ? stderr : stdout;
  for (const std::string& note : outcome.notes) std::fprintf(notes, "%s\n", note.c_str());
  if (!outcome.verified || !request.quiet) {
    std::fprintf(notes, "%s%s: %s\n", NameNeedsEscape(shown_output) ? "\\" : "",
                 EscapedName(shown_output).c_str(), outcome.verification.Verdict().c_str());
  }
  if (!request.verbose && outcome.verification.finding_count > 0) {
    const uint64_t count = outcome.verification.finding_count;
    Message(shown_output, "WARNING: may be mistyped (" + std::to_string(count) +
                              (count == 1 ? " finding" : " findings") + "); see check -v");
  }
  if (std::fflush(stdout) != 0) {
    Message("standard output", std::strerror(errno));
    trouble = true;
  }
  if (trouble) return kTrouble;
  return outcome.verified ? kVerified : kNotVerified;
}

}  // namespace

std::string DefaultListingName(const std::string& image) {
  const size_t slash = image.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t first_not_dot = image.find_first_not_of('.', start);
  const size_t dot = image.rfind('.');
  if (first_not_dot != std::string::npos && dot != std::string::npos && dot > first_not_dot)
    return image.substr(0, dot + 1) + "HEX";
  return image + ".HEX";
}

std::vector<size_t> PageList(const std::string& list, size_t count) {
  std::vector<size_t> pages;
  size_t at = 0;
  auto number = [&]() {
    size_t used = 0;
    unsigned long n = 0;
    if (at >= list.size() || list[at] < '0' || list[at] > '9')
      throw std::invalid_argument("not a page list: " + Shown(list));
    try {
      n = std::stoul(list.substr(at), &used);
    } catch (const std::out_of_range&) {
      throw std::invalid_argument("no page " + Shown(list.substr(at)) + " (the images have " +
                                  std::to_string(count) + ")");
    }
    at += used;
    if (n == 0 || n > count)
      throw std::invalid_argument("no page " + std::to_string(n) + " (the images have " +
                                  std::to_string(count) + ")");
    return static_cast<size_t>(n);
  };
  while (true) {
    const size_t first = number();
    size_t last = first;
    if (at < list.size() && list[at] == '-') {
      ++at;
      last = number();
      if (last < first) throw std::invalid_argument("not a page list: " + Shown(list));
    }
    for (size_t p = first; p <= last; ++p) pages.push_back(p);
    if (at == list.size()) break;
    if (list[at] != ',') throw std::invalid_argument("not a page list: " + Shown(list));
    ++at;
  }
  return pages;
}

int RunScan(const std::vector<std::string>& args, PageImages& images, const EngineMaker& engines) {
  Request request;
  try {
    request = Parse(args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "vornake-scan: %s (see vornake-scan --help)\n", error.what());
    return kTrouble;
  }
  if (request.help) {
    std::fputs(kHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : kTrouble;
  }
  if (request.version) {
    std::fputs("vornake-scan " VORNAKE_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : kTrouble;
  }
  CatchEndingSignals();
  return Scan(request, images, engines);
}

}  // namespace vornake::scan
