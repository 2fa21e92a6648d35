#include "files/file_slots.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "base/program_error.h"
#include "files/block_format.h"
#include "io/read_ahead.h"
#include "io/write_behind.h"

namespace vornake {

using namespace error_code;

class OpenFile {
 public:
  explicit OpenFile(std::unique_ptr<HostFile> file)
      : file_(std::move(file)), identity_(file_->Identity()) {}
  virtual ~OpenFile() = default;
  /// Writes what the form still owes the file before it is closed.
  virtual void Complete() {}
  /// Ends the work of its own thread, reporting nothing: the file is closed next.
  virtual void StopBackground() {}
  HostFile& file() { return *file_; }
  const FileIdentity& identity() const { return identity_; }

 private:
  std::unique_ptr<HostFile> file_;
  FileIdentity identity_;
};

namespace {

static_assert(kPieceSize % kBlockSize == 0 && WriteBehind::kTailRoom >= kBlockSize);

uint64_t RoundUpToBlock(uint64_t n) {
  return (n + kBlockSize - 1) / kBlockSize * kBlockSize;
}

/// The bytes of a buffer up to its last aligned offset.
size_t AlignedPart(size_t n) {
  return n / WriteBehind::kAlignment * WriteBehind::kAlignment;
}

class TextInputFile final : public OpenFile, public TextInput {
 public:
  explicit TextInputFile(std::unique_ptr<HostFile> file)
      : OpenFile(std::move(file)), buffer_(this->file()) {}
  std::span<const uint8_t> Peek() override { return buffer_.Peek(); }
  void Consume(size_t n) override { buffer_.Consume(n); }
  void StopBackground() override { buffer_.Stop(); }

 private:
  ReadAhead buffer_;
};

class TextOutputFile final : public OpenFile, public TextOutput {
 public:
  explicit TextOutputFile(std::unique_ptr<HostFile> file)
      : OpenFile(std::move(file)), buffer_(this->file()) {}

  void Write(std::span<const uint8_t> bytes) override {
    buffer_.CheckUsable();
    while (!bytes.empty()) {
      if (buffer_.room() == 0) buffer_.Ship();
      const size_t n = std::min(bytes.size(), buffer_.room());
      buffer_.Append(bytes.data(), n);
      bytes = bytes.subspan(n);
    }
  }

  /// The buffer goes to disk at the same bytes as with Write: only when full.
  std::span<uint8_t> Room(size_t size) override {
    buffer_.CheckUsable();
    if (buffer_.room() == 0) buffer_.Ship();
    return {buffer_.end(), std::min(size, buffer_.room())};
  }
  void Commit(size_t n) override { buffer_.Grow(n); }

  /// The end mark, then filler 0x1A up to a whole block, with what is pending.
  void Complete() override {
    if (buffer_.disk_full()) return;
    // Once only: a completion that failed is retried with the same bytes.
    if (!end_marked_) {
      const uint64_t length = buffer_.offset() + buffer_.size() + 1;
      buffer_.AppendFill(1 + (RoundUpToBlock(length) - length), kEndMark);
      end_marked_ = true;
    }
    buffer_.WriteOut();
    buffer_.Settle(buffer_.size());
  }
  void StopBackground() override { buffer_.Stop(); }

 private:
  WriteBehind buffer_;
  bool end_marked_ = false;
};

class RecordInputFile final : public OpenFile, public RecordInput {
 public:
  explicit RecordInputFile(std::unique_ptr<HostFile> file)
      : OpenFile(std::move(file)), buffer_(this->file()) {}

  size_t Take(uint8_t* out, size_t max) override {
    size_t taken = 0;
    while (taken < max) {
      std::span<const uint8_t> bytes = buffer_.Peek();
      if (bytes.empty()) {
        // Past the file's end, the rest of its last block reads as zeros.
        size_t zeros = std::min<uint64_t>(max - taken, RoundUpToBlock(count_) - count_);
        if (zeros == 0) break;
        std::fill_n(out + taken, zeros, uint8_t{0});
        taken += zeros;
        count_ += zeros;
        continue;
      }
      size_t n = std::min(bytes.size(), max - taken);
      std::copy_n(bytes.data(), n, out + taken);
      buffer_.Consume(n);
      taken += n;
      count_ += n;
    }
    return taken;
  }
  void StopBackground() override { buffer_.Stop(); }

 private:
  ReadAhead buffer_;
  uint64_t count_ = 0;  ///< bytes taken so far, zeros included
};

/// After a flush the records are kept from the last aligned offset before
/// the next one, so that a flush can write the last block whole, zero-filled,
/// and the next write can write that block again with more records in it.
class RecordOutputFile final : public OpenFile, public RecordOutput {
 public:
  explicit RecordOutputFile(std::unique_ptr<HostFile> file)
      : OpenFile(std::move(file)), buffer_(this->file()) {}

  void WriteOutputRecord(uint8_t first, uint8_t second) override {
    const uint8_t record[2] = {first, second};
    Append(record, 2);
  }

  void WriteRecords(const uint8_t* bytes, size_t count) override {
    Append(bytes, count - count % 2);
    if (count % 2 == 1) WriteOutputRecord(bytes[count - 1], 0);
  }

  /// Every record on disk, its last block zero-filled.
  void Complete() override {
    if (buffer_.disk_full()) return;
    buffer_.Drain();
    if (!buffer_.fresh()) return;
    buffer_.WriteOut(RoundUpToBlock(buffer_.size()) - buffer_.size());
    buffer_.Settle(AlignedPart(buffer_.size()));
  }
  void StopBackground() override { buffer_.Stop(); }

 private:
  void Append(const uint8_t* bytes, size_t count) {
    buffer_.CheckUsable();
    while (count > 0) {
      // A full buffer holds whole blocks only: nothing of them needs writing again.
      if (buffer_.room() == 0) buffer_.Ship();
      const size_t n = std::min(count, buffer_.room());
      buffer_.Append(bytes, n);
      bytes += n;
      count -= n;
    }
  }

  WriteBehind buffer_;
};

size_t SlotIndex(int slot) {
  if (slot != 1 && slot != 2) throw ProgramError(kBadFileNumber);
  return static_cast<size_t>(slot - 1);
}

/// The form's file type of each slot form.
template <class Form>
struct FileOf;
template <>
struct FileOf<TextInput> {
  using type = TextInputFile;
};
template <>
struct FileOf<TextOutput> {
  using type = TextOutputFile;
};
template <>
struct FileOf<RecordInput> {
  using type = RecordInputFile;
};
template <>
struct FileOf<RecordOutput> {
  using type = RecordOutputFile;
};

/// Puts a new file of the form's type in `held` and returns its form.
template <class Form>
Form& Hold(std::unique_ptr<OpenFile>& held, std::unique_ptr<HostFile> file) {
  auto open = std::make_unique<typename FileOf<Form>::type>(std::move(file));
  Form& form = *open;
  held = std::move(open);
  return form;
}

}  // namespace

void CloseOpenFile(std::unique_ptr<OpenFile>& held, FailedCompletion rule) {
  if (!held) return;
  std::exception_ptr failure;
  try {
    held->Complete();
  } catch (const ProgramError& e) {
    // A full disk has no room for what is pending: closed with nothing more.
    if (e.code() != kDiskFull && rule == FailedCompletion::KeepOpen) throw;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  std::unique_ptr<OpenFile> taken = std::move(held);
  taken->StopBackground();
  try {
    taken->file().Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

FileSlots::FileSlots(Drives& drives) : drives_(drives) {}

FileSlots::~FileSlots() {
  DiscardAllFiles();
}

TextInput& FileSlots::OpenTextInput(int slot, const Text& name) {
  auto& held = slots_[SlotIndex(slot)];
  if (held) throw ProgramError(kFileAlreadyOpen);
  return Hold<TextInput>(held, drives_.fs().OpenForReading(drives_.ResolveFile(name)));
}

RecordInput& FileSlots::OpenRecordInput(int slot, const Text& name) {
  auto& held = slots_[SlotIndex(slot)];
  if (held) throw ProgramError(kFileAlreadyOpen);
  return Hold<RecordInput>(held, drives_.fs().OpenForReading(drives_.ResolveFile(name)));
}

std::unique_ptr<HostFile> FileSlots::CreateChecked(int slot, const Text& name) {
  size_t index = SlotIndex(slot);
  if (slots_[index]) throw ProgramError(kFileAlreadyOpen);
  std::string path = drives_.ResolveNewFile(name);
  // The output must not be the file open in the other slot.
  if (std::optional<FileIdentity> id = drives_.fs().Identify(path)) {
    const auto& other = slots_[1 - index];
    if (other && other->identity() == *id) throw ProgramError(kFileAlreadyOpen);
  }
  return drives_.fs().Create(path);
}

TextOutput& FileSlots::CreateTextOutput(int slot, const Text& name) {
  std::unique_ptr<HostFile> file = CreateChecked(slot, name);
  return Hold<TextOutput>(slots_[SlotIndex(slot)], std::move(file));
}

RecordOutput& FileSlots::CreateRecordOutput(int slot, const Text& name) {
  std::unique_ptr<HostFile> file = CreateChecked(slot, name);
  return Hold<RecordOutput>(slots_[SlotIndex(slot)], std::move(file));
}

bool FileSlots::IsOpen(int slot) const {
  return (slot == 1 || slot == 2) && slots_[slot - 1] != nullptr;
}

void FileSlots::Close(int slot) {
  CloseOpenFile(slots_[SlotIndex(slot)], FailedCompletion::KeepOpen);
}

void FileSlots::CloseAllFiles() {
  std::exception_ptr failure;
  for (int slot : {1, 2}) {
    try {
      Close(slot);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void FileSlots::DiscardAllFiles() {
  for (std::unique_ptr<OpenFile>& held : slots_) {
    if (!held) continue;
    std::unique_ptr<OpenFile> taken = std::move(held);
    taken->StopBackground();
  }
}

DetachedFile::DetachedFile() = default;
DetachedFile::~DetachedFile() = default;

void DetachedFile::Close() {
  CloseOpenFile(open_, FailedCompletion::Close);
}

template <class Form>
Detached<Form>::Detached(std::unique_ptr<HostFile> file)
    : form_(&Hold<Form>(open_, std::move(file))) {}

template class Detached<TextInput>;
template class Detached<TextOutput>;
template class Detached<RecordInput>;
template class Detached<RecordOutput>;

}  // namespace vornake
