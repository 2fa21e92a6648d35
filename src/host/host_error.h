#pragma once

// The host's failures in the program's terms: what a failing call was doing,
// the program's code for its errno, and the failure that keeps both.

#include <cstdint>

#include "base/program_error.h"

namespace vornake {

/// What a host call was doing when it failed: the same errno means
/// different things while reading, creating, writing or listing.
enum class HostAccess { Reading, Creating, Writing, Listing };

/// The program's error code for a host errno:
///   53  ENOENT, ENOTDIR; ELOOP but while creating; also EACCES/EPERM when
///       opening for reading (a file the user may not read is, for this
///       program, not there)
///   61  ENOSPC, EDQUOT, EFBIG while writing
///   67  ENOSPC, EDQUOT while creating; EMFILE, ENFILE anywhere
///   70  EROFS, ETXTBSY; EACCES/EPERM while creating or writing
///   72  EIO; EACCES/EPERM while listing a folder; anything not named here
///   52  ENAMETOOLONG, EINVAL; creating over a directory (EISDIR), a special file
///       (ENXIO) or a symbolic link (ELOOP: an output name is never followed)
int16_t ErrorCodeForErrno(int error, HostAccess access);

/// A ProgramError that also keeps the host's reason (an errno) and what the
/// failing call was doing, for a message in the system's words.
class HostFailure : public ProgramError {
 public:
  HostFailure(int16_t code, int host_error, HostAccess access)
      : ProgramError(code), host_error_(host_error), access_(access) {}
  int host_error() const { return host_error_; }
  HostAccess access() const { return access_; }

 private:
  int host_error_;
  HostAccess access_;
};

/// Throws the HostFailure of `error` with the table's code.
[[noreturn]] void FailWithErrno(int error, HostAccess access);

}  // namespace vornake
