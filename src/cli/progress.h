#pragma once

// The progress line of long work on a terminal's standard error: one line,
// redrawn in place with a carriage return and blanks, erased with a carriage
// return and clear to the end of the line (ESC [ K, the one escape sequence)
// when the file is done or a signal ends the program. No terminal modes.

#include <cstdint>
#include <optional>
#include <string>

namespace vornake::cli {

/// What erases the progress line: a carriage return and clear to the end of
/// the line. Written here and by the ending signals' handler.
inline constexpr char kEraseLine[] = "\r\x1b[K";

/// The line for `done` bytes of `total` (none when the size is unknown) after
/// `seconds`: the name, share done, bytes, rate and time left; bytes and rate
/// only without a total. At most `width` characters: a long name is cut at
/// its start, and on a line too narrow for it the name goes, then the
/// figures from the last (time left, rate), the rest cut at the width.
std::string ProgressText(const std::string& name, uint64_t done, std::optional<uint64_t> total,
                         double seconds, size_t width = 79);

/// The width a line on terminal `fd` may take: one less than its columns,
/// so the cursor never wraps; 79 where the terminal does not say.
size_t LineWidth(int fd);

/// Draws ProgressText on a descriptor once a file has been in work for more
/// than half a second, at most ten times a second. Times are in seconds.
class ProgressLine {
 public:
  /// `fd` < 0: draws nothing.
  explicit ProgressLine(int fd) : fd_(fd) {}
  void Start(const std::string& name, std::optional<uint64_t> total, double now);
  void Update(uint64_t done, double now);
  /// Draws nothing more for this file (its output goes to the same terminal).
  void Hide();
  /// Erases the line if one stands.
  void Finish();
  /// The descriptor the line is drawn on, -1 for none.
  int fd() const { return fd_; }

 private:
  void Write(const std::string& text);

  int fd_;
  std::string name_;
  std::optional<uint64_t> total_;
  double start_ = 0;
  double last_draw_ = 0;
  size_t shown_ = 0;  ///< characters of the line standing now
  bool hidden_ = false;
};

}  // namespace vornake::cli
