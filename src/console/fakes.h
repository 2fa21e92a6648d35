#pragma once

// Scripted stand-ins for the terminal, for tests that run the screen and
// keyboard layer without a terminal and without waiting.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/platform.h"
#include "console/screen.h"

namespace vornake::testing {

/// Virtual time: waiting advances it at once.
class FakeClock : public Clock {
 public:
  double Now() override { return now; }
  void WaitUntil(double when) override {
    if (when > now) now = when;
  }
  double now = 0;
};

struct Tone {
  int hertz;
  double start;
  double seconds;
};

/// Records every tone with its start time.
class FakeTones : public ToneSink {
 public:
  explicit FakeTones(Clock& clock) : clock_(clock) {}
  void StartTone(int hertz, double seconds) override {
    tones.push_back({hertz, clock_.Now(), seconds});
  }
  int Count(int hertz) const {
    int n = 0;
    for (const Tone& t : tones) n += t.hertz == hertz;
    return n;
  }
  std::vector<Tone> tones;

 private:
  Clock& clock_;
};

/// Keys typed in advance. When the script runs dry, a wait ends the program,
/// so a test that waits for a key it did not script fails instead of hanging.
class FakeKeys : public KeySource {
 public:
  struct Exhausted {};
  std::string TakeKey() override {
    if (keys.empty()) return {};
    std::string k = std::move(keys.front());
    keys.pop_front();
    if (k == kBreak) {
      break_pending = true;
      return TakeKey();
    }
    idle_waits_ = 0;
    return k;
  }
  void AwaitInput() override {
    // A wait that nothing can end, or one repeated while the code under test
    // never takes what waits (a break it ignores), fails the test instead of hanging.
    if ((keys.empty() && !break_pending) || ++idle_waits_ > kMaxIdleWaits) throw Exhausted{};
  }
  bool TakeBreakRequest() override {
    if (!keys.empty() && keys.front() == kBreak) {
      keys.pop_front();
      break_pending = true;
    }
    if (break_pending) idle_waits_ = 0;
    return std::exchange(break_pending, false);
  }
  /// Queues each character as a key.
  void Type(std::string_view text) {
    for (char c : text) keys.emplace_back(1, c);
  }
  void Press(std::string key) { keys.push_back(std::move(key)); }
  /// A Ctrl-Break at this point of the script.
  void PressBreak() { keys.push_back(kBreak); }

  std::deque<std::string> keys;
  bool break_pending = false;

 private:
  inline static const std::string kBreak = "<break>";
  static constexpr int kMaxIdleWaits = 1000;
  int idle_waits_ = 0;
};

/// Counts presentations; shows nothing.
class FakeDisplay : public Display {
 public:
  void Present(const Screen&, bool urgent) override { ++(urgent ? urgent_count : lazy_count); }
  int urgent_count = 0;
  int lazy_count = 0;
};

/// A Console over a fresh Screen and the fakes above.
struct FakeConsole {
  FakeClock clock;
  FakeTones tones{clock};
  FakeKeys keys;
  FakeDisplay display;
  Screen screen;
  Console console{screen, keys, tones, clock, display};
};

}  // namespace vornake::testing
