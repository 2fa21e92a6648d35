#include "cli/output_plan.h"

#include "cli/output_name.h"
#include "cli/verdict_line.h"

namespace vornake::cli {

ResolvedOutput Resolve(OutputFolders& folders, const std::string& path) {
  std::shared_ptr<HostFolder> folder = folders.Of(FolderOf(path));
  ResolvedOutput resolved{folder->Resolve(BaseNameOf(path), path), folder};
  if (resolved.target.path != path) resolved.home = folders.Find(FolderOf(resolved.target.path));
  return resolved;
}

Refusal OneOutput(const std::string& path, const std::string& earlier, const std::string& input) {
  return Refusal(path, ShownName(earlier) + " and " + ShownName(input) + " give one output");
}

void RefuseSharedOutputs(const Request& request) {
  if (request.command != Command::ToHex || request.output) return;
  OutputPlaces seen;
  OutputFolders folders;
  for (const std::string& input : request.inputs) {
    if (input == "-") continue;
    const std::string path = DefaultOutputPath(input, "HEX");
    OutputPlace place;
    try {
      place = OutputPlace::Of(Resolve(folders, path));
    } catch (const HostFailure&) {
      continue;  // fails in its turn, in its own words
    } catch (const OutputRefused&) {
      continue;
    }
    if (const std::string* other_input = seen.Find(place))
      throw OneOutput(path, *other_input, input);
    seen.Add(place, input);
  }
}

}  // namespace vornake::cli
