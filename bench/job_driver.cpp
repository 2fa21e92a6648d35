// Runs one conversion job through the program's own code, with the answers
// of the file dialog scripted, for timing from the outside:
//
//   job_driver b2h|h2b <folder> <input name> <output name>
//
// The folder is drive C:. Nothing is drawn; the screen model is kept as the
// program keeps it, and row 20 (the checksum report) is printed at the end.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

#include "base/program_error.h"
#include "console/console.h"
#include "console/fixed_texts.h"
#include "errors/error_trap.h"
#include "files/drives.h"
#include "files/file_slots.h"
#include "host/posix_fs.h"
#include "jobs/conversions.h"

namespace vornake {
namespace {

/// The dialog's answers, key by key; a wait beyond them is a fault of the run.
class ScriptedKeys : public KeySource {
 public:
  void Type(std::string_view text) {
    for (char c : text) keys_.emplace_back(1, c);
  }
  std::string TakeKey() override {
    if (keys_.empty()) return {};
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
  }
  void AwaitInput() override {
    std::fputs("job_driver: the job waited for a key that was not scripted\n", stderr);
    std::_Exit(3);
  }
  bool TakeBreakRequest() override { return false; }

 private:
  std::deque<std::string> keys_;
};

class SilentTones : public ToneSink {
 public:
  void StartTone(int, double) override {}
};

class RealClock : public Clock {
 public:
  double Now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void WaitUntil(double) override {}
};

/// Shows nothing, like a terminal that is never looked at.
class NullDisplay : public Display {
 public:
  void Present(const Screen&, bool) override {}
};

int Run(std::string_view job, const char* folder, const char* input, const char* output) {
  if (::chdir(folder) != 0) {
    std::perror("job_driver: chdir");
    return 2;
  }
  PosixFileSystem fs;
  Drives drives(fs);
  FileSlots slots(drives);
  ScriptedKeys keys;
  SilentTones tones;
  RealClock clock;
  NullDisplay display;
  Screen screen;
  Console console(screen, keys, tones, clock, display);
  ErrorTrap trap(console, slots);
  const FixedTexts texts = BuildFixedTexts();
  JobContext context{console, slots, drives, trap, texts};

  keys.Type(std::string(input) + "\r" + output + "\r");
  try {
    const auto done = job == "b2h" ? ConvertBinaryToHex(context) : ConvertHexToBinary(context);
    if (!done) {
      std::fputs("job_driver: the dialog quit\n", stderr);
      return 3;
    }
  } catch (const ProgramError& e) {
    std::fprintf(stderr, "job_driver: failure %d\n", e.code());
    return 4;
  }
  std::string row = screen.RowText(20);
  row.erase(row.find_last_not_of(' ') + 1);
  std::printf("%s\n", row.c_str());
  return 0;
}

}  // namespace
}  // namespace vornake

int main(int argc, char** argv) {
  if (argc != 5 || (std::string_view(argv[1]) != "b2h" && std::string_view(argv[1]) != "h2b")) {
    std::fputs("usage: job_driver b2h|h2b <folder> <input name> <output name>\n", stderr);
    return 2;
  }
  return vornake::Run(argv[1], argv[2], argv[3], argv[4]);
}
