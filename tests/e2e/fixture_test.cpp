// The fixture itself: a failing test that never started a terminal (a
// command-line case) still ends as a plain failure that shows its message.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "e2e_fixture.h"

namespace vornake::e2e {
namespace {

class FixtureProbe : public E2eTest {};

// Run only by the case below, in a child process of this binary.
TEST_F(FixtureProbe, DISABLED_FailsWithoutATerminal) {
  ADD_FAILURE() << "the probe's own failure text";
}

TEST(E2eFixture, AFailureWithoutATerminalShowsWhatFailed) {
  const std::string command = "/proc/" + std::to_string(getpid()) +
                              "/exe --gtest_also_run_disabled_tests"
                              " --gtest_filter=FixtureProbe.DISABLED_FailsWithoutATerminal 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, child)) > 0) output.append(buffer, n);
  const int status = pclose(child);
  ASSERT_TRUE(WIFEXITED(status)) << "the probe ended by a signal:\n" << output;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  EXPECT_NE(output.find("the probe's own failure text"), std::string::npos) << output;
  EXPECT_NE(output.find("No terminal was started"), std::string::npos) << output;
}

}  // namespace
}  // namespace vornake::e2e
