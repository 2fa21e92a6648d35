#include "host/temporary_output.h"
#include "host/temporary_output_test_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vornake {
namespace {

namespace fs = std::filesystem;

/// Each case runs with unnamed files and, as on a file system without them,
/// with named temporary files.
class TemporaryOutputTest : public TemporaryOutputFolderTest {};

TEST_P(TemporaryOutputTest, ANewNameGetsTheWholeFileAndNothingElseStays) {
  TemporaryOutput output;
  Write(output, "new bytes");
  // Until it is published nothing stands under the name, and with unnamed files no name at all.
  const std::vector<std::string> written = Names();
  EXPECT_EQ(std::count(written.begin(), written.end(), "OUT"), 0);
  EXPECT_EQ(written.size(), unnamed_ ? 0u : 1u);
  output.Publish(false);
  EXPECT_EQ(Names(), std::vector<std::string>{"OUT"});
  EXPECT_EQ(Get("OUT"), "new bytes");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(ModeOf("OUT"), 0666 & ~mask);
}

TEST_P(TemporaryOutputTest, ANameThatCameMeanwhileIsKeptUnlessReplacing) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "keep");
    TemporaryOutput output;
    Write(output, "new bytes");
    Put("OUT", "came meanwhile", 0640);
    if (replace) {
      output.Publish(true);
      EXPECT_EQ(Get("OUT"), "new bytes");
      // The unnamed file, still open, takes the modes of what it replaces.
      if (unnamed_) {
        EXPECT_EQ(ModeOf("OUT"), 0640u);
      }
    } else {
      try {
        output.Publish(false);
        ADD_FAILURE() << "published onto a name that came meanwhile";
      } catch (const HostFailure& failure) {
        EXPECT_EQ(failure.host_error(), EEXIST);
      }
      output.Discard();
      EXPECT_EQ(Get("OUT"), "came meanwhile");
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"OUT"});
    fs::remove(Path("OUT"));
  }
}

TEST_P(TemporaryOutputTest, AReplacedFileStaysAsItWasUntilItIsPublishedAndKeepsItsModes) {
  Put("OUT", "old bytes", 0604);
  {
    // Given up (a full disk, a failure): the old file as it was, nothing else.
    TemporaryOutput output;
    Write(output, "new bytes");
    EXPECT_EQ(Get("OUT"), "old bytes");
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"OUT"});
  EXPECT_EQ(Get("OUT"), "old bytes");
  TemporaryOutput output;
  Write(output, "new bytes");
  EXPECT_EQ(Get("OUT"), "old bytes");
  output.Publish(true);
  EXPECT_EQ(Get("OUT"), "new bytes");
  EXPECT_EQ(ModeOf("OUT"), 0604u);
  EXPECT_EQ(Names(), std::vector<std::string>{"OUT"});
}

/// An access ACL in the kernel's form: the owner rw, user 65534 r, the group
/// r (mask r), others nothing.
std::string AccessAcl() {
  std::string acl;
  const auto put = [&acl](uint32_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) acl += static_cast<char>(value >> (8 * i) & 0xff);
  };
  put(2, 4);  // the version
  const struct {
    uint16_t tag, permissions;
    uint32_t id;
  } entries[] = {{0x01, 6, ~0u}, {0x02, 4, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  for (const auto& e : entries) {
    put(e.tag, 2);
    put(e.permissions, 2);
    put(e.id, 4);
  }
  return acl;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "none: " + std::string(std::strerror(errno)) : std::string(value, n);
}

TEST_P(TemporaryOutputTest, AReplacedFileLendsItsExtendedAttributesAndItsAcl) {
  Put("OUT", "old bytes", 0640);
  const std::string acl = AccessAcl();
  if (::setxattr(Path("OUT").c_str(), "user.vornake", "kept", 4, 0) != 0 ||
      ::setxattr(Path("OUT").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no extended attributes or ACLs here: " << std::strerror(errno);
  }
  TemporaryOutput output;
  Write(output, "new bytes");
  output.Publish(true);
  EXPECT_EQ(Get("OUT"), "new bytes");
  EXPECT_EQ(Attribute(Path("OUT"), "user.vornake"), "kept");
  EXPECT_EQ(Attribute(Path("OUT"), "system.posix_acl_access"), acl);
  EXPECT_EQ(ModeOf("OUT"), 0640u);
  // A file with none lends none.
  Put("PLAIN", "plain", 0644);
  TemporaryOutput plain;
  const std::shared_ptr<HostFolder> folder = Folder();
  auto file = plain.Create(folder, folder->Resolve("PLAIN", Path("PLAIN")));
  file->Close();
  plain.Publish(true);
  EXPECT_EQ(Attribute(Path("PLAIN"), "user.vornake"), "none: No data available");
}

INSTANTIATE_TEST_SUITE_P(Files, TemporaryOutputTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
}  // namespace vornake
