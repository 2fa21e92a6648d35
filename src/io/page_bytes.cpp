#include "io/page_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace vornake {

struct PiecePool::State {
  mutable std::mutex mutex;
  std::vector<uint8_t*> free;
  std::vector<uint8_t*> all;  ///< every buffer made, taken or free
  bool resident = false;
  bool scribble = false;
  uint8_t scribble_value = 0;
};

namespace {

/// Maps every page of a buffer for writing, its bytes as they are.
void Populate(uint8_t* buffer) {
  if (::madvise(buffer, PiecePool::kBufferSize, MADV_POPULATE_WRITE) == 0) return;
  // A kernel before 5.14: each page written once with the byte it holds.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  for (size_t at = 0; at < PiecePool::kBufferSize; at += page) {
    volatile uint8_t* byte = buffer + at;
    *byte = *byte;
  }
}

uint8_t* MakeBuffer(bool resident) {
  // Anonymous pages: zero when first touched, by the kernel, and only then.
  void* at = ::mmap(nullptr, PiecePool::kBufferSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | (resident ? MAP_POPULATE : 0), -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(at);
}

}  // namespace

PiecePool& PiecePool::Shared() {
  // Made on first use and never destroyed: a kept thread may still hold a
  // buffer while static destructors run.
  static PiecePool* const pool = new PiecePool();
  return *pool;
}

PiecePool::State& PiecePool::state() const {
  static State* const state = new State();
  return *state;
}

uint8_t* PiecePool::Take() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.free.empty()) {
    uint8_t* buffer = s.free.back();
    s.free.pop_back();
    return buffer;
  }
  uint8_t* buffer = MakeBuffer(s.resident);
  s.all.push_back(buffer);
  return buffer;
}

void PiecePool::Give(uint8_t* buffer) {
  if (buffer == nullptr) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.scribble) std::memset(buffer, s.scribble_value, kBufferSize);
  s.free.push_back(buffer);
}

void PiecePool::MakeResident() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.resident) return;
  s.resident = true;
  // Those in use are mapped too (no thread writes behind or reads ahead
  // before the first large file); populating keeps every byte as it is.
  for (uint8_t* buffer : s.all) Populate(buffer);
  while (s.all.size() < kStandardSet) {
    s.all.push_back(MakeBuffer(true));
    s.free.push_back(s.all.back());
  }
}

size_t PiecePool::buffers_made() const {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.all.size();
}

bool PiecePool::resident() const {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.resident;
}

void PiecePool::SetScribble(bool on, uint8_t value) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.scribble = on;
  s.scribble_value = value;
}

}  // namespace vornake
