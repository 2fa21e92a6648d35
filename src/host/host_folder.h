#pragma once

// A folder held open to make an output in and give it its name, without
// walking its path again. Every failure throws a HostFailure.

#include <memory>
#include <optional>
#include <string>

#include "host/descriptor_file.h"
#include "host/output_target.h"

namespace vornake {

/// A folder held open, so that the names in it are looked up, made and
/// renamed without walking its path again, and its identity is taken once.
class HostFolder {
 public:
  /// Fails (Creating) as making a file in it would.
  explicit HostFolder(const std::string& path);
  ~HostFolder();
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  const std::string& path() const { return path_; }
  FileIdentity identity() const { return identity_; }

  /// What stands at `name` in this folder, `path` being the folder's path and
  /// the name; one look unless it is a symbolic link.
  OutputTarget Resolve(const std::string& name, const std::string& path) const;
  /// The regular file at `name` itself (a link is not followed), or none.
  std::optional<RegularFile> RegularAt(const std::string& name) const;
  /// Opens the regular file `identity` at `name` for reading its attributes;
  /// -1 when it is no longer there or cannot be read.
  int OpenRegular(const std::string& name, const FileIdentity& identity) const;
  /// A descriptor that holds what stands at `name` (a link itself), which
  /// then stays in being until it is closed; -1 when nothing is there.
  int Hold(const std::string& name) const;
  /// A new file with no name, made with the modes a new file gets, to be
  /// linked in when complete; none where the file system has no such files
  /// (then never tried again in this folder).
  std::unique_ptr<DescriptorFile> CreateUnnamed();
  /// Gives the unnamed file on `fd` the name; fails with EEXIST (code 55)
  /// when the name is taken, replacing nothing.
  void LinkIn(int fd, const std::string& name);
  /// Links it in under a new name of its own starting with `prefix`; returns the name.
  std::string LinkInTemporary(int fd, const std::string& prefix);
  /// A new, empty file under a name of its own starting with `prefix` (set
  /// in `name`), made with the modes a new file gets, never through a link.
  std::unique_ptr<DescriptorFile> CreateTemporary(const std::string& prefix, std::string& name);
  /// Renames `from` onto `to`; unless `replace`, fails with EEXIST (code 55)
  /// when `to` exists, without a moment when it could be replaced.
  void Rename(const std::string& from, const std::string& to, bool replace);
  void Remove(const std::string& name);
  /// Makes no more unnamed files here, as on a file system without them.
  void RefuseUnnamed() { unnamed_refused_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  FileIdentity identity_;
  bool unnamed_refused_ = false;
};

/// The folder part of a host path ("." for a bare name), and the name after it.
std::string FolderOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

}  // namespace vornake
