#include "cli/temporary_output.h"

#include "cli/ending_signals.h"

namespace vornake::cli {

namespace {

/// The ending signals' one file to remove.
class SignalsWatch : public TemporaryNameWatch {
 public:
  void Guarded(const std::function<void()>& change) override {
    // Named, so that the signals stay blocked until `change` has returned.
    const EndingSignalsBlocked blocked;
    change();
  }
  bool Watch(const std::string& path) override { return SetFileToRemove(path); }
};

}  // namespace

TemporaryNameWatch& EndingSignalsWatch() {
  static SignalsWatch watch;
  return watch;
}

}  // namespace vornake::cli
