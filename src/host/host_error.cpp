#include "host/host_error.h"

#include <cerrno>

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
    case EEXIST:  // a name taken meanwhile by another file
      return creating ? kFileAlreadyOpen : kDiskMediaError;
    case ENXIO:  // a FIFO without a reader, a device that is not there
      return creating ? kBadFileNumber : kDiskMediaError;
    case EIO:
    default:
      return kDiskMediaError;
  }
}

void FailWithErrno(int error, HostAccess access) {
  throw HostFailure(ErrorCodeForErrno(error, access), error, access);
}

}  // namespace vornake
