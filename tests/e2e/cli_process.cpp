#include "cli_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace vornake::e2e {

std::vector<std::string> FilesHeldOpen(pid_t pid, const std::string& folder) {
  std::vector<std::string> held;
  std::error_code error;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.starts_with(folder)) held.push_back(std::move(target));
  }
  return held;
}

std::function<void()> HostFault(const std::string& faults) {
  return [faults] {
    setenv("LD_PRELOAD", VORNAKE_HOST_FAULTS, 1);
    setenv("VORNAKE_HOST_FAULT", faults.c_str(), 1);
    // Not built with AddressSanitizer, it comes before that build's runtime.
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string options = (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
  };
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

/// A write to the program's input that fails with EPIPE, not SIGPIPE, when
/// the program has already ended without reading it all (a refusal reads
/// nothing): the test process must not die of it. SIGPIPE is blocked for the
/// write on this thread alone, and the one it raised taken away.
ssize_t WriteToProgram(int fd, std::string_view bytes) {
  sigset_t pipe, before;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &before);
  const ssize_t n = write(fd, bytes.data(), bytes.size());
  // The signal calls below may overwrite errno, and an emptied sigtimedwait leaves EAGAIN, which
  // Finish would take for a full pipe.
  const int error = errno;
  if (n < 0 && error == EPIPE) {
    const timespec now{0, 0};
    // The pending signal must be taken while still blocked, since restoring the old mask first
    // would deliver it. The zero timeout makes the call return at once when none is pending.
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return n;
}

}  // namespace

CliProcess::CliProcess(const std::string& dir, const CliCommand& command) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the program from inheriting the parent's ends. Holding the write end of
  // its own input, it would wait forever for end of file. The copies dup2 makes on 0, 1 and 2 stay
  // open across exec.
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  std::vector<char*> argv{const_cast<char*>(command.program.c_str())};
  for (const std::string& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    dup2(in[0], 0);
    dup2(command.out_fd >= 0 ? command.out_fd : out[1], 1);
    dup2(command.err_fd >= 0 ? command.err_fd : err[1], 2);
    // Whatever the test runner ignores or blocks, the program starts with the
    // defaults; a signal that dumps core leaves no file behind.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (command.child_setup) command.child_setup();
    execvp(command.program.c_str(), argv.data());
    _exit(121);
  }
  // While the parent held these write ends, reading the outputs would not reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

CliProcess::~CliProcess() {
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

bool CliProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = WriteToProgram(in_, bytes);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void CliProcess::Feed(std::string_view piece, const std::function<bool()>& done, double seconds) {
  const double deadline = Seconds() + seconds;
  while (!done() && Seconds() < deadline) {
    if (!Write(piece)) break;
    usleep(20000);
  }
}

void CliProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void CliProcess::CloseOutputReader() {
  if (out_ >= 0) close(out_);
  out_ = -1;
}

CliRun CliProcess::Finish(std::string_view input, double seconds,
                          const std::function<void()>& meanwhile) {
  CliRun run;
  const double deadline = Seconds() + seconds;
  if (input.empty()) CloseInput();
  // A blocking write of a large input could hang while the program itself waits for its full
  // output pipe to be read. With 100000 bytes and 65536 free, the write takes 65536 and the other
  // 34464 wait for a later round.
  if (in_ >= 0) fcntl(in_, F_SETFL, O_NONBLOCK);
  while ((in_ >= 0 || out_ >= 0 || err_ >= 0) && Seconds() < deadline) {
    std::vector<pollfd> fds;
    if (in_ >= 0) fds.push_back({in_, POLLOUT, 0});
    if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
    if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
    if (meanwhile) meanwhile();
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == in_) {
        const ssize_t n = WriteToProgram(in_, input);
        if (n > 0) input.remove_prefix(static_cast<size_t>(n));
        // Any other error, such as EPIPE, drops the remaining input, so the pipe closes below
        // while the outputs are still read.
        if (n < 0 && errno != EAGAIN) input = {};
        if (input.empty()) CloseInput();
        continue;
      }
      char buffer[65536];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n > 0) {
        (p.fd == out_ ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      } else {
        close(p.fd);
        (p.fd == out_ ? out_ : err_) = -1;
      }
    }
  }
  run.exit = Wait(deadline, meanwhile);
  return run;
}

ExitInfo CliProcess::Wait(double deadline, const std::function<void()>& meanwhile) {
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    // A program still running after Finish used up the time is killed on the first pass, and the
    // blocking waitpid then collects its status.
    if (Seconds() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    if (meanwhile) meanwhile();
    usleep(2000);
  }
  waited_ = true;
  return DecodeStatus(status);
}

CliRun RunCli(const std::string& dir, const std::vector<std::string>& args, std::string_view input,
              const std::function<void()>& child_setup) {
  CliProcess process(dir, args, child_setup);
  return process.Finish(input);
}

}  // namespace vornake::e2e
