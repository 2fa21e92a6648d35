#pragma once

// Where the command line's outputs go: the folders they are made in, opened
// once for the files after each, and the places already written, so that two
// inputs never write one output.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/arguments.h"
#include "cli/failure_report.h"
#include "host/host_folder.h"
#include "host/output_target.h"

namespace vornake::cli {

/// The folders that outputs go to, each opened once for the files after it:
/// a folder of thousands of files is walked to once, not for every file.
class OutputFolders {
 public:
  /// Fails (Creating) when the folder cannot be reached.
  std::shared_ptr<HostFolder> Of(const std::string& path) {
    if (!last_ || last_->path() != path) last_ = std::make_shared<HostFolder>(path);
    return last_;
  }
  /// None when it cannot be reached: the output that needs it fails in its turn.
  std::shared_ptr<HostFolder> Find(const std::string& path) {
    try {
      return Of(path);
    } catch (const HostFailure&) {
      return nullptr;
    }
  }

 private:
  std::shared_ptr<HostFolder> last_;
};

/// What stands at an output name and the folder where the file of that name
/// is made (that of a link's file for a link); none when that cannot be reached.
struct ResolvedOutput {
  OutputTarget target;
  std::shared_ptr<HostFolder> home;
};

/// What stands at `path`, and the folder its file is made in.
ResolvedOutput Resolve(OutputFolders& folders, const std::string& path);

/// Where an output file stands: its folder and name, and the file itself once
/// it exists, so that two names of one file are known as one.
struct OutputPlace {
  std::optional<FileIdentity> folder;
  std::string name;
  std::optional<FileIdentity> file;

  static OutputPlace Of(const ResolvedOutput& output) {
    std::optional<FileIdentity> folder;
    if (output.home) folder = output.home->identity();
    return {folder, BaseNameOf(output.target.path), output.target.identity()};
  }
};

/// The outputs of a run and the inputs that gave them. Two places are one
/// when they have the same folder and name or the same file, found by lookup:
/// a folder of thousands of files must not compare each output with every one
/// before it.
class OutputPlaces {
 public:
  /// The first input whose output is the same place, or null.
  const std::string* Find(const OutputPlace& place) const {
    size_t first = inputs_.size();
    if (place.folder) {
      if (auto it = by_name_.find(NameKey(place)); it != by_name_.end()) first = it->second;
    }
    if (place.file) {
      if (auto it = by_file_.find(FileKey(*place.file)); it != by_file_.end()) {
        first = std::min(first, it->second);
      }
    }
    return first < inputs_.size() ? &inputs_[first] : nullptr;
  }
  void Add(const OutputPlace& place, const std::string& input) {
    if (place.folder) by_name_.emplace(NameKey(place), inputs_.size());
    if (place.file) by_file_.emplace(FileKey(*place.file), inputs_.size());
    inputs_.push_back(input);
  }

 private:
  static std::string FileKey(const FileIdentity& id) {
    return std::to_string(id.device) + ':' + std::to_string(id.inode);
  }
  static std::string NameKey(const OutputPlace& place) {
    return FileKey(*place.folder) + '/' + place.name;
  }
  std::vector<std::string> inputs_;
  std::unordered_map<std::string, size_t> by_name_, by_file_;
};

/// The refusal of a second input whose output is an earlier one's.
Refusal OneOutput(const std::string& path, const std::string& earlier, const std::string& input);

/// tohex knows every output's name at once: two inputs that would write one
/// file are a usage error before any work.
void RefuseSharedOutputs(const Request& request);

}  // namespace vornake::cli
