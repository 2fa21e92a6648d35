/*
 * Connects the temporary output to the ending signals, which learn from g_watch which file to
 * remove.
 */
#include "cli/temporary_output.h"

#include "cli/ending_signals.h"

namespace vornake::cli {

namespace {

/// The ending signals' one file to remove.
class EndingSignalsWatch : public TemporaryNameWatch {
 public:
  void Guarded(const std::function<void()>& change) override {
    // Named, so that the signals stay blocked until `change` has returned.
    const EndingSignalsBlocked blocked;
    change();
  }
  bool Watch(const std::string& path) override { return SetFileToRemove(path); }
};

EndingSignalsWatch g_watch;

}  // namespace

TemporaryOutput::TemporaryOutput() : vornake::TemporaryOutput(&g_watch) {}

}  // namespace vornake::cli
