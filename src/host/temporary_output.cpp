#include "host/temporary_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vornake {

namespace {

constexpr const char* kPrefix = ".vornake-";

/// Gives the new file on `fd` what the regular file `replaced`, at `name` in
/// `folder`, has: its owner, group and permission bits, then its extended
/// attributes (its ACL among them) where it can still be found and read there.
void TakeAttributes(int fd, const HostFolder& folder, const std::string& name,
                    const RegularFile& replaced) {
  TakeOwnerAndModes(fd, replaced);
  const int old = folder.OpenRegular(name, replaced.identity);
  if (old < 0) return;
  try {
    CopyExtendedAttributes(old, fd);
  } catch (...) {
    ::close(old);
    throw;
  }
  ::close(old);
}

/// Starts writing the file's data out without waiting for it; where the file
/// system cannot, the data is written out before this returns.
void StartWritingOut(int fd) {
  if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) ::fdatasync(fd);
}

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
    if (const RegularFile* replaced = target.regular()) {
      TakeAttributes(file->fd(), *folder, BaseNameOf(target.path), *replaced);
    }
    // The written descriptor is closed before it is published, so that what closing
    // reports comes first; this one names the file then.
    unnamed_ = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 3);
    if (unnamed_ < 0) FailWithErrno(errno, HostAccess::Creating);
  } else {
    watch_.Guarded([&] {
      std::string temporary;
      file = folder->CreateTemporary(kPrefix, temporary);
      if (!watch_.Watch(folder->path() + "/" + temporary)) {
        folder->Remove(temporary);
        FailWithErrno(ENAMETOOLONG, HostAccess::Creating);
      }
      temporary_ = std::move(temporary);
      folder_ = folder;
    });
    // Watched and known by now, so that a failure here removes it too.
    if (const RegularFile* replaced = target.regular()) {
      TakeAttributes(file->fd(), *folder, BaseNameOf(target.path), *replaced);
    }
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
    // A file came meanwhile and is replaced as asked, keeping what it has
    // (a link put there is replaced itself, and lends nothing).
    if (const std::optional<RegularFile> came = folder_->RegularAt(name_)) {
      TakeAttributes(unnamed_, *folder_, name_, *came);
    }
  }
  // Replacing: the data's writing-out started first, as a rename onto a
  // file would otherwise start it (ext4 does, for a file whose blocks are not
  // yet placed) while the name of its own stands; then linked in under that
  // name and renamed onto the output's at once, no signal between.
  // The replaced file is held open meanwhile: the last name of a large file
  // going would free its blocks and pages inside the rename, and they go
  // with this descriptor instead, once the name is whole.
  StartWritingOut(unnamed_);
  const int replaced = folder_->Hold(name_);
  try {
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
  } catch (...) {
    if (replaced >= 0) ::close(replaced);
    throw;
  }
  if (replaced >= 0) ::close(replaced);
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
