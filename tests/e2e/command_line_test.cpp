// --help and --version answer on standard output without touching the
// terminal; an argument that is no command is a usage error before anything
// is drawn. The commands themselves: cli_test.cpp.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_fixture.h"

extern char** environ;

namespace vornake::e2e {
namespace {

struct ArgsRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

/// Runs the program with arguments, standard input from /dev/null.
ArgsRun RunWith(const std::vector<std::string>& args) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  ArgsRun run;
  // Small outputs: reading one pipe to its end before the other cannot block.
  run.out = ReadAll(out[0]);
  run.err = ReadAll(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(CommandLine, HelpAndVersionPrintToStandardOutput) {
  const ArgsRun help = RunWith({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: vornake ", 0), 0u) << help.out;
  for (const char* word : {"tohex", "tobin", "check", "Exit status"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.find('\x1b'), std::string::npos);  // no terminal codes

  const ArgsRun version = RunWith({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vornake " VORNAKE_VERSION_TEXT "\n");
  EXPECT_EQ(version.err, "");
}

TEST(CommandLine, AnyOtherArgumentIsAUsageErrorThatNamesIt) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-x"}, {"PROG.COM"}, {"--help", "extra"}, {"--versions"}}) {
    const ArgsRun run = RunWith(args);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("'" + args.back() + "'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(see vornake --help)"), std::string::npos) << run.err;
  }
  // What was typed is shown escaped: it must not set the title or clear the terminal.
  const ArgsRun typed = RunWith({"check", "--x\x1b]0;pwned\a\x1b[2J.HEX"});
  EXPECT_EQ(typed.status, 2);
  EXPECT_EQ(typed.err,
            "vornake: check: unknown option '--x\\x1b]0;pwned\\x07\\x1b[2J.HEX' (see vornake "
            "--help)\n");
}

}  // namespace
}  // namespace vornake::e2e
