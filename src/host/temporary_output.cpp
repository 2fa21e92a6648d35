#include "host/temporary_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vornake {

namespace {

constexpr const char* kPrefix = ".vornake-";

}  // namespace

TemporaryNameWatch& TemporaryNameWatch::None() {
  static TemporaryNameWatch none;
  return none;
}

std::unique_ptr<DescriptorFile> TemporaryOutput::Create(std::shared_ptr<HostFolder> folder,
                                                        const OutputTarget& target) {
  Discard();
  std::unique_ptr<DescriptorFile> file = folder->CreateUnnamed();
  if (file) {
    if (const RegularFile* replaced = target.regular()) TakeOwnerAndModes(file->fd(), *replaced);
    // The written descriptor is closed before it is published, so that what closing
    // reports comes first; this one names the file then.
    unnamed_ = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 3);
    if (unnamed_ < 0) FailWithErrno(errno, HostAccess::Creating);
  } else {
    watch_.Guarded([&] {
      std::string temporary;
      file = folder->CreateTemporary(kPrefix, temporary);
      if (const RegularFile* replaced = target.regular()) TakeOwnerAndModes(file->fd(), *replaced);
      if (!watch_.Watch(folder->path() + "/" + temporary)) {
        folder->Remove(temporary);
        FailWithErrno(ENAMETOOLONG, HostAccess::Creating);
      }
      temporary_ = std::move(temporary);
    });
  }
  folder_ = std::move(folder);
  path_ = target.path;
  name_ = BaseNameOf(target.path);
  existed_ = target.regular() != nullptr;
  return file;
}

void TemporaryOutput::Publish(bool replace) {
  if (unnamed_ < 0) {
    watch_.Guarded([&] {
      watch_.Publishing();
      folder_->Rename(temporary_, name_, replace);
      watch_.Watch("");
      temporary_.clear();
    });
    return;
  }
  if (!existed_) {
    // A new name: linked in whole in one step, or refused if taken meanwhile.
    try {
      folder_->LinkIn(unnamed_, name_);
      Discard();
      return;
    } catch (const HostFailure& failure) {
      if (failure.host_error() != EEXIST || !replace) throw;
    }
    // A file came meanwhile and is replaced as asked, keeping what it has.
    const OutputTarget came = folder_->Resolve(name_, path_);
    if (const RegularFile* replaced = came.regular()) TakeOwnerAndModes(unnamed_, *replaced);
  }
  // Replacing: linked in under a name of its own, renamed onto the name at
  // once; no signal comes between.
  watch_.Guarded([&] {
    const std::string temporary = folder_->LinkInTemporary(unnamed_, kPrefix);
    try {
      watch_.Publishing();
      folder_->Rename(temporary, name_, true);
    } catch (const HostFailure&) {
      folder_->Remove(temporary);
      throw;
    }
  });
  Discard();
}

void TemporaryOutput::Discard() {
  if (unnamed_ >= 0) {
    // An unnamed file goes with its last descriptor.
    ::close(unnamed_);
    unnamed_ = -1;
  }
  if (temporary_.empty()) return;
  watch_.Guarded([&] {
    folder_->Remove(temporary_);
    watch_.Watch("");
    temporary_.clear();
  });
}

}  // namespace vornake
