#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vornake {

/// Bytes of a piece: the most that one read or write of the slot forms moves
/// at once, and the window that check maps a listing in. A multiple of the
/// page size and of the block.
inline constexpr size_t kPieceSize = size_t{1} << 20;

/// The buffers of the slot forms' pieces, for the whole process: every file
/// takes its pieces from here and gives them back when it is done with them,
/// so that no file allocates, maps or zero-fills a piece of its own.
///
/// Each buffer starts at a page boundary (the kernel copies into and out of
/// such a buffer several times faster than one a few bytes off) and holds
/// kBufferSize bytes: a full piece of 1 MiB and the room after it. A buffer
/// is address space until it is written: a piece costs the pages its bytes
/// reach, so a file of 20 KB costs 20 KB of it, not 1 MiB. A buffer taken
/// again holds what its last user left there; nothing is cleared, and every
/// user reads only the bytes it put in.
///
/// A large file (more than a piece on either side) makes the pool resident:
/// the standard set of buffers (three for reading ahead, three for writing
/// behind) is then made and every page of every buffer mapped, once for the
/// process, so that memory does not depend on how much passes through.
class PiecePool {
 public:
  /// A full piece and the room for the completion of a file, page-rounded.
  static constexpr size_t kBufferSize = kPieceSize + 4096;
  /// Buffers of the standard set: what one large input and one large output
  /// hold at once.
  static constexpr size_t kStandardSet = 6;

  /// The process's pool; never destroyed (the kept threads may outlive main).
  static PiecePool& Shared();

  /// A buffer of kBufferSize bytes; its contents are unspecified.
  uint8_t* Take();
  void Give(uint8_t* buffer);
  /// Makes the standard set and maps every page of every buffer, once.
  void MakeResident();

  // For tests.
  /// Buffers made so far (taken or free).
  size_t buffers_made() const;
  bool resident() const;
  /// When set, a buffer given back is filled with `value`, so that a byte of
  /// an earlier file that reaches a later one shows.
  void SetScribble(bool on, uint8_t value = 0xA5);

 private:
  PiecePool() = default;
  struct State;
  State& state() const;
};

/// A buffer of the pool, given back when dropped.
struct GiveBack {
  void operator()(uint8_t* bytes) const { PiecePool::Shared().Give(bytes); }
};
using PageBytes = std::unique_ptr<uint8_t[], GiveBack>;

/// A buffer of the pool (PiecePool::kBufferSize bytes, contents unspecified).
inline PageBytes TakePageBytes() {
  return PageBytes(PiecePool::Shared().Take());
}

}  // namespace vornake
