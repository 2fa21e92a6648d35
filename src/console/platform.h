#pragma once

#include <string>

namespace vornake {

class Screen;

/// Where keys come from. Key texts are one character, or code 0 and a scan
/// code (scan code set 1) for keys without a character.
class KeySource {
 public:
  virtual ~KeySource() = default;
  /// The oldest waiting key, or the empty text when none waits. Never blocks.
  virtual std::string TakeKey() = 0;
  /// Blocks until a key waits or a break request is pending.
  virtual void AwaitInput() = 0;
  /// True when Ctrl-Break was pressed since the last call; clears the request.
  virtual bool TakeBreakRequest() = 0;
};

/// Where tones go; a tone plays on after StartTone returns.
class ToneSink {
 public:
  virtual ~ToneSink() = default;
  virtual void StartTone(int hertz, double seconds) = 0;
};

/// Time in seconds from an arbitrary start.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Now() = 0;
  /// Returns at `when` at the latest; may return early when a break arrives.
  virtual void WaitUntil(double when) = 0;
};

/// Shows the screen model.
class Display {
 public:
  virtual ~Display() = default;
  /// Brings the terminal up to date; when `urgent` is false it may wait for
  /// a later call (throttling during long work).
  virtual void Present(const Screen& screen, bool urgent) = 0;
};

}  // namespace vornake
