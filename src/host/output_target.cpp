#include "host/output_target.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

#include "host/host_folder.h"

namespace vornake {

std::optional<FileIdentity> OutputTarget::identity() const {
  return std::visit(
      [](const auto& what) -> std::optional<FileIdentity> {
        using What = std::decay_t<decltype(what)>;
        if constexpr (std::is_same_v<What, NewFile> || std::is_same_v<What, OwnDescriptor>) {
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

namespace {

constexpr const char* kLinkOfAnotherUser = "a link of another user; not followed";
constexpr int kMaxLinks = 40;  // as the kernel follows them

/// The identity of a folder, none when it cannot be looked at.
std::optional<FileIdentity> FolderIdentity(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return IdentityOf(st);
}

/// The descriptor of this process that `path` names as /proc/self/fd/N (by
/// any name of that folder: /dev/fd/N, /proc/PID/fd/N), or none.
std::optional<int> OwnDescriptorAt(const std::string& path) {
  const std::string number = BaseNameOf(path);
  if (number.empty() || number.size() > 9 ||
      number.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const std::optional<FileIdentity> folder = FolderIdentity(FolderOf(path).c_str());
  if (!folder) return std::nullopt;
  if (folder != FolderIdentity("/proc/self/fd") && folder != FolderIdentity("/proc/thread-self/fd"))
    return std::nullopt;
  const int fd = std::stoi(number);
  if (::fcntl(fd, F_GETFD) == -1) return std::nullopt;
  return fd;
}

/// The kernel's protected links: in a sticky folder that others may write,
/// a link is followed only by its owner or when the folder's owner made it.
void RefuseLinkOfAnotherUser(const std::string& path, const struct stat& link) {
  struct stat folder;
  if (::stat(FolderOf(path).c_str(), &folder) != 0) FailWithErrno(errno, HostAccess::Creating);
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid) {
    throw OutputRefused(kLinkOfAnotherUser);
  }
}

}  // namespace

OutputTarget ResolveOutput(const std::string& name) {
  OutputTarget target;
  target.path = name;
  std::string path = name;
  struct stat st;
  for (int hops = 0;; ++hops) {
    if (const std::optional<int> fd = OwnDescriptorAt(path)) {
      target.file = OwnDescriptor{*fd};
      return target;
    }
    if (::lstat(path.c_str(), &st) != 0) {
      if (hops == 0) {
        if (errno != ENOENT) FailWithErrno(errno, HostAccess::Creating);
        return target;  // a new name
      }
      // A dangling link: the file it leads to is what will be made.
      target.dangling_link = true;
      target.path = path;
      return target;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == kMaxLinks) FailWithErrno(ELOOP, HostAccess::Creating);
    RefuseLinkOfAnotherUser(path, st);
    char to[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n < 0 || static_cast<size_t>(n) >= sizeof to)
      FailWithErrno(n < 0 ? errno : ENAMETOOLONG, HostAccess::Creating);
    const std::string step(to, static_cast<size_t>(n));
    path = step.starts_with("/") ? step : FolderOf(path) + "/" + step;
  }
  ClassifyOutput(target, st);
  if (target.regular() && path != name) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) FailWithErrno(errno, HostAccess::Creating);
    target.path = real;
    ::free(real);
  }
  return target;
}

std::unique_ptr<DescriptorFile> OpenStreamOutput(const std::string& path, const StreamFile& seen) {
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
  auto file = std::make_unique<DescriptorFile>(fd, true);
  // The name was looked at and then opened: another file put at it between
  // the two (a link to a regular file, say) is not written into.
  struct stat opened;
  if (::fstat(fd, &opened) != 0) FailWithErrno(errno, HostAccess::Creating);
  if (IdentityOf(opened) != seen.identity || (opened.st_mode & S_IFMT) != seen.type) {
    throw OutputRefused("changed while being opened; not written");
  }
  return file;
}

void CopyExtendedAttributes(int from, int to) {
  // As GNU cp --preserve=xattr: every attribute the file system lists, one
  // at a time, an attribute that cannot be read or set here left out.
  const auto left_out = [](int error) {
    return error == ENOTSUP || error == EPERM || error == EACCES || error == ENODATA;
  };
  std::vector<char> names;
  for (;;) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;  // none, or none that the file system keeps
    names.resize(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return;  // the list grew meanwhile: asked again
  }
  std::vector<char> value;
  for (size_t at = 0; at < names.size();) {
    const char* attribute = names.data() + at;
    at += std::strlen(attribute) + 1;
    ssize_t size;
    for (;;) {
      size = ::fgetxattr(from, attribute, nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<size_t>(size));
      size = ::fgetxattr(from, attribute, value.data(), value.size());
      if (size >= 0 || errno != ERANGE) break;
    }
    if (size < 0) {
      if (left_out(errno)) continue;
      FailWithErrno(errno, HostAccess::Creating);
    }
    if (::fsetxattr(to, attribute, value.data(), static_cast<size_t>(size), 0) != 0 &&
        !left_out(errno)) {
      FailWithErrno(errno, HostAccess::Creating);
    }
  }
}

void TakeOwnerAndModes(int fd, const RegularFile& replaced) {
  // Owner and group first: a change of owner would clear set-id bits anyway.
  if (::fchown(fd, replaced.owner, replaced.group) != 0) {
    [[maybe_unused]] const int kept_group = ::fchown(fd, static_cast<uid_t>(-1), replaced.group);
  }
  ::fchmod(fd, replaced.mode & 0777);
}

}  // namespace vornake
