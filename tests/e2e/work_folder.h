#pragma once

// What the end-to-end tests look at and set up in a test's own folder: the
// names in it, and small tmpfs drives mounted in it.

#include <string>
#include <vector>

namespace vornake::e2e {

/// The names in `folder`, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

/// A new private folder under the temporary folder (TMPDIR), named from
/// `stem`; empty where it cannot be made.
std::string TemporaryFolder(const std::string& stem);
/// The bytes of `path`, or none where it cannot be read.
std::string ReadBytes(const std::string& path);
/// `path` made anew holding `bytes`.
void WriteBytes(const std::string& path, const std::string& bytes);

/// Small tmpfs mounts of one test (root only), undone when it ends. Where it
/// may, the test process gets mounts of its own, which go with it even if it dies.
class TmpfsMounts {
 public:
  TmpfsMounts() = default;
  ~TmpfsMounts() { UnmountAll(); }
  TmpfsMounts(const TmpfsMounts&) = delete;
  TmpfsMounts& operator=(const TmpfsMounts&) = delete;

  /// Mounts a tmpfs with `options` ("size=64k") at `path`, made if missing;
  /// the test is skipped, with the reason, where mounting is not allowed.
  void Mount(const std::string& path, const std::string& options);
  /// Unmounts `path` now; the test fails while something holds a file on it open.
  void Unmount(const std::string& path);
  void UnmountAll();
  bool empty() const { return mounts_.empty(); }

 private:
  std::vector<std::string> mounts_;
};

}  // namespace vornake::e2e
