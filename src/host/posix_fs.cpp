#include "host/posix_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "base/program_error.h"
#include "host/descriptor_file.h"
#include "host/host_folder.h"
#include "host/temporary_output.h"

namespace vornake {

namespace {

/// Checks that the open descriptor is a regular file; O_NONBLOCK only served
/// to keep a FIFO from blocking the open and is cleared again.
std::unique_ptr<HostFile> AdoptRegularInput(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    FailWithErrno(error, HostAccess::Reading);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ProgramError(error_code::kFileNotFound);
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return std::make_unique<DescriptorFile>(fd, true, st);
}

/// What stands at an output name, refused as opening it for writing in
/// place would refuse it: a folder, a link, a special file (O_NONBLOCK: a
/// FIFO fails rather than wait for a reader), a file that may not be written
/// or a read-only drive. Nothing is truncated or written.
OutputTarget ExistingOutput(const std::string& path) {
  OutputTarget target;
  target.path = path;
  const int fd = OpenRetrying(AT_FDCWD, path.c_str(),
                              O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return target;  // a new name, or a folder that is missing
    FailWithErrno(errno, HostAccess::Creating);
  }
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  const int error = errno;
  ::close(fd);
  if (!known) FailWithErrno(error, HostAccess::Creating);
  if (!S_ISREG(st.st_mode)) throw ProgramError(error_code::kBadFileNumber);
  target.file = RegularFile{IdentityOf(st), st.st_uid, st.st_gid, st.st_mode};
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
    temporary_->Publish(true);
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
  const int fd = OpenRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) FailWithErrno(errno, HostAccess::Reading);
  return AdoptRegularInput(fd);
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
  FailWithErrno(errno, HostAccess::Reading);
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
  FailWithErrno(errno, HostAccess::Listing);
}

std::vector<DirectoryEntry> PosixFileSystem::List(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) FailWithErrno(errno, HostAccess::Listing);
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      int error = errno;
      ::closedir(dir);
      if (error != 0) FailWithErrno(error, HostAccess::Listing);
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
