#include "host/temporary_output.h"
#include "host/temporary_output_test_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

INSTANTIATE_TEST_SUITE_P(Files, TemporaryOutputTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

}  // namespace
}  // namespace vornake
