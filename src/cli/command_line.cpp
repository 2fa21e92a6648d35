#include "cli/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/error_messages.h"
#include "cli/arguments.h"
#include "cli/ending_signals.h"
#include "cli/output_name.h"
#include "cli/progress.h"
#include "cli/temporary_output.h"
#include "cli/verdict_line.h"
#include "convert/engine.h"
#include "convert/listing.h"
#include "host/descriptor_file.h"
#include "host/first_line_source.h"
#include "host/host_error.h"
#include "host/host_folder.h"
#include "host/input_changed.h"
#include "host/mapped_source.h"

#ifndef VORNAKE_VERSION
#define VORNAKE_VERSION "unknown"
#endif

namespace vornake::cli {

namespace {

constexpr const char* kHelp =
    "Usage: vornake                                  the interactive program\n"
    "       vornake tohex [-f] [-q] [-o OUT] FILE...    each file to its hex listing\n"
    "       vornake tobin [-f] [-q] [-v] [--strict] [-o OUT] LISTING...\n"
    "                                                each listing to its file\n"
    "       vornake check [-q] [-v] [--strict] LISTING...\n"
    "                                                check each listing\n"
    "       vornake -h | --help | --version\n"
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
    "  -o, --output=OUT  write to OUT (only with one input); -o - is standard output\n"
    "  -f, --force       replace an existing output (never the input itself);\n"
    "                    tobin: write binary data also to a terminal\n"
    "  -q, --quiet       no progress line; check prints only the lines that are\n"
    "                    not CORRECT\n"
    "  -v, --verbose     check, tobin: after each verdict, what the reader found (a\n"
    "                    letter for a digit, a blank that shifts the pairs, a line\n"
    "                    too short or typed twice...) as NAME:LINE:COLUMN: text,\n"
    "                    and where the checksum disagrees, the edits that mend it\n"
    "                    (without -v, a listing with findings gets one WARNING line)\n"
    "  --strict          check, tobin: a listing with a finding fails (status 1);\n"
    "                    tobin gives no file for a listing that fails\n"
    "  -h, --help        this help\n"
    "  --                the arguments after it are names, also those that begin\n"
    "                    with -\n"
    "Long options may be shortened to any prefix that names one of them.\n"
    "\n"
    "A name - is standard input; its output goes to standard output unless -o is\n"
    "given. Otherwise the output is the input's name with its extension replaced\n"
    "by HEX (tohex), or by EXE when the listing's first line begins with 4D5A and\n"
    "COM otherwise (tobin), in the input's folder; an input that is not a regular\n"
    "file (a device, a pipe) needs -o. A regular output is written to a temporary\n"
    "file beside it and given its name when complete; a device, FIFO or socket\n"
    "(such as /dev/stdout) is written into directly. Two inputs never write one\n"
    "output.\n"
    "\n"
    "check prints NAME: CHECKSUM CORRECT, NAME: CHECKSUM INCORRECT (listing X,\n"
    "bytes Y) or NAME: NO CHECKSUM LINE for each listing; tobin prints the same\n"
    "line on standard error when the checksum does not agree, and its -v\n"
    "findings there too. A name holding a control character or a backslash is\n"
    "shown escaped (\\n, \\t, \\x1b, \\\\...), a verdict line led by a \\. A\n"
    "listing's lines may end in CR LF, CR or LF.\n"
    "\n"
    "An input that changes while it is read fails (\"changed while being read\"),\n"
    "and tobin refuses an empty listing.\n"
    "\n"
    "Exit status: 0 all done and every checksum agreed; 1 all done but some\n"
    "listing's checksum disagreed or was missing (or, with --strict, it had a\n"
    "finding); 2 a usage error or a file that failed. See vornake(1).\n";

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

void Message(const std::string& name, const std::string& text) {
  std::fprintf(stderr, "vornake: %s: %s\n", ShownName(name).c_str(), text.c_str());
}

/// The system's words where a system error stands behind the failure, the
/// program's own otherwise (an overflow, say).
std::string FailureText(const ProgramError& error) {
  if (const auto* host = dynamic_cast<const HostFailure*>(&error)) {
    if (host->host_error() != 0) return std::strerror(host->host_error());
  }
  return std::string(ErrorMessage(error.code()));
}

/// A file that is refused before anything is written.
class Refusal : public std::runtime_error {
 public:
  Refusal(std::string name, const std::string& text)
      : std::runtime_error(text), name(std::move(name)) {}
  std::string name;
};

constexpr const char* kIsTheInput = "is the input itself";
constexpr const char* kExists = "exists; use -f to replace it";

/// The folders that outputs go to, each opened once for the files after it:
/// a folder of thousands of files is walked to once, not for every file.
class OutputFolders {
 public:
  /// Fails (Creating) when the folder cannot be reached.
  std::shared_ptr<HostFolder> Of(const std::string& path) {
    if (!last_ || last_->path() != path) last_ = std::make_shared<HostFolder>(path);
    return last_;
  }
  /// None when it cannot be reached: the output that needs it fails in its turn.
  std::shared_ptr<HostFolder> Find(const std::string& path) {
    try {
      return Of(path);
    } catch (const HostFailure&) {
      return nullptr;
    }
  }

 private:
  std::shared_ptr<HostFolder> last_;
};

/// What stands at an output name and the folder where the file of that name
/// is made (that of a link's file for a link); none when that cannot be reached.
struct ResolvedOutput {
  OutputTarget target;
  std::shared_ptr<HostFolder> home;
};

ResolvedOutput Resolve(OutputFolders& folders, const std::string& path) {
  std::shared_ptr<HostFolder> folder = folders.Of(FolderOf(path));
  ResolvedOutput resolved{folder->Resolve(BaseNameOf(path), path), folder};
  if (resolved.target.path != path) resolved.home = folders.Find(FolderOf(resolved.target.path));
  return resolved;
}

/// Where an output file stands: its folder and name, and the file itself once
/// it exists, so that two names of one file are known as one.
struct OutputPlace {
  std::optional<FileIdentity> folder;
  std::string name;
  std::optional<FileIdentity> file;

  static OutputPlace Of(const ResolvedOutput& output) {
    std::optional<FileIdentity> folder;
    if (output.home) folder = output.home->identity();
    return {folder, BaseNameOf(output.target.path), output.target.identity()};
  }
};

/// The outputs of a run and the inputs that gave them. Two places are one
/// when they have the same folder and name or the same file, found by lookup:
/// a folder of thousands of files must not compare each output with every one
/// before it.
class OutputPlaces {
 public:
  /// The first input whose output is the same place, or null.
  const std::string* Find(const OutputPlace& place) const {
    size_t first = inputs_.size();
    if (place.folder) {
      if (auto it = by_name_.find(NameKey(place)); it != by_name_.end()) first = it->second;
    }
    if (place.file) {
      if (auto it = by_file_.find(FileKey(*place.file)); it != by_file_.end()) {
        first = std::min(first, it->second);
      }
    }
    return first < inputs_.size() ? &inputs_[first] : nullptr;
  }
  void Add(const OutputPlace& place, const std::string& input) {
    if (place.folder) by_name_.emplace(NameKey(place), inputs_.size());
    if (place.file) by_file_.emplace(FileKey(*place.file), inputs_.size());
    inputs_.push_back(input);
  }

 private:
  static std::string FileKey(const FileIdentity& id) {
    return std::to_string(id.device) + ':' + std::to_string(id.inode);
  }
  static std::string NameKey(const OutputPlace& place) {
    return FileKey(*place.folder) + '/' + place.name;
  }
  std::vector<std::string> inputs_;
  std::unordered_map<std::string, size_t> by_name_, by_file_;
};

/// Whether the descriptors are one terminal.
bool SameTerminal(int a, int b) {
  struct stat sa, sb;
  return ::isatty(a) && ::isatty(b) && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
}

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

/// The bytes of one buffer as a source, read without taking them from the
/// stream they came from.
class BufferedBytes : public ByteSource {
 public:
  explicit BufferedBytes(std::span<const uint8_t> bytes) : whole_(bytes), rest_(bytes) {}
  std::span<const uint8_t> Peek() override { return rest_; }
  void Consume(size_t n) override { rest_ = rest_.subspan(n); }
  std::span<const uint8_t> whole() const { return whole_; }
  std::span<const uint8_t> rest() const { return rest_; }

 private:
  std::span<const uint8_t> whole_, rest_;
};

/// What the reader found in a listing, a line each.
void PrintFindings(std::FILE* out, const std::string& name, ListingDiagnosis& diagnosis) {
  for (const std::string& line : diagnosis.Report(name)) std::fprintf(out, "%s\n", line.c_str());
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

/// Erases the progress line however the work of a file ends.
class ProgressErased {
 public:
  explicit ProgressErased(ProgressLine& line) : line_(line) {}
  ~ProgressErased() { line_.Finish(); }
  ProgressErased(const ProgressErased&) = delete;
  ProgressErased& operator=(const ProgressErased&) = delete;

 private:
  ProgressLine& line_;
};

constexpr const char* kNeedsOutput = "not a regular file; name its output with -o";

/// The refusal of a second input whose output is an earlier one's.
Refusal OneOutput(const std::string& path, const std::string& earlier, const std::string& input) {
  return Refusal(path, ShownName(earlier) + " and " + ShownName(input) + " give one output");
}

/// The output of one conversion as it is being made.
struct Output {
  std::string name;  ///< for messages: the path, or "standard output"
  std::unique_ptr<DescriptorFile> file;
  std::optional<OutputPlace> place;  ///< a regular file made here, given its name at the end
  std::optional<FileIdentity> made;  ///< that file's, once it has its name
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
      Message("standard output", std::strerror(errno));
      failed = true;
    }
    return failed ? kTrouble : disagreed ? kChecksumDisagreed : kAllGood;
  }

 private:
  /// One input: its temporary output and its progress line go with the work
  /// when it fails, before the failure is said.
  Outcome One(const std::string& input_name) {
    std::string output_name = input_name;
    try {
      return Convert(input_name, output_name);
    } catch (...) {
      ReportFailure(std::current_exception(), input_name, output_name);
    }
    return Outcome::Failed;
  }

  Outcome Convert(const std::string& input_name, std::string& output_name) {
    std::unique_ptr<DescriptorFile> input = OpenInput(input_name);
    ProgressErased erased(progress_);
    progress_.Start(ShownName(input_name), input->size(), Now());
    switch (request_.command) {
      case Command::Check:
        return Check(input_name, std::move(input));
      case Command::ToHex:
        return ToHex(input_name, std::move(input), output_name);
      default:
        return ToBin(input_name, std::move(input), output_name);
    }
  }

  Outcome ToHex(const std::string& input_name, std::unique_ptr<DescriptorFile> input,
                std::string& output_name) {
    DescriptorFile& in = *input;
    DetachedRecordInput source(std::move(input));
    TemporaryOutput temporary(EndingSignalsWatch());
    Output output = OpenOutput(input_name, in, temporary, output_name, "HEX");
    DetachedTextOutput sink(std::move(output.file));
    ProgressFace face(progress_, [&in] { return in.bytes_read(); });
    ConvertToListing(source.form(), sink.form(), face);
    sink.Close();
    if (in.ChangedSinceOpened()) throw InputChanged();
    if (output.place) Publish(temporary, output, input_name);
    return Outcome::Done;
  }

  Outcome ToBin(const std::string& input_name, std::unique_ptr<DescriptorFile> input,
                std::string& output_name) {
    DescriptorFile& in = *input;
    DetachedTextInput source(std::move(input));
    const std::string extension = RefuseEmptyListing(input_name, in, source.form());
    TemporaryOutput temporary(EndingSignalsWatch());
    Output output = OpenOutput(input_name, in, temporary, output_name, extension);
    DetachedRecordOutput sink(std::move(output.file));
    ProgressFace face(progress_, [&in] { return in.bytes_read(); });
    ListingDiagnosis diagnosis(Depth());
    const ListingOutcome outcome = ConvertFromListing(source.form(), sink.form(), face, &diagnosis);
    sink.Close();
    if (in.ChangedSinceOpened()) throw InputChanged();
    const bool failed = Fails(outcome, diagnosis);
    // Under --strict a listing that fails gives no file (the temporary one goes).
    if (output.place && !(request_.strict && failed)) Publish(temporary, output, input_name);
    progress_.Finish();
    if (!Agrees(outcome)) {
      // The very line that check prints, on standard error.
      std::fputs(VerdictLine(input_name, VerdictText(outcome)).c_str(), stderr);
    }
    SayFindings(stderr, input_name, diagnosis);
    return failed ? Outcome::Disagreed : Outcome::Done;
  }

  /// Swaps are looked for only where the notes are printed.
  ListingDiagnosis::Depth Depth() const {
    return request_.verbose ? ListingDiagnosis::Depth::kWithNotes
                            : ListingDiagnosis::Depth::kFindingsOnly;
  }

  /// Whether a listing counts as failed: its checksum, and under --strict
  /// its findings too.
  bool Fails(const ListingOutcome& outcome, const ListingDiagnosis& diagnosis) const {
    return !Agrees(outcome) || (request_.strict && diagnosis.FindingCount() > 0);
  }

  /// With -v what the reader found, a line each; otherwise a warning for a
  /// listing with any findings.
  void SayFindings(std::FILE* out, const std::string& name, ListingDiagnosis& diagnosis) const {
    if (request_.verbose) {
      PrintFindings(out, name, diagnosis);
      return;
    }
    const uint64_t count = diagnosis.FindingCount();
    if (count == 0) return;
    Message(name, "WARNING: may be mistyped (" + std::to_string(count) +
                      (count == 1 ? " finding" : " findings") + "); see check -v");
  }

  /// tobin refuses a listing that ends before its first line (empty, or an
  /// end mark first), as the screen job does, before an output exists.
  /// Returns the extension of the default output by that first line. A
  /// regular input's start is read once for both, apart from its reading
  /// (only a regular input gets an output beside it).
  static std::string RefuseEmptyListing(const std::string& name, DescriptorFile& in,
                                        TextInput& buffered) {
    bool empty;
    Text first_line;
    if (in.size() && name != "-") {
      FirstLineSource source(in.fd());
      HexListingReader reader(source);
      empty = reader.AtListingEnd();
      if (!empty) first_line = reader.ReadListingLine();
    } else {
      // A stream is read once: its first buffered bytes decide, unless they
      // end before the reader can tell (a byte-order mark alone, say).
      BufferedBytes source(buffered.Peek());
      const bool at_end = HexListingReader(source).AtListingEnd();
      empty = at_end && (source.whole().empty() || !source.rest().empty());
    }
    if (empty) throw Refusal(name, "empty; not a listing");
    return BinaryExtensionFor(first_line);
  }

  /// The input, refused when it has no folder to put a default output beside.
  std::unique_ptr<DescriptorFile> OpenInput(const std::string& input_name) const {
    if (input_name == "-") return std::make_unique<DescriptorFile>(0, false);
    // A device or a pipe has no folder of its own to put an output beside.
    const bool default_beside = request_.command != Command::Check && !request_.output;
    if (default_beside) RefuseUnlessRegular(input_name);
    std::unique_ptr<DescriptorFile> input = OpenHostInput(input_name);
    if (default_beside && !input->size()) throw Refusal(input_name, kNeedsOutput);
    return input;
  }

  Outcome Check(const std::string& input_name, std::unique_ptr<DescriptorFile> input) {
    DescriptorFile& in = *input;
    // A regular file of our own is decoded where the page cache holds it
    // (standard input is read on from where it stands, as a stream).
    std::optional<MappedSource> mapped;
    std::optional<DetachedTextInput> stream;
    if (in.size() && input_name != "-") {
      mapped.emplace(in.fd(), *in.size());
    } else {
      stream.emplace(std::move(input));
    }
    std::optional<ListingDiagnosis> diagnosis;
    ListingOutcome outcome;
    if (mapped) {
      // A file can be read again: the swaps, the costliest of what -v looks
      // for, are counted in a second reading, only where the first shows
      // that they may mend the sum.
      diagnosis.emplace(request_.verbose ? ListingDiagnosis::Depth::kNotesWithoutSwaps : Depth());
      outcome = ReadMapped(*mapped, *diagnosis);
      if (diagnosis->SwapsMatter()) {
        mapped.reset();  // one mapped source at a time
        mapped.emplace(in.fd(), *in.size());
        diagnosis.emplace(ListingDiagnosis::Depth::kWithNotes);
        progress_.Start(ShownName(input_name), in.size(), Now());
        outcome = ReadMapped(*mapped, *diagnosis);
      }
    } else {
      diagnosis.emplace(Depth());
      ProgressFace face(progress_, [&in] { return in.bytes_read(); });
      outcome = CheckListing(stream->form(), face, &*diagnosis);
    }
    if (in.ChangedSinceOpened()) throw InputChanged();
    progress_.Finish();
    const bool agrees = Agrees(outcome);
    if (!agrees || !request_.quiet) {
      std::fputs(VerdictLine(input_name, VerdictText(outcome)).c_str(), stdout);
    }
    SayFindings(stdout, input_name, *diagnosis);
    return Fails(outcome, *diagnosis) ? Outcome::Disagreed : Outcome::Done;
  }

  ListingOutcome ReadMapped(MappedSource& source, ListingDiagnosis& diagnosis) {
    ProgressFace face(progress_, [&source] { return source.done(); });
    return CheckListing(source, face, &diagnosis);
  }

  /// The output: standard output, -o, or the default beside the input.
  /// `output_name` is its name for messages from the time it is known.
  /// `extension` that of the default output.
  Output OpenOutput(const std::string& input_name, DescriptorFile& in, TemporaryOutput& temporary,
                    std::string& output_name, const std::string& extension) {
    const bool to_hex = request_.command == Command::ToHex;
    std::optional<std::string> path;
    if (request_.output) {
      if (*request_.output != "-") path = *request_.output;
    } else if (input_name != "-") {
      path = DefaultOutputPath(input_name, extension);
    }
    Output output;
    output.name = output_name = path ? *path : "standard output";
    if (path) {
      OpenNamedOutput(*path, input_name, in, temporary, output);
    } else {
      output.file = std::make_unique<DescriptorFile>(1, false);
      if (output.file->size() && output.file->Identity() == in.Identity()) {
        throw Refusal(output.name, kIsTheInput);
      }
    }
    // Binary bytes on a terminal would be taken as its control sequences,
    // by whatever name it is reached (a file made here is none).
    if (!to_hex && !request_.force && !output.place && ::isatty(output.file->fd())) {
      throw Refusal(output.name, "is a terminal; binary data not written without -f");
    }
    // The output's own bytes on the progress line's terminal would be torn by it.
    if (progress_.fd() >= 0 && SameTerminal(output.file->fd(), progress_.fd())) progress_.Hide();
    return output;
  }

  void OpenNamedOutput(const std::string& path, const std::string& input_name, DescriptorFile& in,
                       TemporaryOutput& temporary, Output& output) {
    ResolvedOutput resolved = Resolve(folders_, path);
    const OutputTarget& target = resolved.target;
    if (std::holds_alternative<FolderFile>(target.file)) {
      throw HostFailure(error_code::kBadFileNumber, EISDIR, HostAccess::Creating);
    }
    if (std::holds_alternative<BlockDevice>(target.file)) {
      throw Refusal(path, "is a block device; not written");
    }
    if (std::holds_alternative<StreamFile>(target.file)) {
      output.file = OpenStreamOutput(path);
      return;
    }
    // A regular file, replaced, or a new one.
    if (target.identity() == in.Identity()) throw Refusal(path, kIsTheInput);
    output.place = OutputPlace::Of(resolved);
    if (const std::string* earlier = written_.Find(*output.place)) {
      throw OneOutput(path, *earlier, input_name);
    }
    if (!request_.force && (target.identity() || target.dangling_link)) {
      throw Refusal(path, kExists);
    }
    // A folder out of reach says why as the file is made.
    if (!resolved.home) resolved.home = folders_.Of(FolderOf(target.path));
    output.file = temporary.Create(resolved.home, target);
    output.made = output.file->Identity();  // the file's once it has its name
  }

  /// Gives the complete output its name.
  void Publish(TemporaryOutput& temporary, Output& output, const std::string& input_name) {
    try {
      temporary.Commit(request_.force);
    } catch (const HostFailure& failure) {
      if (failure.host_error() == EEXIST) throw Refusal(output.name, kExists);
      throw;
    }
    output.place->file = output.made;
    written_.Add(*output.place, input_name);
  }

  /// Says why a file failed, in the system's words where it has them.
  static void ReportFailure(std::exception_ptr failure, const std::string& input_name,
                            const std::string& output_name) {
    try {
      std::rethrow_exception(failure);
    } catch (const Refusal& refusal) {
      Message(refusal.name, refusal.what());
    } catch (const ChecksumOverflow& overflow) {
      // The line, so that it can be found.
      Message(input_name + ":" + std::to_string(overflow.line), FailureText(overflow));
    } catch (const ProgramError& error) {
      const auto* host = dynamic_cast<const HostFailure*>(&error);
      const bool output_side = host && host->access() != HostAccess::Reading;
      // A closed pipe found by a write on a kept thread, which takes no
      // SIGPIPE: the program ends as the main thread's write would end it.
      if (output_side && host->host_error() == EPIPE) EndByClosedPipe();
      Message(output_side ? output_name : input_name, FailureText(error));
    } catch (const std::exception& error) {
      // Out of memory, say: the file fails, the others go on.
      Message(input_name, error.what());
    }
  }

  /// Refuses, before it is opened, an input that exists but is no regular
  /// file (a folder fails as it opens, in the system's words).
  static void RefuseUnlessRegular(const std::string& input_name) {
    struct stat st;
    if (::stat(input_name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      throw Refusal(input_name, kNeedsOutput);
    }
  }

  const Request& request_;
  ProgressLine progress_;
  OutputPlaces written_;
  OutputFolders folders_;
};

/// tohex knows every output's name at once: two inputs that would write one
/// file are a usage error before any work.
void RefuseSharedOutputs(const Request& request) {
  if (request.command != Command::ToHex || request.output) return;
  OutputPlaces seen;
  OutputFolders folders;
  for (const std::string& input : request.inputs) {
    if (input == "-") continue;
    const std::string path = DefaultOutputPath(input, "HEX");
    OutputPlace place;
    try {
      place = OutputPlace::Of(Resolve(folders, path));
    } catch (const HostFailure&) {
      continue;  // fails in its turn, in its own words
    }
    if (const std::string* other_input = seen.Find(place))
      throw OneOutput(path, *other_input, input);
    seen.Add(place, input);
  }
}

/// A standard descriptor that is closed would be taken by the first file
/// opened, which would then get the messages or the output. It gets
/// /dev/null open the wrong way instead, so that using it fails (EBADF).
void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

/// Prints the help or the version; a failure to write it is said.
int PrintText(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kAllGood;
  Message("standard output", std::strerror(errno != 0 ? errno : EIO));
  return kTrouble;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
  HoldStandardDescriptors();
  Request request;
  try {
    request = ParseArguments(args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "vornake: %s (see vornake --help)\n", error.what());
    return kTrouble;
  }
  switch (request.command) {
    case Command::Help:
      return PrintText(kHelp);
    case Command::Version:
      return PrintText(std::string("vornake ") + VORNAKE_VERSION + "\n");
    default:
      break;
  }
  try {
    RefuseSharedOutputs(request);
  } catch (const Refusal& refusal) {
    Message(refusal.name, refusal.what());
    return kTrouble;
  }
  const bool writes = request.command != Command::Check;
  PrepareSignals(writes);
  // Only a pipe that carries the work is widened.
  const bool reads_stdin = std::ranges::find(request.inputs, "-") != request.inputs.end();
  if (reads_stdin) WidenPipe(0);
  if (writes && (request.output ? *request.output == "-" : reads_stdin)) WidenPipe(1);
  return Session(request).Run();
}

}  // namespace vornake::cli
