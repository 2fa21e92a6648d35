/*
 * Keeps a tree of files, folders, links and special files in memory and can be told to fail as a
 * drive would: full, write-protected, not ready, or faulty after a number of bytes. Nodes lie in
 * one flat list and are found by their normalized full path. A file's bytes are held apart from
 * its node, so that several names and open files can share them. Create hands out new bytes that
 * take their name only when the file is closed. One mutex guards all of this, the transfers of
 * open files included.
 */
#include "files/memory_fs.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/program_error.h"

namespace vornake {

using namespace error_code;

// The inode is kept with the bytes, so names that share the bytes also share an identity.
struct MemoryFileSystem::FileData {
  std::vector<uint8_t> bytes;
  uint64_t inode = 0;
};

struct MemoryFileSystem::Node {
  enum Kind { File, Folder, Link, Special } kind = File;
  std::string path;                ///< normalized
  std::shared_ptr<FileData> data;  ///< File
  std::string target;              ///< Link
  uint64_t inode = 0;              ///< Folder, Special
};

namespace {

constexpr uint64_t kDevice = 1;

// Brings a path to the one spelling that nodes are stored under: "./a/b/" becomes "a/b", while
// ".", "./" and "/" become the empty string, which stands for the root. Inner "." and ".." parts
// are left as they are.
std::string Normalize(std::string path) {
  while (path.starts_with("./")) path.erase(0, 2);
  if (path == ".") path.clear();
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// True when `path` is `folder` or lies inside it ("" is every path).
bool Within(const std::string& path, const std::string& folder) {
  if (folder.empty() || path == folder) return true;
  // The character after the folder's name must be a slash, or "ab/c" would count as inside "a".
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

// An open file. It shares the bytes with the file system and not the node, so a reader keeps the
// old contents when a new file is published under the same name. It holds a reference to the file
// system, which therefore has to outlive it.
class MemoryFile : public HostFile {
 public:
  /// `publish_at`: for a new file, the name it takes when closed.
  MemoryFile(MemoryFileSystem& fs, std::string path,
             std::shared_ptr<MemoryFileSystem::FileData> data, bool writable,
             std::string publish_at = {})
      : fs_(fs),
        path_(std::move(path)),
        data_(std::move(data)),
        writable_(writable),
        publish_at_(std::move(publish_at)) {
    // The size is fixed at opening, and only for reading; a file being written reports none.
    if (!writable_) size_ = data_->bytes.size();
  }

  size_t Read(uint8_t* buffer, size_t size) override {
    std::lock_guard lock(fs_.mutex_);
    // Counted before the checks, so reads that fail and reads at the end count as calls too.
    ++fs_.read_calls_;
    fs_.CheckReady(path_);
    const std::vector<uint8_t>& bytes = data_->bytes;
    size_t available = position_ < bytes.size() ? bytes.size() - position_ : 0;
    size_t wanted = std::min(size, available);
    // The end of the file is settled before AllowRead, whose 0 means a failure; reading at the end
    // therefore gives 0 even when a read fault is due.
    if (wanted == 0) return 0;
    int16_t code = 0;
    size_t allowed = fs_.AllowRead(wanted, code);
    if (allowed == 0) throw ProgramError(code);
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(position_), allowed, buffer);
    position_ += allowed;
    return allowed;
  }

  void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    std::lock_guard lock(fs_.mutex_);
    ++fs_.write_calls_;
    // Logged with the size asked for, even when the write is then refused or cut short.
    fs_.write_log_.push_back({path_, offset, size});
    fs_.CheckReady(path_);
    if (!writable_) throw ProgramError(kBadFileNumber);
    if (fs_.write_protected_) throw ProgramError(kDiskWriteProtect);
    std::vector<uint8_t>& bytes = data_->bytes;
    int16_t code = 0;
    size_t allowed = fs_.AllowWrite(path_, offset, size, bytes.size(), code);
    if (allowed > 0) {
      // A write past the end fills the gap with zeros.
      if (bytes.size() < offset + allowed) bytes.resize(offset + allowed, 0);
      std::copy_n(data, allowed, bytes.begin() + static_cast<ptrdiff_t>(offset));
    }
    // The bytes that were allowed stay written: with 100 asked and 60 allowed, the file has the 60
    // and the call still throws.
    if (allowed < size) throw ProgramError(code);
  }

  FileIdentity Identity() const override { return {kDevice, data_->inode}; }

  std::optional<uint64_t> KnownSize() const override { return size_; }

  // Set closed first, so that a second call does nothing, even after the first one threw. A
  // written file dropped without Close never takes its name.
  void Close() override {
    std::lock_guard lock(fs_.mutex_);
    if (closed_) return;
    closed_ = true;
    if (!writable_) return;
    // What was written takes the name even when the drive fails the close,
    // as it would stand there had it been written in place.
    fs_.Publish(publish_at_, data_);
    fs_.CheckReady(path_);
  }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  std::shared_ptr<MemoryFileSystem::FileData> data_;
  bool writable_;
  std::string publish_at_;
  bool closed_ = false;
  size_t position_ = 0;
  std::optional<uint64_t> size_;
};

MemoryFileSystem::MemoryFileSystem() = default;
MemoryFileSystem::~MemoryFileSystem() = default;

MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& path) {
  // The cast only takes back the const added here for sharing the search; the nodes themselves are
  // not const.
  return const_cast<Node*>(std::as_const(*this).Find(path));
}

const MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& path) const {
  std::string p = Normalize(path);
  for (const auto& node : nodes_) {
    if (node->path == p) return node.get();
  }
  return nullptr;
}

MemoryFileSystem::Node* MemoryFileSystem::Follow(const std::string& path) {
  return const_cast<Node*>(std::as_const(*this).Follow(path));
}

// Follows up to eight links, so a loop ends as nothing found. Only a link that is the whole path
// is followed, not one among its folders, and a target is a full path in this file system, not
// relative to the link's folder.
const MemoryFileSystem::Node* MemoryFileSystem::Follow(const std::string& path) const {
  const Node* node = Find(path);
  for (int depth = 0; node != nullptr && node->kind == Node::Link; ++depth) {
    if (depth == 8) return nullptr;
    node = Find(node->target);
  }
  return node;
}

// Adds a node under a free name, first making the folders above it: "a/b/c" makes "a", then "a/b".
// Callers hold mutex_ and AddFolder locks it again, so the mutex has to be recursive.
MemoryFileSystem::Node& MemoryFileSystem::Add(const std::string& path, Node node) {
  node.path = Normalize(path);
  if (node.path.empty() || Find(node.path) != nullptr) {
    throw std::logic_error("MemoryFileSystem: already there: " + path);
  }
  std::string parent = ParentOf(node.path);
  if (!parent.empty()) AddFolder(parent);
  nodes_.push_back(std::make_unique<Node>(std::move(node)));
  // The reference stays good as the list grows, since each node is allocated on its own.
  return *nodes_.back();
}

void MemoryFileSystem::AddFolder(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::string p = Normalize(path);
  if (p.empty()) return;
  if (const Node* node = Find(p)) {
    if (node->kind != Node::Folder) throw std::logic_error("MemoryFileSystem: not a folder: " + p);
    return;
  }
  Node node;
  node.kind = Node::Folder;
  node.inode = next_inode_++;
  Add(p, std::move(node));
}

void MemoryFileSystem::AddFile(const std::string& path, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // An existing file is rewritten in place, so its other hard links and its open readers see the
  // new bytes, unlike with a file made by Create.
  Node* node = Follow(path);
  if (node == nullptr) {
    Node fresh;
    fresh.kind = Node::File;
    fresh.data = std::make_shared<FileData>();
    fresh.data->inode = next_inode_++;
    node = &Add(path, std::move(fresh));
  }
  if (node->kind != Node::File) throw std::logic_error("MemoryFileSystem: not a file: " + path);
  node->data->bytes.assign(bytes.begin(), bytes.end());
}

void MemoryFileSystem::AddHardLink(const std::string& existing, const std::string& path) {
  std::lock_guard lock(mutex_);
  const Node* file = Follow(existing);
  if (file == nullptr || file->kind != Node::File) {
    throw std::logic_error("MemoryFileSystem: no file to link: " + existing);
  }
  Node link;
  link.kind = Node::File;
  // Shares the bytes and the inode. A later Create and Close on one of the names gives only that
  // name new bytes.
  link.data = file->data;
  Add(path, std::move(link));
}

void MemoryFileSystem::AddSymlink(const std::string& path, const std::string& target) {
  std::lock_guard lock(mutex_);
  Node link;
  link.kind = Node::Link;
  link.target = Normalize(target);
  Add(path, std::move(link));
}

void MemoryFileSystem::AddOther(const std::string& path) {
  std::lock_guard lock(mutex_);
  Node special;
  special.kind = Node::Special;
  special.inode = next_inode_++;
  Add(path, std::move(special));
}

bool MemoryFileSystem::Exists(const std::string& path) const {
  std::lock_guard lock(mutex_);
  // Links are not followed, so a dangling link exists; the root always does.
  return Normalize(path).empty() || Find(path) != nullptr;
}

std::optional<std::string> MemoryFileSystem::Contents(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const Node* node = Follow(path);
  if (node == nullptr || node->kind != Node::File) return std::nullopt;
  return std::string(node->data->bytes.begin(), node->data->bytes.end());
}

// Gives the bytes last written through Create, also while the file is still open or was never
// closed. Contents, by contrast, shows what stands under the name now.
std::optional<std::string> MemoryFileSystem::Written(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const Node* node = Follow(path);
  const std::string where = node != nullptr ? node->path : Normalize(path);
  for (const auto& [name, data] : created_) {
    if (name == where) return std::string(data->bytes.begin(), data->bytes.end());
  }
  return std::nullopt;
}

std::vector<std::string> MemoryFileSystem::Names(const std::string& folder) const {
  std::lock_guard lock(mutex_);
  std::string f = Normalize(folder);
  std::vector<std::string> names;
  for (const auto& node : nodes_) {
    if (ParentOf(node->path) == f) names.push_back(LeafOf(node->path));
  }
  return names;
}

uint64_t MemoryFileSystem::ReadCalls() const {
  std::lock_guard lock(mutex_);
  return read_calls_;
}

uint64_t MemoryFileSystem::WriteCalls() const {
  std::lock_guard lock(mutex_);
  return write_calls_;
}

std::vector<MemoryFileSystem::WriteCall> MemoryFileSystem::WriteLog() const {
  std::lock_guard lock(mutex_);
  return write_log_;
}

void MemoryFileSystem::SetFreeSpace(std::optional<uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  free_space_ = bytes;
}

void MemoryFileSystem::SetDirectoryFull(bool full) {
  std::lock_guard lock(mutex_);
  directory_full_ = full;
}

void MemoryFileSystem::SetWriteProtected(bool is_protected) {
  std::lock_guard lock(mutex_);
  write_protected_ = is_protected;
}

void MemoryFileSystem::SetReadErrorAfter(std::optional<uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  read_error_after_ = bytes;
}

void MemoryFileSystem::SetWriteErrorAfter(std::optional<uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  write_error_after_ = bytes;
}

void MemoryFileSystem::SetNotReady(const std::string& folder, bool not_ready) {
  std::lock_guard lock(mutex_);
  std::string f = Normalize(folder);
  // Either setting drops a countdown from SetNotReadyAfterWriting, so true takes effect at once
  // and false makes the folder ready for good.
  std::erase(not_ready_, f);
  std::erase_if(not_ready_after_, [&](const auto& entry) { return entry.first == f; });
  if (not_ready) not_ready_.push_back(f);
}

void MemoryFileSystem::SetNotReadyAfterWriting(const std::string& folder, uint64_t bytes) {
  std::lock_guard lock(mutex_);
  std::string f = Normalize(folder);
  std::erase_if(not_ready_after_, [&](const auto& entry) { return entry.first == f; });
  not_ready_after_.emplace_back(f, bytes);
}

void MemoryFileSystem::CheckReady(const std::string& path) const {
  std::string p = Normalize(path);
  for (const std::string& folder : not_ready_) {
    if (Within(p, folder)) throw ProgramError(kDiskNotReady);
  }
}

// Says how many of `size` bytes may be written and charges them to the limits that are set. `code`
// is set only when a limit cuts the write short, so the caller must look at it only then.
size_t MemoryFileSystem::AllowWrite(const std::string& path, uint64_t offset, size_t size,
                                    uint64_t file_size, int16_t& code) {
  size_t allowed = size;
  auto limit = [&](uint64_t most, int16_t why) {
    // Only a strictly lower limit takes over, so on a tie the code of the earlier one stands: not
    // ready, then media error, then disk full.
    if (most < allowed) {
      allowed = static_cast<size_t>(most);
      code = why;
    }
  };
  std::string p = Normalize(path);
  for (const auto& [folder, left] : not_ready_after_) {
    if (Within(p, folder)) limit(left, kDiskNotReady);
  }
  if (write_error_after_) limit(*write_error_after_, kDiskMediaError);
  if (free_space_) {
    // Only growth takes space: rewriting bytes the file already has is free.
    uint64_t room = file_size + *free_space_;
    // With a file of 100 bytes, 20 free and a write of 100 at offset 50, the room ends at 120: 70
    // bytes are allowed, and only the 20 past the old end are charged.
    limit(room > offset ? room - offset : 0, kDiskFull);
  }
  uint64_t end = offset + allowed;
  if (free_space_ && end > file_size) *free_space_ -= end - file_size;
  if (write_error_after_) *write_error_after_ -= allowed;
  for (auto it = not_ready_after_.begin(); it != not_ready_after_.end();) {
    if (Within(p, it->first)) {
      // Cannot go below zero, as `allowed` was held to this count above.
      it->second -= allowed;
      // A write that just uses up the count succeeds, and the next one fails. From then on the
      // folder is not ready for other calls either, until SetNotReady clears it.
      if (allowed < size && code == kDiskNotReady) {
        not_ready_.push_back(it->first);
        it = not_ready_after_.erase(it);
        continue;
      }
    }
    ++it;
  }
  return allowed;
}

// A read that crosses the fault is cut short at it, and only the next one gets 0 and fails.
// Without a fault set, the whole size is allowed.
size_t MemoryFileSystem::AllowRead(size_t size, int16_t& code) {
  code = kDiskMediaError;
  if (!read_error_after_) return size;
  size_t allowed = static_cast<size_t>(std::min<uint64_t>(size, *read_error_after_));
  *read_error_after_ -= allowed;
  return allowed;
}

std::unique_ptr<HostFile> MemoryFileSystem::OpenForReading(const std::string& path) {
  std::lock_guard lock(mutex_);
  CheckReady(path);
  Node* node = Follow(path);
  if (node == nullptr || node->kind != Node::File) throw ProgramError(kFileNotFound);
  return std::make_unique<MemoryFile>(*this, Normalize(path), node->data, false);
}

std::unique_ptr<HostFile> MemoryFileSystem::Create(const std::string& path) {
  std::lock_guard lock(mutex_);
  CheckReady(path);
  if (write_protected_) throw ProgramError(kDiskWriteProtect);
  std::string p = Normalize(path);
  // `where` is the path the file will take, with links resolved; the file itself keeps `p`, so its
  // readiness checks and its log entries go by the name it was opened with.
  std::string where = p;
  if (const Node* node = Follow(p); node == nullptr) {
    // A dangling link creates its target, as on the host.
    if (const Node* link = Find(p); link != nullptr && link->kind == Node::Link) {
      where = link->target;
    }
    std::string parent = ParentOf(where);
    const Node* folder = parent.empty() ? nullptr : Follow(parent);
    // Unlike Add, this makes no folders: the parent must already be there, though it may be a link
    // to a folder.
    if (where.empty() || (!parent.empty() && (folder == nullptr || folder->kind != Node::Folder))) {
      throw ProgramError(kFileNotFound);
    }
    // A full directory refuses only new names; a file already there can still be replaced.
    if (directory_full_) throw ProgramError(kTooManyFiles);
  } else if (node->kind != Node::File) {
    throw ProgramError(kBadFileNumber);
  } else {
    where = node->path;
  }
  // A file of its own, which takes the name when closed.
  auto data = std::make_shared<FileData>();
  data->inode = next_inode_++;
  // One entry is kept for each name, the latest, so Written never finds an earlier attempt.
  std::erase_if(created_, [&](const auto& made) { return made.first == where; });
  created_.emplace_back(where, data);
  return std::make_unique<MemoryFile>(*this, p, std::move(data), true, where);
}

// Swaps the bytes of an existing file for the new ones, or adds the name when it is free. The
// caller holds mutex_.
void MemoryFileSystem::Publish(const std::string& where, std::shared_ptr<FileData> data) {
  if (Node* node = Find(where); node != nullptr && node->kind == Node::File) {
    node->data = std::move(data);
    return;
  }
  Node fresh;
  fresh.kind = Node::File;
  fresh.data = std::move(data);
  Add(where, std::move(fresh));
}

std::optional<FileIdentity> MemoryFileSystem::Identify(const std::string& path) {
  std::lock_guard lock(mutex_);
  CheckReady(path);
  const Node* node = Follow(path);
  if (Normalize(path).empty()) return FileIdentity{kDevice, 0};
  if (node == nullptr) return std::nullopt;
  return FileIdentity{kDevice, node->kind == Node::File ? node->data->inode : node->inode};
}

bool MemoryFileSystem::IsDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  CheckReady(path);
  if (Normalize(path).empty()) return true;
  const Node* node = Follow(path);
  return node != nullptr && node->kind == Node::Folder;
}

std::vector<DirectoryEntry> MemoryFileSystem::List(const std::string& directory) {
  std::lock_guard lock(mutex_);
  CheckReady(directory);
  std::string f = Normalize(directory);
  if (!f.empty()) {
    const Node* folder = Follow(f);
    if (folder == nullptr || folder->kind != Node::Folder) throw ProgramError(kFileNotFound);
    // Nodes inside are stored under the real folder's path, so a link to a folder has to be
    // replaced by that path before parents are compared.
    f = folder->path;
  }
  std::vector<DirectoryEntry> entries;
  for (const auto& node : nodes_) {
    if (ParentOf(node->path) != f) continue;
    // An entry keeps the link's own name but takes the kind of what it leads to; a dangling link
    // is listed as Other, like a special file.
    const Node* target = node->kind == Node::Link ? Follow(node->path) : node.get();
    EntryKind kind = EntryKind::Other;
    if (target != nullptr && target->kind == Node::File) kind = EntryKind::RegularFile;
    if (target != nullptr && target->kind == Node::Folder) kind = EntryKind::Directory;
    entries.push_back({LeafOf(node->path), kind});
  }
  return entries;
}

}  // namespace vornake
