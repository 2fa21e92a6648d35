#pragma once

// The signals that end the command line: those that ask a process to stop
// (TERM, INT, HUP, QUIT, USR1, USR2, ALRM, PIPE, the real-time ones and the
// like, as the screen program has them). Before the process ends by one, a
// handler removes the temporary output file and erases the progress line,
// then lets the signal end the process with its default action, so that a
// shell sees the status it expects.

#include <string>

#include <signal.h>

namespace vornake::cli {

/// Readies the process for the ending signals: PIPE takes its default action
/// (also where the caller left it ignored), so that a closed pipe ends the
/// program at once and quietly, and for a command that writes files XFSZ is
/// ignored, so that a file grown too large is a failure to write. The
/// handlers themselves, for the ending signals (one the caller left ignored
/// stays ignored) and the same clean-up for the signals of a fault, come with
/// the first file to remove or progress line shown: until then the default
/// actions leave nothing behind.
void PrepareSignals(bool writes_files);

/// Blocks the ending signals for its lifetime, so that a handler never sees
/// a path or a line half changed.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

/// Ends the program as SIGPIPE does (temporary file removed, progress line
/// erased, the signal's status), for a closed pipe reported as EPIPE.
void EndByClosedPipe();

/// The file a signal must remove, or none (empty). Call with the signals blocked;
/// false when the path is too long to keep.
bool SetFileToRemove(const std::string& path);
/// The descriptor on which a progress line stands now, or -1.
void SetProgressShownOn(int fd);

}  // namespace vornake::cli
