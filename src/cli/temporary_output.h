#pragma once

// An output written beside its name and renamed onto it only when complete,
// so that no half-written file ever stands under the name, and a file of that
// name stays as it was until then. A signal that ends the program (TERM, INT,
// HUP) removes the temporary file first.

#include <memory>
#include <string>

#include "files/host_paths.h"

namespace vornake::cli {

/// Installs the handlers that remove the temporary file on TERM, INT and HUP
/// (a signal the caller left ignored stays ignored), sets PIPE back to its
/// default so that a closed pipe ends the program at once and quietly, and
/// ignores XFSZ so that a file grown too large is a full disk.
void PrepareSignals();

/// At most one at a time: the signal handlers know one file.
class TemporaryOutput {
 public:
  TemporaryOutput() = default;
  /// Removes a temporary file that was not committed.
  ~TemporaryOutput() { Discard(); }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  /// A new, empty temporary file in the folder of `path`.
  std::unique_ptr<DescriptorFile> Create(const std::string& path);
  /// Renames the complete file onto its name; unless `replace`, fails when a
  /// file of that name has come meanwhile.
  void Commit(bool replace);
  /// Removes the temporary file, if one stands.
  void Discard();

 private:
  std::string target_;
  std::string temporary_;
};

}  // namespace vornake::cli
