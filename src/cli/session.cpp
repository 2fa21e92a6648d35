#include "cli/session.h"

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
#include <variant>
#include <vector>

#include "cli/arguments.h"
#include "cli/command_line.h"
#include "cli/ending_signals.h"
#include "cli/failure_report.h"
#include "cli/output_name.h"
#include "cli/output_plan.h"
#include "cli/progress.h"
#include "cli/temporary_output.h"
#include "cli/verdict_line.h"
#include "convert/engine.h"
#include "convert/listing.h"
#include "convert/pieced_encoding.h"
#include "convert/pieced_listing.h"
#include "host/descriptor_file.h"
#include "host/first_line_source.h"
#include "host/host_error.h"
#include "host/host_folder.h"
#include "host/input_changed.h"
#include "host/mapped_file.h"
#include "host/mapped_source.h"
#include "io/page_bytes.h"

namespace vornake::cli {

namespace {

/// A file mapped whole, as the pieced reading of a check reads it.
class MappedListing : public WholeListing {
 public:
  explicit MappedListing(const MappedFile& file) : file_(file) {}
  std::span<const uint8_t> bytes() const override { return file_.bytes(); }
  void Done(uint64_t offset, uint64_t length) override { file_.Release(offset, length); }
  bool Copy(uint64_t offset, std::span<uint8_t> into) override { return file_.Copy(offset, into); }
  void Readable(uint64_t end) override { file_.Readable(end); }

 private:
  const MappedFile& file_;
};

/// How one file ended.
enum class Outcome { Done, Disagreed, Failed };

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
  const auto say = out == stdout ? ToStandardOutput : ToStandardError;
  for (const std::string& line : diagnosis.Report(name)) say(line + "\n");
}

/// Runs `work` on the folder `folder`: where the folder refuses (no right to
/// search it, or to make, link or rename a file in it), the message names
/// the folder, not the file, which may not even exist.
template <typename Work>
auto InFolder(const std::string& folder, Work&& work) {
  try {
    return work();
  } catch (const HostFailure& failure) {
    const int error = failure.host_error();
    if (failure.access() == HostAccess::Creating && (error == EACCES || error == EPERM)) {
      throw Refusal(folder, std::strerror(error));
    }
    throw;
  }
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

/// The progress line of tohex, whose listing gets no checksum line when its
/// input changed while it was read: digit lines already sent down a stream
/// must not get a sum that would call them correct.
class ListingFace : public ProgressFace {
 public:
  ListingFace(ProgressLine& line, const DescriptorFile& input)
      : ProgressFace(line, [&input] { return input.bytes_read(); }), input_(input) {}
  void InputRead() override {
    if (input_.ChangedSinceOpened()) throw InputChanged();
  }

 private:
  const DescriptorFile& input_;
};

/// A regular input and a regular output made here, read and written at
/// offsets by several threads at once.
class PositionedFiles : public PiecedFiles {
 public:
  PositionedFiles(DescriptorFile& input, DescriptorFile& output) : input_(input), output_(output) {}
  void ReadAt(uint64_t offset, uint8_t* bytes, size_t size) override {
    // Read in order, a file cut short while it is read ends early and is
    // found changed when it has been read: so here, at once.
    if (input_.ReadAt(offset, bytes, size) != size) throw InputChanged();
  }
  void WriteAt(uint64_t offset, const uint8_t* bytes, size_t size) override {
    output_.WriteAt(offset, bytes, size);
  }

 private:
  DescriptorFile& input_;
  DescriptorFile& output_;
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

/// The output of one conversion as it is being made.
struct Output {
  std::string name;  ///< for messages: the path, or "standard output"
  std::unique_ptr<DescriptorFile> file;
  std::optional<OutputPlace> place;  ///< a regular file made here, given its name at the end
  std::optional<FileIdentity> made;  ///< that file's, once it has its name
  std::string folder;                ///< where that file is made, for messages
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
    if (StandardOutputFailed()) failed = true;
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
      case Command::ToBin:
        return ToBin(input_name, std::move(input), output_name);
      case Command::Help:
      case Command::Version:
        break;
    }
    throw std::logic_error("no file to work on for this command");
  }

  Outcome ToHex(const std::string& input_name, std::unique_ptr<DescriptorFile> input,
                std::string& output_name) {
    DescriptorFile& in = *input;
    std::optional<DetachedRecordInput> source;
    TemporaryOutput temporary(EndingSignalsWatch());
    Output output = OpenOutput(input_name, in, temporary, output_name, "HEX");
    ListingFace face(progress_, in);
    const LineSums sums = request_.line_sums ? LineSums::With : LineSums::Without;
    // A large file into a file made here is encoded in pieces on several
    // cores, each written at its offset by the core that encoded it; every
    // other output takes the listing in order.
    const int threads =
        output.place && input_name != "-" && in.size() && *in.size() >= kPiecedEncodingFrom
            ? PiecedEncodingThreads()
            : 0;
    if (threads > 0) {
      PositionedFiles files(in, *output.file);
      ConvertToListingPieced(files, *in.size(), face, sums, threads);
      output.file->Close();
    } else {
      source.emplace(std::move(input));
      DetachedTextOutput sink(std::move(output.file));
      ConvertToListing(source->form(), sink.form(), face, sums);
      sink.Close();
    }
    // The input was last looked at once read to its end, before the checksum
    // line (ListingFace): a change since then came after its reading.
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
      ToStandardError(VerdictLine(input_name, VerdictText(outcome)));
    }
    SayFindings(stderr, input_name, diagnosis);
    if (output.place && request_.strict && failed) Message(output.name, "not written (--strict)");
    return failed ? Outcome::Disagreed : Outcome::Done;
  }

  /// Swaps are looked for only where the notes are printed.
  ListingDiagnosis::Depth Depth() const {
    return request_.verbose ? ListingDiagnosis::Depth::kWithNotes
                            : ListingDiagnosis::Depth::kFindingsOnly;
  }

  /// Whether a listing counts as failed: its checksum and its line sums,
  /// and under --strict its other findings too.
  bool Fails(const ListingOutcome& outcome, const ListingDiagnosis& diagnosis) const {
    return !Agrees(outcome) || diagnosis.SumFindingCount() > 0 ||
           (request_.strict && diagnosis.FindingCount() > 0);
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

  /// A regular file of our own is decoded where the page cache holds it;
  /// standard input is read on from where it stands, as a stream, and so is
  /// a file that cannot be mapped or whose size says nothing (/proc).
  Outcome Check(const std::string& input_name, std::unique_ptr<DescriptorFile> input) {
    // A file of at most a piece is read in one call: mapping it (and its
    // page faults, and the unmapping) costs a small file more than the copy.
    // One whose size says 0 may hold more (/proc): it is read as a stream.
    if (input->size().value_or(0) > 0 && *input->size() <= kPieceSize && input_name != "-") {
      return CheckRead(input_name, *input);
    }
    if (input->size() && input_name != "-") {
      std::optional<MappedSource> mapped(std::in_place, input->fd(), *input->size());
      if (mapped->Start()) return CheckMapped(input_name, *input, mapped);
    }
    return CheckStream(input_name, std::move(input));
  }

  Outcome CheckMapped(const std::string& input_name, DescriptorFile& in,
                      std::optional<MappedSource>& mapped) {
    // A file can be read again: the swaps, the costliest of what -v looks
    // for, are counted in a second reading, only where the first shows that
    // they may mend the sum. The first reading of a large file is spread
    // over the cores; the second needs every line's values, read in turn.
    ListingDiagnosis diagnosis(request_.verbose ? ListingDiagnosis::Depth::kNotesWithoutSwaps
                                                : Depth());
    const int threads = PiecedReadingThreads();
    ListingOutcome outcome;
    if (threads > 0 && *in.size() >= kPiecedReadingFrom) {
      mapped.reset();  // one mapping at a time
      outcome = ReadPieced(in, threads, diagnosis);
    } else {
      outcome = ReadMapped(*mapped, diagnosis);
    }
    if (diagnosis.SwapsMatter()) {
      mapped.reset();  // one mapped source at a time
      mapped.emplace(in.fd(), *in.size());
      diagnosis = ListingDiagnosis(ListingDiagnosis::Depth::kWithNotes);
      progress_.Start(ShownName(input_name), in.size(), Now());
      outcome = ReadMapped(*mapped, diagnosis);
    }
    return Checked(input_name, in, outcome, diagnosis);
  }

  Outcome CheckRead(const std::string& input_name, DescriptorFile& in) {
    const size_t size = static_cast<size_t>(*in.size());
    if (!whole_read_) whole_read_ = std::make_unique_for_overwrite<uint8_t[]>(kPieceSize);
    size_t got = 0;
    while (got < size) {
      const size_t n = in.Read(whole_read_.get() + got, size - got);
      if (n == 0) break;
      got += n;
    }
    // Cut short since it was opened, as a mapping would find it.
    if (got < size) throw InputChanged();
    const std::span<const uint8_t> bytes(whole_read_.get(), size);
    // As a mapped file is read: the swaps in a second reading, where they may mend the sum.
    ListingDiagnosis diagnosis(request_.verbose ? ListingDiagnosis::Depth::kNotesWithoutSwaps
                                                : Depth());
    ListingOutcome outcome = ReadBuffered(bytes, diagnosis);
    if (diagnosis.SwapsMatter()) {
      diagnosis = ListingDiagnosis(ListingDiagnosis::Depth::kWithNotes);
      progress_.Start(ShownName(input_name), in.size(), Now());
      outcome = ReadBuffered(bytes, diagnosis);
    }
    return Checked(input_name, in, outcome, diagnosis);
  }

  ListingOutcome ReadBuffered(std::span<const uint8_t> bytes, ListingDiagnosis& diagnosis) {
    BufferedBytes source(bytes);
    ProgressFace face(progress_,
                      [&source] { return source.whole().size() - source.rest().size(); });
    return CheckListing(source, face, &diagnosis);
  }

  Outcome CheckStream(const std::string& input_name, std::unique_ptr<DescriptorFile> input) {
    DescriptorFile& in = *input;
    DetachedTextInput stream(std::move(input));
    ListingDiagnosis diagnosis(Depth());
    ProgressFace face(progress_, [&in] { return in.bytes_read(); });
    const ListingOutcome outcome = CheckListing(stream.form(), face, &diagnosis);
    return Checked(input_name, in, outcome, diagnosis);
  }

  /// The verdict line of a listing read whole, and what the reader found.
  Outcome Checked(const std::string& input_name, DescriptorFile& in, const ListingOutcome& outcome,
                  ListingDiagnosis& diagnosis) {
    if (in.ChangedSinceOpened()) throw InputChanged();
    progress_.Finish();
    const bool agrees = Agrees(outcome);
    if (!agrees || !request_.quiet) {
      ToStandardOutput(VerdictLine(input_name, VerdictText(outcome)));
    }
    SayFindings(stdout, input_name, diagnosis);
    return Fails(outcome, diagnosis) ? Outcome::Disagreed : Outcome::Done;
  }

  ListingOutcome ReadMapped(MappedSource& source, ListingDiagnosis& diagnosis) {
    ProgressFace face(progress_, [&source] { return source.done(); });
    return CheckListing(source, face, &diagnosis);
  }

  /// The file mapped whole, its pieces read ahead on `threads` kept threads.
  ListingOutcome ReadPieced(DescriptorFile& in, int threads, ListingDiagnosis& diagnosis) {
    const MappedFile file(in.fd(), *in.size());
    MappedListing whole(file);
    // Lines are compared with the line before only for the notes of -v.
    PiecedListing pieced(whole, PiecedListing::Cuts{kReadingPiece, {}}, threads, request_.verbose);
    ProgressFace face(progress_, [&pieced] { return pieced.done(); });
    return CheckListing(pieced, face, &diagnosis, &pieced);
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
    ResolvedOutput resolved = InFolder(FolderOf(path), [&] { return Resolve(folders_, path); });
    const OutputTarget& target = resolved.target;
    if (std::holds_alternative<FolderFile>(target.file)) {
      FailWithErrno(EISDIR, HostAccess::Creating);
    }
    if (std::holds_alternative<BlockDevice>(target.file)) {
      throw Refusal(path, "is a block device; not written");
    }
    if (const auto* stream = std::get_if<StreamFile>(&target.file)) {
      output.file = OpenStreamOutput(path, *stream);
      return;
    }
    if (const auto* own = std::get_if<OwnDescriptor>(&target.file)) {
      // Written through as standard output is: at its offset, with its
      // append flag, never replaced.
      output.file = std::make_unique<DescriptorFile>(own->fd, false);
      if (output.file->directory()) FailWithErrno(EISDIR, HostAccess::Creating);
      if (output.file->size() && output.file->Identity() == in.Identity()) {
        throw Refusal(path, kIsTheInput);
      }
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
    output.folder = FolderOf(target.path);
    if (!resolved.home) {
      resolved.home = InFolder(output.folder, [&] { return folders_.Of(output.folder); });
    }
    output.file = InFolder(output.folder, [&] { return temporary.Create(resolved.home, target); });
    output.made = output.file->Identity();  // the file's once it has its name
  }

  /// Gives the complete output its name.
  void Publish(TemporaryOutput& temporary, Output& output, const std::string& input_name) {
    try {
      InFolder(output.folder, [&] { temporary.Publish(request_.force); });
    } catch (const HostFailure& failure) {
      if (failure.host_error() == EEXIST) throw Refusal(output.name, kExists);
      throw;
    }
    output.place->file = output.made;
    written_.Add(*output.place, input_name);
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
  std::unique_ptr<uint8_t[]> whole_read_;  ///< a small listing read whole, for check
  OutputPlaces written_;
  OutputFolders folders_;
};

}  // namespace

int RunSession(const Request& request) {
  return Session(request).Run();
}

}  // namespace vornake::cli
