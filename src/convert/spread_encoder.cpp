#include "convert/spread_encoder.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>

#include "convert/hex_codec.h"
#include "convert/listing_format.h"

namespace vornake {

void LineEncoder::EncodeLines(const uint8_t* bytes, size_t lines, uint8_t* text) {
  hex_codec::EncodeLines(bytes, lines, text);
}

SpreadEncoder::SpreadEncoder(int threads) {
  slices_.resize(static_cast<size_t>(std::max(threads, 0)));
  for (size_t i = 0; i < slices_.size(); ++i) {
    auto thread = std::make_unique<KeptThread>();
    if (!thread->Start([this, i] { Work(i); })) break;
    threads_.push_back(std::move(thread));
  }
  slices_.resize(threads_.size());
}

SpreadEncoder::~SpreadEncoder() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  posted_.notify_all();
  for (auto& thread : threads_) thread->Wait();
}

void SpreadEncoder::Work(size_t index) {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    posted_.wait(lock, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_;
    const Slice slice = slices_[index];
    lock.unlock();
    if (slice.lines > 0) hex_codec::EncodeLines(slice.bytes, slice.lines, slice.text);
    lock.lock();
    if (--pending_ == 0) finished_.notify_one();
  }
}

void SpreadEncoder::EncodeLines(const uint8_t* bytes, size_t lines, uint8_t* text) {
  if (threads_.empty() || lines < kSpreadFrom) {
    hex_codec::EncodeLines(bytes, lines, text);
    return;
  }
  const size_t parts = threads_.size() + 1;
  const size_t each = (lines + parts - 1) / parts;
  {
    const std::lock_guard lock(mutex_);
    for (size_t i = 0; i < slices_.size(); ++i) {
      const size_t first = std::min(lines, i * each);
      slices_[i] = {bytes + first * kLineValues, std::min(each, lines - first),
                    text + first * kLineChars};
    }
    pending_ = slices_.size();
    ++round_;
  }
  posted_.notify_all();
  // The caller's slice, the last.
  const size_t first = std::min(lines, slices_.size() * each);
  hex_codec::EncodeLines(bytes + first * kLineValues, lines - first, text + first * kLineChars);
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return pending_ == 0; });
}

int SpreadEncodingThreads() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 0;
  // Only cores that are idle: on a machine busy with other work, threads of
  // our own only take turns with the writer's and slow it down.
  double load = 0;
  if (::getloadavg(&load, 1) != 1) return 0;
  return std::clamp(CPU_COUNT(&cores) - 3 - static_cast<int>(load + 0.5), 0, 3);
}

}  // namespace vornake
