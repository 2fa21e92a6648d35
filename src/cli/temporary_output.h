#pragma once

// An output made beside its name and given the name only when complete, so
// that no half-written file ever stands under the name, and a file of that
// name stays as it was until then. Where the file system has them, the file
// has no name at all until then, and nothing is left of it however the
// program ends; otherwise it is a temporary file that a signal ending the
// program removes first (see ending_signals.h).

#include <memory>
#include <string>

#include "files/host_paths.h"

namespace vornake::cli {

/// At most one at a time: the signal handlers know one file.
class TemporaryOutput {
 public:
  TemporaryOutput() = default;
  /// Removes a file that was not committed.
  ~TemporaryOutput() { Discard(); }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  /// A new, empty file in `folder` for the output that `target` found there:
  /// an unnamed file, or one under a short name of its own (.vornake-XXXXXX),
  /// so that any name that fits its folder can be written. A file that stands
  /// at the name lends it its owner, group and permissions, so that replacing
  /// it changes none of them.
  std::unique_ptr<DescriptorFile> Create(std::shared_ptr<HostFolder> folder,
                                         const OutputTarget& target);
  /// Gives the complete (and closed) file its name; unless `replace`, fails
  /// with EEXIST when a file of that name has come meanwhile.
  void Commit(bool replace);
  /// Removes the file, if one was made and not committed.
  void Discard();

 private:
  std::shared_ptr<HostFolder> folder_;
  std::string path_;       ///< the output's path
  std::string name_;       ///< and its name in the folder
  bool existed_ = false;   ///< a file stood at the name when it was made
  std::string temporary_;  ///< the temporary file's name, when it has one
  int unnamed_ = -1;       ///< an unnamed file, held open to be linked in
};

}  // namespace vornake::cli
