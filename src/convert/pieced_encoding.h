#pragma once

// Binary to hex for a regular input of known size into a regular output: the
// listing's size up to its tail follows from the input's size before a byte is
// read, so the input is cut into chunks that kept threads and the caller read,
// encode into buffers of their own and write at their places in the output at
// once. Each buffer is written by the core that encoded it, still in its
// cache, and only the host's copy into the output (which the file system
// takes one at a time) is done in turn; a writing thread fed by others copies
// buffers made on other cores and waits whenever they fall behind.

#include <cstddef>
#include <cstdint>

#include "convert/engine.h"
#include "convert/listing.h"

namespace vornake {

/// The two files of a pieced encoding; any thread may call either at once.
class PiecedFiles {
 public:
  virtual ~PiecedFiles() = default;
  /// The `size` input bytes from `offset`, within the size given to
  /// ConvertToListingPieced; throws when the input was cut short since.
  virtual void ReadAt(uint64_t offset, uint8_t* bytes, size_t size) = 0;
  /// All `size` listing bytes at `offset`.
  virtual void WriteAt(uint64_t offset, const uint8_t* bytes, size_t size) = 0;
};

/// Input bytes of a chunk: a whole number of sums groups (so that a chunk's
/// listing starts a group), of blocks and of pages, and the listing of one,
/// with its sums lines, fits a buffer of the piece pool.
inline constexpr size_t kPiecedChunk = size_t{448} << 10;

/// The size from which a file is encoded in pieces.
inline constexpr uint64_t kPiecedEncodingFrom = uint64_t{8} << 20;

/// What ConvertToListing and the completion of a text output (the end mark
/// and filler to a whole block) make of the `size` bytes of `files`' input,
/// written at their offsets in its output, and the Checksum. The chunks of
/// `chunk` bytes (a multiple of kPiecedChunkUnit, at most kPiecedChunk) are
/// taken in turn by `threads` kept threads and the caller; the caller tells
/// `observer` of its own chunks (the observer is only ever called on its
/// thread), then of InputRead once every chunk is read and before the
/// listing's tail. The input's last, partial chunk and the tail are written
/// last, by the caller. A failure stops every thread from taking another
/// chunk; the failure of the first chunk that failed comes out once they
/// are all done, with what was written left to the caller to remove.
int16_t ConvertToListingPieced(PiecedFiles& files, uint64_t size, ConversionObserver& observer,
                               LineSums sums, int threads, size_t chunk = kPiecedChunk);

/// The input bytes of which every chunk is a multiple: a sums group.
inline constexpr size_t kPiecedChunkUnit = 256;

/// Kept threads worth taking beside the caller: one, so that a chunk is read
/// and encoded on one core while the other core writes (a third thread only
/// waits its turn to write, spinning on the file's lock); none on a machine
/// of one core, where the writing behind does better.
int PiecedEncodingThreads();

}  // namespace vornake
