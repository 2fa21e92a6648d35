#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "cli/ending_signals.h"

namespace vornake::cli {

namespace {

constexpr double kDelay = 0.5;
constexpr double kInterval = 0.1;

std::string Bytes(double n) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  while (n >= 1024 && unit + 1 < std::size(kUnits)) {
    n /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f %s", n, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", n, kUnits[unit]);
  }
  return text;
}

std::string Duration(double seconds) {
  // Rounded to the nearest second (never negative); lround would need libm.
  const long s = static_cast<long>(std::max(seconds, 0.0) + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

std::string ProgressText(const std::string& name, uint64_t done, std::optional<uint64_t> total,
                         double seconds, size_t width) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // The figures by weight: on a narrow line the last go first.
  std::vector<std::string> pieces;
  if (total && *total > 0) {
    const uint64_t shown = done < *total ? done : *total;
    char share[8];
    std::snprintf(share, sizeof share, "%3d%%", static_cast<int>(100 * shown / *total));
    pieces = {share,
              Bytes(static_cast<double>(shown)) + " of " + Bytes(static_cast<double>(*total)),
              Bytes(rate) + "/s"};
    if (rate > 0) pieces.push_back(Duration(static_cast<double>(*total - shown) / rate) + " left");
  } else {
    pieces = {Bytes(static_cast<double>(done)), Bytes(rate) + "/s"};
  }
  std::string figures;
  for (;;) {
    figures.clear();
    for (const std::string& piece : pieces) figures += (figures.empty() ? "" : "  ") + piece;
    if (figures.size() <= width || pieces.size() == 1) break;
    pieces.pop_back();
  }
  if (figures.size() > width) figures.resize(width);
  const size_t room = width > figures.size() + 2 ? width - figures.size() - 2 : 0;
  // A name needs room for more than the dots of its cut.
  if (room <= 3) return figures;
  std::string shown_name = name;
  if (shown_name.size() > room) {
    // Cut where a character starts: a UTF-8 continuation byte alone shows as junk.
    size_t from = shown_name.size() - (room - 3);
    while (from < shown_name.size() &&
           (static_cast<unsigned char>(shown_name[from]) & 0xc0) == 0x80) {
      ++from;
    }
    shown_name = "..." + shown_name.substr(from);
  }
  return shown_name + "  " + figures;
}

size_t LineWidth(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col - 1u;
  return 79;
}

void ProgressLine::Start(const std::string& name, std::optional<uint64_t> total, double now) {
  Finish();
  hidden_ = false;
  name_ = name;
  total_ = total;
  start_ = now;
  last_draw_ = now;
}

void ProgressLine::Update(uint64_t done, double now) {
  if (fd_ < 0 || hidden_ || now - start_ <= kDelay || (shown_ > 0 && now - last_draw_ < kInterval))
    return;
  last_draw_ = now;
  // Asked at every draw: the terminal may have been resized meanwhile.
  const size_t width = LineWidth(fd_);
  std::string text = ProgressText(name_, done, total_, now - start_, width);
  if (text.empty()) return;
  const size_t length = text.size();
  // Blanks over what a longer line before left, within the width now.
  const size_t before = std::min(shown_, width);
  if (length < before) text.append(before - length, ' ');
  text.insert(text.begin(), '\r');
  // Told before the line is drawn: a signal meanwhile erases what stands.
  SetProgressShownOn(fd_);
  shown_ = length;
  Write(text);
}

void ProgressLine::Hide() {
  Finish();
  hidden_ = true;
}

void ProgressLine::Finish() {
  if (shown_ == 0) return;
  // Erased first and withdrawn after, so that a signal in between still finds the descriptor;
  // erasing twice does no harm.
  Write(kEraseLine);
  shown_ = 0;
  SetProgressShownOn(-1);
}

void ProgressLine::Write(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a progress line that cannot be shown is no failure
    at += static_cast<size_t>(n);
  }
}

}  // namespace vornake::cli
