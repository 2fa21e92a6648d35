#pragma once

// The command line run as a plain process: standard input a pipe the test
// writes or holds open, standard output and error captured (or sent to a
// descriptor of the test's choosing), in a folder of the test's choosing.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_fixture.h"
#include "pty_session.h"

namespace vornake::e2e {

/// A steady clock in seconds, for deadlines.
double Seconds();

struct CliRun {
  ExitInfo exit;
  std::string out;
  std::string err;
};

/// What to start; the program is looked up on PATH when it has no slash.
struct CliCommand {
  std::string program = kProgram;
  std::vector<std::string> args;
  /// Runs in the child last before exec, to change any of its descriptors,
  /// limits or environment.
  std::function<void()> child_setup;
  int out_fd = -1;  ///< standard output goes here instead of the pipe
  int err_fd = -1;  ///< standard error goes here instead of the pipe
};

/// One run of a program. The child starts with every signal at its default,
/// none blocked, and no core files. A child still running at destruction is
/// killed.
class CliProcess {
 public:
  CliProcess(const std::string& dir, const CliCommand& command);
  /// build/vornake with `args`.
  CliProcess(const std::string& dir, const std::vector<std::string>& args,
             const std::function<void()>& child_setup = {}, int err_fd = -1, int out_fd = -1)
      : CliProcess(dir, CliCommand{kProgram, args, child_setup, out_fd, err_fd}) {}
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// Writes to standard input; false once the program no longer reads it.
  bool Write(std::string_view bytes);
  /// Writes `piece` every 20 ms until `done` says so, the program stops
  /// reading, or `seconds` pass.
  void Feed(std::string_view piece, const std::function<bool()>& done, double seconds);
  void CloseInput();
  void CloseOutputReader();

  /// Gives `input` to standard input and closes it, reads both outputs to
  /// their end and waits for the program, at most `seconds` in all;
  /// `meanwhile` runs all the while (to read a terminal, say).
  CliRun Finish(std::string_view input = {}, double seconds = 60,
                const std::function<void()>& meanwhile = {});
  /// Waits for the program, killing it at `deadline` (on the Seconds() clock).
  ExitInfo Wait(double deadline, const std::function<void()>& meanwhile = {});

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool waited_ = false;
};

/// The files process `pid` holds open whose paths begin with `folder`.
std::vector<std::string> FilesHeldOpen(pid_t pid, const std::string& folder);

/// A child's set-up that loads the library making the host fail as `faults`
/// says (one fault, or a list: "no-tmpfile,slow-write").
std::function<void()> HostFault(const std::string& faults);

/// build/vornake with `args` in `dir`, given `input`: how it ended and what it wrote.
CliRun RunCli(const std::string& dir, const std::vector<std::string>& args,
              std::string_view input = {}, const std::function<void()>& child_setup = {});

}  // namespace vornake::e2e
