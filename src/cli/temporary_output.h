#pragma once

// An output written beside its name and renamed onto it only when complete,
// so that no half-written file ever stands under the name, and a file of that
// name stays as it was until then. A signal that ends the program removes the
// temporary file first (see ending_signals.h).

#include <memory>
#include <string>

#include "files/host_paths.h"

namespace vornake::cli {

/// At most one at a time: the signal handlers know one file.
class TemporaryOutput {
 public:
  TemporaryOutput() = default;
  /// Removes a temporary file that was not committed.
  ~TemporaryOutput() { Discard(); }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  /// A new, empty temporary file in the folder of `path`, under a short name
  /// of its own (.vornake-XXXXXX), so that any name that fits its folder can
  /// be written. A file that `path` names already lends it its owner, group
  /// and permissions, so that replacing it changes none of them.
  std::unique_ptr<DescriptorFile> Create(const std::string& path);
  /// Renames the complete file onto its name; unless `replace`, fails with
  /// EEXIST when a file of that name has come meanwhile.
  void Commit(bool replace);
  /// Removes the temporary file, if one stands.
  void Discard();

 private:
  std::string target_;
  std::string temporary_;
};

}  // namespace vornake::cli
