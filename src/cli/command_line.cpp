#include "cli/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "base/error_messages.h"
#include "cli/arguments.h"
#include "cli/mapped_source.h"
#include "cli/output_name.h"
#include "cli/progress.h"
#include "cli/temporary_output.h"
#include "convert/engine.h"
#include "convert/listing.h"
#include "files/host_paths.h"

#ifndef VORNAKE_VERSION
#define VORNAKE_VERSION "unknown"
#endif

namespace vornake::cli {

namespace {

constexpr const char* kHelp =
    "Usage: vornake                                  the interactive program\n"
    "       vornake tohex [-f] [-q] [-o OUT] FILE...    each file to its hex listing\n"
    "       vornake tobin [-f] [-q] [-o OUT] LISTING... each listing to its file\n"
    "       vornake check [-q] LISTING...               check each listing\n"
    "       vornake --help | --version\n"
    "\n"
    "Without arguments, an 80x25 text-mode program (in a terminal of at least 80\n"
    "columns by 25 rows) that turns files into hex listings and back and lists\n"
    "the files of drives A to F.\n"
    "\n"
    "A hex listing gives every byte as two hex digits, 32 bytes a line, and ends\n"
    "with a checksum line (the sum of the bytes modulo 2048). tohex and tobin\n"
    "write exactly what the interactive jobs write.\n"
    "\n"
    "Options:\n"
    "  -o OUT  write to OUT (only with one input); -o - is standard output\n"
    "  -f      replace an existing output (never the input itself); tobin: write\n"
    "          binary data to standard output also when it is a terminal\n"
    "  -q      no progress line; check prints only the lines that are not CORRECT\n"
    "\n"
    "A name - is standard input; its output goes to standard output unless -o is\n"
    "given. Otherwise the output is the input's name with its extension replaced\n"
    "by HEX (tohex), or by EXE when the listing's first line begins with 4D5A and\n"
    "COM otherwise (tobin), in the input's folder. Outputs are written to a\n"
    "temporary file beside them and renamed when complete.\n"
    "\n"
    "check prints NAME: CHECKSUM CORRECT, NAME: CHECKSUM INCORRECT (listing X,\n"
    "bytes Y) or NAME: NO CHECKSUM LINE for each listing; tobin prints the same\n"
    "line on standard error when the checksum does not agree.\n"
    "\n"
    "Exit status: 0 all done and every checksum agreed; 1 all done but some\n"
    "listing's checksum disagreed or was missing; 2 a usage error or a file that\n"
    "failed. See vornake(1).\n";

/// Pipes of the kernel's default 64 KiB make a filter wake up for every
/// 64 KiB; with room for a whole read or write buffer the work goes in large
/// pieces. A pipe that cannot grow (a limit, not a pipe) is left as it is.
void WidenPipe(int fd) {
  struct stat st;
  constexpr int kPipeSize = 1 << 20;
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
}

/// How one file ended.
enum class Outcome { Done, Disagreed, Failed };

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// The host's reason where it says more than the table's text does.
bool ReasonAddsSomething(int16_t code, int host_error) {
  using namespace error_code;
  if (host_error == 0) return false;
  return !((code == kFileNotFound && host_error == ENOENT) ||
           (code == kDiskFull && host_error == ENOSPC) ||
           (code == kDiskWriteProtect && host_error == EROFS) ||
           (code == kDiskMediaError && host_error == EIO));
}

void Message(const std::string& name, const std::string& text) {
  std::fprintf(stderr, "vornake: %s: %s\n", name.c_str(), text.c_str());
}

std::string FailureText(const ProgramError& error) {
  std::string text(ErrorMessage(error.code()));
  if (const auto* host = dynamic_cast<const HostFailure*>(&error)) {
    if (ReasonAddsSomething(error.code(), host->host_error())) {
      text += ": ";
      text += std::strerror(host->host_error());
    }
  }
  return text;
}

/// A file that is refused before anything is written.
class Refusal : public std::runtime_error {
 public:
  Refusal(std::string name, const std::string& text)
      : std::runtime_error(text), name(std::move(name)) {}
  std::string name;
};

std::string VerdictText(const ListingOutcome& outcome) {
  if (!outcome.any_checksum_line || !outcome.last_verdict) return "NO CHECKSUM LINE";
  const ChecksumVerdict& v = *outcome.last_verdict;
  if (v.correct()) return "CHECKSUM CORRECT";
  return "CHECKSUM INCORRECT (listing " + std::to_string(v.expected) + ", bytes " +
         std::to_string(v.checksum) + ")";
}

bool Agrees(const ListingOutcome& outcome) {
  return outcome.any_checksum_line && outcome.last_verdict && outcome.last_verdict->correct();
}

/// Whether a listing's first line begins with the executable-header signature,
/// read as the file dialog reads it: from the start of the file, which stays
/// unread for the conversion.
class FirstLineSource : public ByteSource {
 public:
  explicit FirstLineSource(int fd) : fd_(fd) {}
  std::span<const uint8_t> Peek() override {
    if (position_ == length_) {
      const ssize_t n = ::pread(fd_, bytes_, sizeof bytes_, static_cast<off_t>(offset_));
      if (n < 0)
        throw HostFailure(ErrorCodeForErrno(errno, HostAccess::Reading), errno,
                          HostAccess::Reading);
      offset_ += static_cast<uint64_t>(n);
      position_ = 0;
      length_ = static_cast<size_t>(n);
    }
    return {bytes_ + position_, length_ - position_};
  }
  void Consume(size_t n) override { position_ += n; }

 private:
  int fd_;
  uint8_t bytes_[4096];
  uint64_t offset_ = 0;
  size_t position_ = 0, length_ = 0;
};

std::string BinaryExtension(DescriptorFile& input, TextInput& buffered) {
  Text first_line;
  if (input.size()) {
    FirstLineSource source(input.fd());
    HexListingReader reader(source);
    if (!reader.AtListingEnd()) first_line = reader.ReadListingLine();
  } else {
    // A pipe cannot be read twice: its first buffered bytes decide. A line
    // of NULs longer than that buffer is taken as not beginning with 4D5A.
    for (uint8_t c : buffered.Peek()) {
      if (c == 0) continue;
      if (c == '\r' || c == 0x1a || first_line.size() == 4) break;
      first_line.push_back(static_cast<char>(c));
    }
  }
  return BinaryExtensionFor(first_line);
}

/// Draws the progress line from the engine's chunk events.
class ProgressFace : public ConversionObserver {
 public:
  ProgressFace(ProgressLine& line, std::function<uint64_t()> done)
      : line_(line), done_(std::move(done)) {}
  void ChunkWritten(size_t) override { line_.Update(done_(), Now()); }

 private:
  ProgressLine& line_;
  std::function<uint64_t()> done_;
};

class Session {
 public:
  explicit Session(const Request& request)
      : request_(request), progress_(!request.quiet && ::isatty(2) ? 2 : -1) {}

  int Run() {
    bool failed = false, disagreed = false;
    for (const std::string& input : request_.inputs) {
      const Outcome outcome = One(input);
      failed = failed || outcome == Outcome::Failed;
      disagreed = disagreed || outcome == Outcome::Disagreed;
    }
    if (std::fflush(stdout) != 0) {
      Message("standard output",
              FailureText(HostFailure(ErrorCodeForErrno(errno, HostAccess::Writing), errno,
                                      HostAccess::Writing)));
      failed = true;
    }
    return failed ? kTrouble : disagreed ? kChecksumDisagreed : kAllGood;
  }

 private:
  Outcome One(const std::string& input_name) {
    std::string output_name = input_name;
    TemporaryOutput temporary;
    try {
      std::unique_ptr<DescriptorFile> input = input_name == "-"
                                                  ? std::make_unique<DescriptorFile>(0, false)
                                                  : OpenHostInput(input_name);
      DescriptorFile& in = *input;
      const bool to_hex = request_.command == Command::ToHex;
      DetachedFile source(to_hex ? DetachedFile::Form::RecordInput : DetachedFile::Form::TextInput,
                          std::move(input));
      progress_.Start(input_name, in.size(), Now());
      ProgressFace face(progress_, [&in] { return in.bytes_read(); });

      if (request_.command == Command::Check) {
        // A regular file of our own is decoded where the page cache holds it
        // (standard input is read on from where it stands, as a stream).
        std::optional<MappedSource> mapped;
        if (in.size() && input_name != "-") mapped.emplace(in.fd(), *in.size());
        ProgressFace mapped_face(progress_, [&mapped] { return mapped->done(); });
        const ListingOutcome outcome =
            mapped ? ConvertFromListing(*mapped, nullptr, mapped_face)
                   : ConvertFromListing(*source.text_input(), nullptr, face);
        progress_.Finish();
        const bool agrees = Agrees(outcome);
        if (!agrees || !request_.quiet) {
          std::printf("%s: %s\n", input_name.c_str(), VerdictText(outcome).c_str());
        }
        return agrees ? Outcome::Done : Outcome::Disagreed;
      }

      // The output: standard output, -o, or the default beside the input.
      std::optional<std::string> path;
      if (request_.output) {
        if (*request_.output != "-") path = *request_.output;
      } else if (input_name != "-") {
        path = DefaultOutputPath(input_name,
                                 to_hex ? "HEX" : BinaryExtension(in, *source.text_input()));
      }
      std::unique_ptr<DescriptorFile> sink_file;
      if (path) {
        output_name = *path;
        CheckOutputPath(*path, in.Identity());
        sink_file = temporary.Create(*path);
      } else {
        output_name = "standard output";
        // Binary bytes on a terminal would be taken as its control sequences.
        if (!to_hex && !request_.force && ::isatty(1)) {
          throw Refusal(output_name, "is a terminal; binary data not written without -f");
        }
        sink_file = std::make_unique<DescriptorFile>(1, false);
        if (sink_file->size() && sink_file->Identity() == in.Identity()) {
          throw Refusal(output_name, "File already open: it is the input file itself");
        }
      }
      DetachedFile sink(to_hex ? DetachedFile::Form::TextOutput : DetachedFile::Form::RecordOutput,
                        std::move(sink_file));

      std::optional<ListingOutcome> outcome;
      if (to_hex) {
        ConvertToListing(*source.record_input(), *sink.text_output(), face);
      } else {
        outcome = ConvertFromListing(*source.text_input(), sink.record_output(), face);
      }
      sink.Close();
      if (path) temporary.Commit(request_.force);
      progress_.Finish();
      if (outcome && !Agrees(*outcome)) {
        // The very line that check prints, on standard error.
        std::fprintf(stderr, "%s: %s\n", input_name.c_str(), VerdictText(*outcome).c_str());
        return Outcome::Disagreed;
      }
      return Outcome::Done;
    } catch (const Refusal& refusal) {
      temporary.Discard();
      progress_.Finish();
      Message(refusal.name, refusal.what());
    } catch (const ProgramError& error) {
      temporary.Discard();
      progress_.Finish();
      const auto* host = dynamic_cast<const HostFailure*>(&error);
      const bool output_side = host && host->access() != HostAccess::Reading;
      Message(output_side ? output_name : input_name, FailureText(error));
    } catch (const std::exception& error) {
      // Out of memory, say: the file fails, the temporary file goes, the others go on.
      temporary.Discard();
      progress_.Finish();
      Message(input_name, error.what());
    }
    return Outcome::Failed;
  }

  /// Refuses an output that is a folder, that is the input by any name, or
  /// that exists while -f is not given; nothing is written then.
  void CheckOutputPath(const std::string& path, const FileIdentity& input) {
    if (IsFolder(path)) throw HostFailure(error_code::kBadFileNumber, EISDIR, HostAccess::Creating);
    if (IdentityOfPath(path) == input) {
      throw Refusal(path, "File already open: it is the input file itself");
    }
    if (!request_.force && PathExists(path)) {
      throw Refusal(path, "exists; use -f to replace it");
    }
  }

  const Request& request_;
  ProgressLine progress_;
};

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
  Request request;
  try {
    request = ParseArguments(args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "vornake: %s (see vornake --help)\n", error.what());
    return kTrouble;
  }
  switch (request.command) {
    case Command::Help:
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? kAllGood : kTrouble;
    case Command::Version:
      std::printf("vornake %s\n", VORNAKE_VERSION);
      return std::fflush(stdout) == 0 ? kAllGood : kTrouble;
    default:
      break;
  }
  PrepareSignals();
  WidenPipe(0);
  WidenPipe(1);
  return Session(request).Run();
}

}  // namespace vornake::cli
