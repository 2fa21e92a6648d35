#include "host/output_target.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <type_traits>

#include "host/host_folder.h"

namespace vornake {

std::optional<FileIdentity> OutputTarget::identity() const {
  return std::visit(
      [](const auto& what) -> std::optional<FileIdentity> {
        if constexpr (std::is_same_v<std::decay_t<decltype(what)>, NewFile>) {
          return std::nullopt;
        } else {
          return what.identity;
        }
      },
      file);
}

void ClassifyOutput(OutputTarget& target, const struct stat& st) {
  const FileIdentity identity = IdentityOf(st);
  if (S_ISDIR(st.st_mode)) {
    target.file = FolderFile{identity};
  } else if (S_ISBLK(st.st_mode)) {
    target.file = BlockDevice{identity};
  } else if (!S_ISREG(st.st_mode)) {
    target.file = StreamFile{identity, static_cast<mode_t>(st.st_mode & S_IFMT)};
  } else {
    target.file = RegularFile{identity, st.st_uid, st.st_gid, st.st_mode};
  }
}

OutputTarget ResolveOutput(const std::string& name) {
  OutputTarget target;
  target.path = name;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) FailWithErrno(errno, HostAccess::Creating);
    struct stat link;
    if (::lstat(name.c_str(), &link) != 0) return target;  // a new name
    // A dangling link: the file it leads to is what will be made. Followed
    // link by link, as the kernel would (at most 40).
    target.dangling_link = true;
    std::string path = name;
    for (int hops = 0; hops < 40 && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
         ++hops) {
      char to[PATH_MAX];
      const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
      if (n < 0 || static_cast<size_t>(n) >= sizeof to)
        FailWithErrno(n < 0 ? errno : ENAMETOOLONG, HostAccess::Creating);
      const std::string step(to, static_cast<size_t>(n));
      path = step.starts_with("/") ? step : FolderOf(path) + "/" + step;
    }
    if (::lstat(path.c_str(), &link) == 0) FailWithErrno(ELOOP, HostAccess::Creating);
    target.path = path;
    return target;
  }
  ClassifyOutput(target, st);
  if (target.regular()) {
    struct stat link;
    if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char* real = ::realpath(name.c_str(), nullptr);
      if (real == nullptr) FailWithErrno(errno, HostAccess::Creating);
      target.path = real;
      ::free(real);
    }
  }
  return target;
}

std::unique_ptr<DescriptorFile> OpenStreamOutput(const std::string& path) {
  int fd = OpenRetrying(AT_FDCWD, path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENXIO) {
    // A socket: one of our own descriptors, reached through /dev/fd and the like.
    struct stat named;
    if (::stat(path.c_str(), &named) == 0 && S_ISSOCK(named.st_mode)) {
      for (int own = 0; own < 1024 && fd < 0; ++own) {
        struct stat st;
        if (::fstat(own, &st) == 0 && IdentityOf(st) == IdentityOf(named)) {
          fd = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
        }
      }
    }
    if (fd < 0) errno = ENXIO;
  }
  if (fd < 0) FailWithErrno(errno, HostAccess::Creating);
  return std::make_unique<DescriptorFile>(fd, true);
}

void TakeOwnerAndModes(int fd, const RegularFile& replaced) {
  // Owner and group first: a change of owner would clear set-id bits anyway.
  if (::fchown(fd, replaced.owner, replaced.group) != 0) {
    [[maybe_unused]] const int kept_group = ::fchown(fd, static_cast<uid_t>(-1), replaced.group);
  }
  ::fchmod(fd, replaced.mode & 0777);
}

}  // namespace vornake
