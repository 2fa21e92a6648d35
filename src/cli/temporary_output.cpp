#include "cli/temporary_output.h"

#include <unistd.h>

#include <cerrno>

#include "cli/ending_signals.h"

namespace vornake::cli {

std::unique_ptr<DescriptorFile> TemporaryOutput::Create(const std::string& path) {
  Discard();
  const EndingSignalsBlocked blocked;
  std::string temporary;
  auto file = CreateTemporaryFile(FolderOf(path), ".vornake-", temporary);
  TakeOwnerAndModes(file->fd(), path);
  if (!SetFileToRemove(temporary)) {
    ::unlink(temporary.c_str());
    throw HostFailure(error_code::kBadFileNumber, ENAMETOOLONG, HostAccess::Creating);
  }
  target_ = path;
  temporary_ = std::move(temporary);
  return file;
}

void TemporaryOutput::Commit(bool replace) {
  const EndingSignalsBlocked blocked;
  RenameOnto(temporary_, target_, replace);
  SetFileToRemove("");
  temporary_.clear();
}

void TemporaryOutput::Discard() {
  if (temporary_.empty()) return;
  const EndingSignalsBlocked blocked;
  ::unlink(temporary_.c_str());
  SetFileToRemove("");
  temporary_.clear();
}

}  // namespace vornake::cli
