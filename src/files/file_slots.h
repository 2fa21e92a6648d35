#pragma once

#include <cstdint>
#include <memory>

#include "base/text.h"
#include "files/drives.h"
#include "io/byte_stream.h"

namespace vornake {

/// Slot opened as a text file for reading (a HexListing).
class TextInput : public ByteSource {};

/// Slot opened as a new text file for writing. Closing it writes the end
/// mark 0x1A and filler up to a multiple of 128 bytes. A new file (either
/// output form) takes its name when its slot is closed, not before.
///
/// Output goes to disk by itself, in pieces of 1 MiB at aligned offsets,
/// written behind by a kept thread once it is larger than a piece (one of at
/// most a piece goes in one write at the Close); a write failure comes out
/// of a later Write, Room or the Close. Closing puts everything written on
/// disk. Nothing is written before its time: a write of the bytes after the
/// last aligned offset would have to be made again, which a pipe cannot take.
class TextOutput : public ByteSink {};

/// Slot opened as a file of 1-byte records, read under the block rule.
class RecordInput {
 public:
  virtual ~RecordInput() = default;
  /// Takes up to `max` next bytes into `out`: the file's bytes, then zeros to
  /// the end of its last 128-byte block. 0 once the input has ended.
  virtual size_t Take(uint8_t* out, size_t max) = 0;
};

/// Slot opened as a new file of 2-byte records; stored in whole 128-byte
/// blocks, zero-filled past the last record.
class RecordOutput {
 public:
  virtual ~RecordOutput() = default;
  virtual void WriteOutputRecord(uint8_t first, uint8_t second) = 0;
  /// Writes the bytes two to a record; an odd count gets a zero second field.
  virtual void WriteRecords(const uint8_t* bytes, size_t count) = 0;
};

/// An open file in one of the four forms, with what its form still owes it.
class OpenFile;

/// What closing does when completing an output fails for a reason other
/// than a full disk (after a full disk nothing more is written, and the file
/// is closed either way): the screen's slots stay open with what is pending,
/// so that the error trap's close writes it again; the command line's files
/// are closed at once, as nobody retries.
enum class FailedCompletion { KeepOpen, Close };

/// Completes the file held (end mark and filler; last block) and closes it,
/// leaving `held` empty unless `rule` keeps it open; rethrows the first failure.
void CloseOpenFile(std::unique_ptr<OpenFile>& held, FailedCompletion rule);

/// A host file that no slot holds, in one slot form: the command line's
/// files. Close completes an output form exactly as closing its slot would
/// and closes the file whatever fails; one dropped unclosed is released as
/// it stands.
class DetachedFile {
 public:
  virtual ~DetachedFile();
  DetachedFile(const DetachedFile&) = delete;
  DetachedFile& operator=(const DetachedFile&) = delete;

  void Close();

 protected:
  DetachedFile();
  std::unique_ptr<OpenFile> open_;
};

/// A detached file in the form `Form`: TextInput, TextOutput, RecordInput or
/// RecordOutput, the only one it can be reached in.
template <class Form>
class Detached final : public DetachedFile {
 public:
  explicit Detached(std::unique_ptr<HostFile> file);
  Form& form() { return *form_; }

 private:
  Form* form_;
};
using DetachedTextInput = Detached<TextInput>;
using DetachedTextOutput = Detached<TextOutput>;
using DetachedRecordInput = Detached<RecordInput>;
using DetachedRecordOutput = Detached<RecordOutput>;
extern template class Detached<TextInput>;
extern template class Detached<TextOutput>;
extern template class Detached<RecordInput>;
extern template class Detached<RecordOutput>;

/// The two file slots: 1 for the input, 2 for the output of a conversion.
class FileSlots {
 public:
  explicit FileSlots(Drives& drives);
  /// Discards open files as DiscardAllFiles does: call CloseAllFiles first.
  ~FileSlots();
  FileSlots(const FileSlots&) = delete;
  FileSlots& operator=(const FileSlots&) = delete;

  /// Opens fail with 55 when the slot is open, or when an output name
  /// designates the file open in the other slot (nothing of it is touched);
  /// with 52 for a slot number other than 1 or 2. The returned form stays
  /// valid until the slot is closed.
  TextInput& OpenTextInput(int slot, const Text& name);
  TextOutput& CreateTextOutput(int slot, const Text& name);
  RecordInput& OpenRecordInput(int slot, const Text& name);
  RecordOutput& CreateRecordOutput(int slot, const Text& name);

  bool IsOpen(int slot) const;
  /// Completes an output slot (see the classes) and closes it. After a write
  /// failed with 61 nothing is pending, so nothing more is written and the
  /// slot is closed. When completing fails for any other reason (a drive that
  /// does not answer) the slot stays open with its pending data, so that the
  /// next Close writes it again (FailedCompletion::KeepOpen). A slot that is
  /// not open is skipped.
  void Close(int slot);
  /// Closes slot 1 and slot 2, skipping a slot that is not open.
  void CloseAllFiles();
  /// Releases both slots without completing them, for a program that a signal
  /// ends: an output never takes its name, so the file that stood there stays.
  void DiscardAllFiles();

 private:
  /// The new file for an output slot, after the checks that keep it from
  /// being the file open in the other slot.
  std::unique_ptr<HostFile> CreateChecked(int slot, const Text& name);

  Drives& drives_;
  std::unique_ptr<OpenFile> slots_[2];
};

}  // namespace vornake
