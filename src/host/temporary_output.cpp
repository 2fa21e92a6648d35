#include "host/temporary_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vornake {

namespace {

constexpr const char* kPrefix = ".vornake-";

}  // namespace

void TemporaryOutput::Guarded(const std::function<void()>& change) {
  if (watch_ == nullptr) {
    change();
  } else {
    watch_->Guarded(change);
  }
}

std::unique_ptr<DescriptorFile> TemporaryOutput::Create(std::shared_ptr<HostFolder> folder,
                                                        const OutputTarget& target) {
  Discard();
  std::unique_ptr<DescriptorFile> file = folder->CreateUnnamed();
  if (file) {
    TakeOwnerAndModes(file->fd(), target);
    // The written descriptor is closed before the commit, so that what closing
    // reports comes first; this one names the file then.
    unnamed_ = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 3);
    if (unnamed_ < 0) FailWithErrno(errno, HostAccess::Creating);
  } else {
    Guarded([&] {
      std::string temporary;
      file = folder->CreateTemporary(kPrefix, temporary);
      TakeOwnerAndModes(file->fd(), target);
      if (!Watch(folder->path() + "/" + temporary)) {
        folder->Remove(temporary);
        throw HostFailure(error_code::kBadFileNumber, ENAMETOOLONG, HostAccess::Creating);
      }
      temporary_ = std::move(temporary);
    });
  }
  folder_ = std::move(folder);
  path_ = target.path;
  name_ = BaseNameOf(target.path);
  existed_ = target.kind == OutputTarget::Kind::Regular;
  return file;
}

void TemporaryOutput::Commit(bool replace) {
  if (unnamed_ < 0) {
    Guarded([&] {
      if (in_publish_window) in_publish_window();
      folder_->Rename(temporary_, name_, replace);
      Watch("");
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
    TakeOwnerAndModes(unnamed_, folder_->Resolve(name_, path_));
  }
  // Replacing: linked in under a name of its own, renamed onto the name at
  // once; no signal comes between.
  Guarded([&] {
    const std::string temporary = folder_->LinkInTemporary(unnamed_, kPrefix);
    try {
      if (in_publish_window) in_publish_window();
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
  Guarded([&] {
    folder_->Remove(temporary_);
    Watch("");
    temporary_.clear();
  });
}

}  // namespace vornake
