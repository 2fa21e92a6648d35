#include "files/host_paths.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace vornake {

namespace {

[[noreturn]] void Fail(int error, HostAccess access) {
  FailWithErrno(error, access);
}

/// Six characters of a temporary name: from a sequence seeded once a process
/// (no system call a file); O_EXCL, not the name, keeps the file our own.
std::string NameSuffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t state = [] {
    uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) {
      seed = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^
             static_cast<uint64_t>(std::time(nullptr));
    }
    return seed | 1;
  }();
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  uint64_t bits = state * 0x2545F4914F6CDD1DULL;
  std::string suffix(6, 'X');
  for (char& c : suffix) {
    c = kLetters[bits % 62];
    bits /= 62;
  }
  return suffix;
}

}  // namespace

namespace {

/// The kind of what stands at an output name, from its stat (links followed).
void Classify(OutputTarget& target, const struct stat& st) {
  target.identity = IdentityOf(st);
  if (S_ISDIR(st.st_mode)) {
    target.kind = OutputTarget::Kind::Folder;
  } else if (S_ISBLK(st.st_mode)) {
    target.kind = OutputTarget::Kind::BlockDevice;
  } else if (!S_ISREG(st.st_mode)) {
    target.kind = OutputTarget::Kind::Stream;
  } else {
    target.kind = OutputTarget::Kind::Regular;
    target.owner = st.st_uid;
    target.group = st.st_gid;
    target.mode = st.st_mode;
  }
}

}  // namespace

OutputTarget ResolveOutput(const std::string& name) {
  OutputTarget target;
  target.path = name;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) Fail(errno, HostAccess::Creating);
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
        Fail(n < 0 ? errno : ENAMETOOLONG, HostAccess::Creating);
      const std::string step(to, static_cast<size_t>(n));
      path = step.starts_with("/") ? step : FolderOf(path) + "/" + step;
    }
    if (::lstat(path.c_str(), &link) == 0) Fail(ELOOP, HostAccess::Creating);
    target.path = path;
    return target;
  }
  Classify(target, st);
  if (target.kind == OutputTarget::Kind::Regular) {
    struct stat link;
    if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char* real = ::realpath(name.c_str(), nullptr);
      if (real == nullptr) Fail(errno, HostAccess::Creating);
      target.path = real;
      ::free(real);
    }
  }
  return target;
}

HostFolder::HostFolder(const std::string& path) : path_(path) {
  // O_PATH: a folder that may be written and searched but not read is held too.
  do {
    fd_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) Fail(errno, HostAccess::Creating);
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    ::close(fd_);
    Fail(error, HostAccess::Creating);
  }
  identity_ = IdentityOf(st);
}

HostFolder::~HostFolder() {
  ::close(fd_);
}

OutputTarget HostFolder::Resolve(const std::string& name, const std::string& path) const {
  // "." and ".." (and a path that ends in a slash) as the path itself says.
  if (name.empty() || name == "." || name == "..") return ResolveOutput(path);
  struct stat st;
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) Fail(errno, HostAccess::Creating);
    OutputTarget absent;
    absent.path = path;
    return absent;
  }
  if (S_ISLNK(st.st_mode)) return ResolveOutput(path);
  OutputTarget target;
  target.path = path;
  Classify(target, st);
  return target;
}

std::unique_ptr<DescriptorFile> HostFolder::CreateUnnamed() {
  // An unnamed file is given its name through /proc (or, with the capability,
  // by its descriptor alone): without /proc it could never be named.
  static const bool can_link = ::access("/proc/self/fd", X_OK) == 0;
  if (unnamed_refused_ || !can_link) return nullptr;
  int fd;
  do {
    fd = ::openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // No such files here (old kernels say EISDIR or EINVAL). Any other
    // failure is left for the named temporary file to meet and report.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) unnamed_refused_ = true;
    return nullptr;
  }
  return std::make_unique<DescriptorFile>(fd, true);
}

void HostFolder::LinkIn(int fd, const std::string& name) {
  // Without the capability to link by descriptor the kernel says ENOENT;
  // /proc then names the file.
  static bool by_descriptor = true;
  int result = -1;
  if (by_descriptor) {
    result = ::linkat(fd, "", fd_, name.c_str(), AT_EMPTY_PATH);
    if (result != 0 && errno == ENOENT) by_descriptor = false;
  }
  if (!by_descriptor) {
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    result = ::linkat(AT_FDCWD, link, fd_, name.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (result == 0) return;
  if (errno == EEXIST)
    throw HostFailure(error_code::kFileAlreadyOpen, EEXIST, HostAccess::Creating);
  Fail(errno, HostAccess::Creating);
}

std::string HostFolder::LinkInTemporary(int fd, const std::string& prefix) {
  for (int attempt = 0;; ++attempt) {
    std::string name = prefix + NameSuffix();
    try {
      LinkIn(fd, name);
      return name;
    } catch (const HostFailure& failure) {
      if (failure.host_error() != EEXIST || attempt == 100) throw;
    }
  }
}

std::unique_ptr<DescriptorFile> HostFolder::CreateTemporary(const std::string& prefix,
                                                            std::string& name) {
  // O_EXCL: never an existing file or a link. The modes are those of a new
  // file, 0666 less the umask, as the kernel applies it.
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    name = prefix + NameSuffix();
    fd = ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) Fail(errno, HostAccess::Creating);
    if (fd < 0 && attempt == 100) Fail(errno, HostAccess::Creating);
  }
  return std::make_unique<DescriptorFile>(fd, true);
}

void HostFolder::Rename(const std::string& from, const std::string& to, bool replace) {
  if (replace) {
    if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0) Fail(errno, HostAccess::Creating);
    return;
  }
  if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) {
    if (errno == EEXIST)
      throw HostFailure(error_code::kFileAlreadyOpen, EEXIST, HostAccess::Creating);
    Fail(errno, HostAccess::Creating);
  }
  // A file system without the flag: a hard link is made only when the name is free.
  if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) != 0) {
    if (errno == EEXIST)
      throw HostFailure(error_code::kFileAlreadyOpen, EEXIST, HostAccess::Creating);
    Fail(errno, HostAccess::Creating);
  }
  ::unlinkat(fd_, from.c_str(), 0);
}

void HostFolder::Remove(const std::string& name) {
  ::unlinkat(fd_, name.c_str(), 0);
}

std::unique_ptr<DescriptorFile> OpenStreamOutput(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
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
  if (fd < 0) Fail(errno, HostAccess::Creating);
  return std::make_unique<DescriptorFile>(fd, true);
}

void TakeOwnerAndModes(int fd, const OutputTarget& replaced) {
  if (replaced.kind != OutputTarget::Kind::Regular) return;
  // Owner and group first: a change of owner would clear set-id bits anyway.
  if (::fchown(fd, replaced.owner, replaced.group) != 0) {
    [[maybe_unused]] const int kept_group = ::fchown(fd, static_cast<uid_t>(-1), replaced.group);
  }
  ::fchmod(fd, replaced.mode & 0777);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace vornake
