#pragma once

// An output made beside its name and given the name only when complete, so
// that no half-written file ever stands under the name, and a file of that
// name stays as it was until then. Where the file system has them, the file
// has no name at all until then, and nothing is left of it however the
// program ends; otherwise it is a temporary file under a short name of its
// own, which a watch (below) lets a signal ending the program remove first.

#include <functional>
#include <memory>
#include <string>

#include "host/host_folder.h"

namespace vornake {

/// Told of a temporary file's name while one stands, for signal handlers that
/// remove it before the program ends. A program whose ending signals unwind
/// to code that discards the output needs none: the null watch.
class TemporaryNameWatch {
 public:
  virtual ~TemporaryNameWatch() = default;
  /// Runs `change` with the ending signals held off, so that a handler never
  /// sees a name half changed.
  virtual void Guarded(const std::function<void()>& change) { change(); }
  /// The path to remove, or none (empty); false when it cannot be kept.
  virtual bool Watch(const std::string& path) {
    (void)path;
    return true;
  }
  /// Told inside the publish window, just before the rename, within Guarded
  /// (a test sends its signals there).
  virtual void Publishing() {}

  /// The watch of nothing: changes run as they come.
  static TemporaryNameWatch& None();
};

/// At most one at a time for a watch that knows one file (the handlers').
class TemporaryOutput {
 public:
  explicit TemporaryOutput(TemporaryNameWatch& watch = TemporaryNameWatch::None())
      : watch_(watch) {}
  /// Removes a file that was not published.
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
  void Publish(bool replace);
  /// Removes the file, if one was made and not published.
  void Discard();

 private:
  TemporaryNameWatch& watch_;
  std::shared_ptr<HostFolder> folder_;
  std::string path_;       ///< the output's path
  std::string name_;       ///< and its name in the folder
  bool existed_ = false;   ///< a file stood at the name when it was made
  std::string temporary_;  ///< the temporary file's name, when it has one
  int unnamed_ = -1;       ///< an unnamed file, held open to be linked in
};

}  // namespace vornake
