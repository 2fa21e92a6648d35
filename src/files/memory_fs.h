#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_fs.h"

namespace vornake {

/// A host file system in memory, for tests: folders, files with identities
/// (a hard link is a second name of one file), symbolic links, special
/// entries, and injected faults. Case-sensitive like Linux; directory order is
/// the order of creation. Paths are "NAME", "A/NAME" or "./NAME"; "." (or "")
/// is the top folder, which always exists. Open files must not outlive it.
/// A created file takes its name when closed, as on the host: until then a
/// file of that name stays as it was, and one dropped unclosed is discarded.
///
/// Faults, each off until set, apply to every call after they are set:
///  - SetFreeSpace(n): files may grow by n more bytes in all; a write that
///    does not fit writes what fits, then fails with 61 (disk full).
///  - SetDirectoryFull(true): Create of a name that does not exist yet fails
///    with 67; replacing an existing file still works.
///  - SetWriteProtected(true): Create and every write fail with 70.
///  - SetNotReady(folder, true): every access to the folder or anything in it
///    (opening, reading, writing, closing a written file, listing, looking
///    up) fails with 71, also through files that were opened before.
///    SetNotReady(folder, false) makes it answer again. "." means every path.
///  - SetNotReadyAfterWriting(folder, n): the folder's drive stops answering
///    once n more bytes have been written to files in it: the write that
///    passes n writes what fits, then fails with 71, and the folder stays not
///    ready until SetNotReady(folder, false).
///  - SetReadErrorAfter(n) / SetWriteErrorAfter(n): after n more bytes read
///    (written) in all, reads (writes) fail with 72; what fits is transferred
///    first. std::nullopt switches the fault off.
///
/// Every call may come from any thread (an output is written behind the job
/// by a thread of its own); each call is done whole under one lock.
class MemoryFileSystem : public HostFileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  // Setting up (no faults apply).
  /// Creates the folder and any missing folders above it.
  void AddFolder(const std::string& path);
  /// Creates the file, or replaces the bytes of an existing one (same identity).
  void AddFile(const std::string& path, std::string_view bytes = {});
  /// A second name for the existing file `existing`.
  void AddHardLink(const std::string& existing, const std::string& path);
  /// A symbolic link; `target` is a path of this file system (not relative to
  /// the link's folder) and need not exist.
  void AddSymlink(const std::string& path, const std::string& target);
  /// A special entry (device, pipe, socket): listed as Other, never opened.
  void AddOther(const std::string& path);

  // Looking (no faults apply).
  bool Exists(const std::string& path) const;
  /// The bytes of a file (links followed); none when there is no such file.
  std::optional<std::string> Contents(const std::string& path) const;
  /// The bytes of the newest file created for `path`, taken its name or not:
  /// what a job has written so far, while the name keeps the file before it.
  std::optional<std::string> Written(const std::string& path) const;
  /// The names in a folder in directory order.
  std::vector<std::string> Names(const std::string& folder) const;
  /// Calls of HostFile::Read and HostFile::WriteAt so far.
  uint64_t ReadCalls() const;
  uint64_t WriteCalls() const;
  /// One HostFile::WriteAt call: the file's path as opened, where and how much.
  struct WriteCall {
    std::string path;
    uint64_t offset = 0;
    size_t size = 0;
    bool operator==(const WriteCall&) const = default;
  };
  /// Every WriteAt call so far, in order.
  std::vector<WriteCall> WriteLog() const;

  // Faults.
  void SetFreeSpace(std::optional<uint64_t> bytes);
  void SetDirectoryFull(bool full);
  void SetWriteProtected(bool is_protected);
  void SetNotReady(const std::string& folder, bool not_ready);
  void SetNotReadyAfterWriting(const std::string& folder, uint64_t bytes);
  void SetReadErrorAfter(std::optional<uint64_t> bytes);
  void SetWriteErrorAfter(std::optional<uint64_t> bytes);

  std::unique_ptr<HostFile> OpenForReading(const std::string& path) override;
  std::unique_ptr<HostFile> Create(const std::string& path) override;
  std::optional<FileIdentity> Identify(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  std::vector<DirectoryEntry> List(const std::string& directory) override;

 private:
  friend class MemoryFile;
  struct Node;
  struct FileData;
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  /// Follows symbolic links (a few levels); null when nothing is there.
  Node* Follow(const std::string& path);
  const Node* Follow(const std::string& path) const;
  Node& Add(const std::string& path, Node node);
  /// Gives a new file its name, replacing a file there.
  void Publish(const std::string& where, std::shared_ptr<FileData> data);
  /// Throws 71 when the path lies on a drive that is not ready.
  void CheckReady(const std::string& path) const;
  /// The bytes of a write that the faults let through, and the code to throw
  /// when that is fewer than asked; counts the faults down.
  size_t AllowWrite(const std::string& path, uint64_t offset, size_t size, uint64_t file_size,
                    int16_t& code);
  size_t AllowRead(size_t size, int16_t& code);

  std::vector<std::unique_ptr<Node>> nodes_;  ///< in order of creation
  /// The newest file created for each name (see Written).
  std::vector<std::pair<std::string, std::shared_ptr<FileData>>> created_;
  uint64_t next_inode_ = 1;
  std::optional<uint64_t> free_space_;
  bool directory_full_ = false;
  bool write_protected_ = false;
  std::vector<std::string> not_ready_;
  std::vector<std::pair<std::string, uint64_t>> not_ready_after_;
  std::optional<uint64_t> read_error_after_;
  std::optional<uint64_t> write_error_after_;
  uint64_t read_calls_ = 0;
  uint64_t write_calls_ = 0;
  std::vector<WriteCall> write_log_;
  mutable std::recursive_mutex mutex_;
};

}  // namespace vornake
