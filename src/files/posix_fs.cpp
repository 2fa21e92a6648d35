#include "files/posix_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "base/program_error.h"
#include "files/host_paths.h"
#include "files/temporary_output.h"

namespace vornake {

int16_t ErrorCodeForErrno(int error, HostAccess access) {
  using namespace error_code;
  const bool writing = access == HostAccess::Writing;
  const bool creating = access == HostAccess::Creating;
  switch (error) {
    case ELOOP:
      // Creating, it is the output name that is a symbolic link (O_NOFOLLOW).
      return creating ? kBadFileNumber : kFileNotFound;
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    case ENOSPC:
    case EDQUOT:
      if (writing) return kDiskFull;
      if (creating) return kTooManyFiles;
      return kDiskMediaError;
    case EFBIG:
      return writing ? kDiskFull : kDiskMediaError;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EROFS:
    case ETXTBSY:
      return kDiskWriteProtect;
    case EACCES:
    case EPERM:
      if (writing || creating) return kDiskWriteProtect;
      if (access == HostAccess::Reading) return kFileNotFound;
      return kDiskMediaError;
    case ENAMETOOLONG:
    case EINVAL:
      return kBadFileNumber;
    case EISDIR:
      return creating || writing ? kBadFileNumber : kFileNotFound;
    case ENXIO:  // a FIFO without a reader, a device that is not there
      return creating ? kBadFileNumber : kDiskMediaError;
    case EIO:
    default:
      return kDiskMediaError;
  }
}

namespace {

[[noreturn]] void Fail(HostAccess access) {
  throw ProgramError(ErrorCodeForErrno(errno, access));
}

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

class PosixFile : public HostFile {
 public:
  PosixFile(int fd, FileIdentity identity, std::optional<uint64_t> size)
      : fd_(fd), identity_(identity), size_(size) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  size_t Read(uint8_t* buffer, size_t size) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) Fail(HostAccess::Reading);
    }
  }

  void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    while (size > 0) {
      ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(HostAccess::Writing);
      }
      // A short write is followed by another try, which reports the reason.
      data += n;
      size -= static_cast<size_t>(n);
      offset += static_cast<uint64_t>(n);
    }
  }

  FileIdentity Identity() const override { return identity_; }
  std::optional<uint64_t> KnownSize() const override { return size_; }

  void Close() override {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    // On Linux the descriptor is gone even when close reports EINTR: no retry.
    if (::close(fd) != 0 && errno != EINTR) Fail(HostAccess::Writing);
  }

 private:
  int fd_;
  FileIdentity identity_;
  std::optional<uint64_t> size_;
};

int OpenRetrying(const std::string& path, int flags, HostAccess access) {
  for (;;) {
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) Fail(access);
  }
}

/// Checks that the open descriptor is a regular file; O_NONBLOCK only served
/// to keep a FIFO from blocking the open and is cleared again.
std::unique_ptr<HostFile> AdoptRegular(int fd, int16_t code_if_not_regular, HostAccess access) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    throw ProgramError(ErrorCodeForErrno(error, access));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ProgramError(code_if_not_regular);
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  std::optional<uint64_t> size;
  if (access == HostAccess::Reading) size = static_cast<uint64_t>(st.st_size);
  return std::make_unique<PosixFile>(fd, IdentityOf(st), size);
}

/// What stands at an output name, refused as opening it for writing in
/// place would refuse it: a folder, a link, a special file (O_NONBLOCK: a
/// FIFO fails rather than wait for a reader), a file that may not be written
/// or a read-only drive. Nothing is truncated or written.
OutputTarget ExistingOutput(const std::string& path) {
  OutputTarget target;
  target.path = path;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return target;  // a new name, or a folder that is missing
    Fail(HostAccess::Creating);
  }
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  const int error = errno;
  ::close(fd);
  if (!known) throw ProgramError(ErrorCodeForErrno(error, HostAccess::Creating));
  if (!S_ISREG(st.st_mode)) throw ProgramError(error_code::kBadFileNumber);
  target.kind = OutputTarget::Kind::Regular;
  target.identity = IdentityOf(st);
  target.owner = st.st_uid;
  target.group = st.st_gid;
  target.mode = st.st_mode;
  return target;
}

/// A new file that has no name of its own until it is closed, when it takes
/// the output's; dropped unclosed, it is discarded and the name keeps what
/// stood there.
class NamedOnClose : public HostFile {
 public:
  NamedOnClose(std::unique_ptr<DescriptorFile> file, std::unique_ptr<TemporaryOutput> temporary)
      : file_(std::move(file)), temporary_(std::move(temporary)) {}

  size_t Read(uint8_t* buffer, size_t size) override { return file_->Read(buffer, size); }
  void WriteAt(uint64_t offset, const uint8_t* data, size_t size) override {
    file_->WriteAt(offset, data, size);
  }
  FileIdentity Identity() const override { return file_->Identity(); }

  /// What was written takes the name even when closing reports a failure,
  /// as it would stand there had it been written in place.
  void Close() override {
    if (closed_) return;
    closed_ = true;
    std::exception_ptr failure;
    try {
      file_->Close();
    } catch (...) {
      failure = std::current_exception();
    }
    temporary_->Commit(true);
    if (failure) std::rethrow_exception(failure);
  }

 private:
  std::unique_ptr<DescriptorFile> file_;
  std::unique_ptr<TemporaryOutput> temporary_;
  bool closed_ = false;
};

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::RegularFile;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

}  // namespace

std::unique_ptr<HostFile> PosixFileSystem::OpenForReading(const std::string& path) {
  int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, HostAccess::Reading);
  return AdoptRegular(fd, error_code::kFileNotFound, HostAccess::Reading);
}

std::unique_ptr<HostFile> PosixFileSystem::Create(const std::string& path) {
  // The new file is made in the name's folder and renamed onto the name: a
  // link put there meanwhile is replaced itself, never followed, so no file
  // outside the drive's folder is ever reached.
  OutputTarget target = ExistingOutput(path);
  auto temporary = std::make_unique<TemporaryOutput>();
  std::unique_ptr<DescriptorFile> file =
      temporary->Create(std::make_shared<HostFolder>(FolderOf(path)), target);
  return std::make_unique<NamedOnClose>(std::move(file), std::move(temporary));
}

std::optional<FileIdentity> PosixFileSystem::Identify(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return IdentityOf(st);
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
  Fail(HostAccess::Reading);
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
  Fail(HostAccess::Listing);
}

std::vector<DirectoryEntry> PosixFileSystem::List(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) Fail(HostAccess::Listing);
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      int error = errno;
      ::closedir(dir);
      if (error != 0) throw ProgramError(ErrorCodeForErrno(error, HostAccess::Listing));
      return entries;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::Other;
    if (e->d_type == DT_REG) {
      kind = EntryKind::RegularFile;
    } else if (e->d_type == DT_DIR) {
      kind = EntryKind::Directory;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // Follow links: a link to a regular file lists as one; a dangling
      // link (or one that cannot be followed) is Other.
      struct stat st;
      if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0) kind = KindOfMode(st.st_mode);
    }
    entries.push_back({std::move(name), kind});
  }
}

}  // namespace vornake
