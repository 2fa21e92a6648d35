#include "host/host_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vornake {
namespace {

TEST(ErrorCodeForErrnoTest, HostErrorsBecomeTheProgramsCodes) {
  using A = HostAccess;
  struct Case {
    int error;
    HostAccess access;
    int16_t code;
  };
  for (Case c : {Case{ENOENT, A::Reading, 53},        Case{ENOTDIR, A::Creating, 53},
                 Case{ENOENT, A::Listing, 53},        Case{ENOSPC, A::Writing, 61},
                 Case{EDQUOT, A::Writing, 61},        Case{EFBIG, A::Writing, 61},
                 Case{ENOSPC, A::Creating, 67},       Case{EDQUOT, A::Creating, 67},
                 Case{EMFILE, A::Creating, 67},       Case{ENFILE, A::Reading, 67},
                 Case{EROFS, A::Creating, 70},        Case{EROFS, A::Writing, 70},
                 Case{EACCES, A::Creating, 70},       Case{EPERM, A::Writing, 70},
                 Case{EACCES, A::Reading, 53},        Case{EACCES, A::Listing, 72},
                 Case{EIO, A::Reading, 72},           Case{EIO, A::Writing, 72},
                 Case{ENAMETOOLONG, A::Creating, 52}, Case{EINVAL, A::Reading, 52},
                 Case{EISDIR, A::Creating, 52},       Case{ENXIO, A::Creating, 52},
                 Case{ELOOP, A::Creating, 52},        Case{ELOOP, A::Reading, 53},
                 Case{ENOMEM, A::Reading, 72},        Case{EEXIST, A::Creating, 55},
                 Case{EEXIST, A::Writing, 72}}) {
    SCOPED_TRACE(::testing::Message() << "errno " << c.error);
    EXPECT_EQ(ErrorCodeForErrno(c.error, c.access), c.code);
  }
}

TEST(HostFailureTest, KeepsTheErrnoAndWhatTheCallWasDoing) {
  try {
    FailWithErrno(ENOSPC, HostAccess::Writing);
    ADD_FAILURE() << "returned";
  } catch (const HostFailure& failure) {
    EXPECT_EQ(failure.code(), error_code::kDiskFull);
    EXPECT_EQ(failure.host_error(), ENOSPC);
    EXPECT_EQ(failure.access(), HostAccess::Writing);
  }
}

}  // namespace
}  // namespace vornake
