#include "host/host_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace vornake {

namespace {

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

HostFolder::HostFolder(const std::string& path) : path_(path) {
  // O_PATH: a folder that may be written and searched but not read is held too.
  fd_ = OpenRetrying(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) FailWithErrno(errno, HostAccess::Creating);
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    ::close(fd_);
    FailWithErrno(error, HostAccess::Creating);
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
    if (errno != ENOENT) FailWithErrno(errno, HostAccess::Creating);
    OutputTarget absent;
    absent.path = path;
    return absent;
  }
  if (S_ISLNK(st.st_mode)) return ResolveOutput(path);
  OutputTarget target;
  target.path = path;
  ClassifyOutput(target, st);
  return target;
}

std::optional<RegularFile> HostFolder::RegularAt(const std::string& name) const {
  struct stat st;
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return RegularFile{IdentityOf(st), st.st_uid, st.st_gid, st.st_mode};
}

int HostFolder::OpenRegular(const std::string& name, const FileIdentity& identity) const {
  // O_NONBLOCK: a FIFO put at the name meanwhile does not hold the open.
  const int fd =
      OpenRetrying(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || IdentityOf(st) != identity) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int HostFolder::Hold(const std::string& name) const {
  return OpenRetrying(fd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

std::unique_ptr<DescriptorFile> HostFolder::CreateUnnamed() {
  // An unnamed file is given its name through /proc (or, with the capability,
  // by its descriptor alone): without /proc it could never be named.
  static const bool can_link = ::access("/proc/self/fd", X_OK) == 0;
  if (unnamed_refused_ || !can_link) return nullptr;
  const int fd = OpenRetrying(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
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
  FailWithErrno(errno, HostAccess::Creating);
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
    if (fd < 0 && errno != EEXIST && errno != EINTR) FailWithErrno(errno, HostAccess::Creating);
    if (fd < 0 && attempt == 100) FailWithErrno(errno, HostAccess::Creating);
  }
  return std::make_unique<DescriptorFile>(fd, true);
}

void HostFolder::Rename(const std::string& from, const std::string& to, bool replace) {
  if (replace) {
    if (::renameat(fd_, from.c_str(), fd_, to.c_str()) != 0)
      FailWithErrno(errno, HostAccess::Creating);
    return;
  }
  if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) {
    FailWithErrno(errno, HostAccess::Creating);
  }
  // A file system without the flag: a hard link is made only when the name is free.
  if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) != 0) {
    FailWithErrno(errno, HostAccess::Creating);
  }
  ::unlinkat(fd_, from.c_str(), 0);
}

void HostFolder::Remove(const std::string& name) {
  ::unlinkat(fd_, name.c_str(), 0);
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
