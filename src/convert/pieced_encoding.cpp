#include "convert/pieced_encoding.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "convert/hex_codec.h"
#include "convert/listing_format.h"
#include "io/kept_thread.h"
#include "io/page_bytes.h"

namespace vornake {

namespace {

static_assert(kPiecedChunkUnit == kLineValues * kLinesPerSumsLine &&
              kPiecedChunkUnit % kBlockSize == 0);
static_assert(kPiecedChunk % kPiecedChunkUnit == 0 && kPiecedChunk <= PiecePool::kBufferSize);

/// Characters of a full sums line, its line end included.
constexpr size_t kSumsLineChars = kSumsKeywordLength + kLinesPerSumsLine * (kSumDigits + 1) + 2;

/// Room past a chunk's listing for the tail: the closing line end, the sums
/// line of a last, shorter group, the checksum line, the end mark and filler.
constexpr size_t kTailRoom = 2 + kSumsLineChars + 32 + kBlockSize;

/// The listing of `values` input bytes, a multiple of a sums group.
constexpr size_t ChunkListingSize(size_t values, bool sums) {
  const size_t lines = values / kLineValues;
  return lines * kLineChars + (sums ? lines / kLinesPerSumsLine * kSumsLineChars : 0);
}
static_assert(ChunkListingSize(kPiecedChunk, true) + kTailRoom <= PiecePool::kBufferSize);

/// A buffer of fixed room that the listing writer encodes into.
class BufferSink : public ByteSink {
 public:
  explicit BufferSink(uint8_t* bytes) : bytes_(bytes) {}
  void Write(std::span<const uint8_t> bytes) override {
    if (bytes.size() > PiecePool::kBufferSize - size_) {
      throw std::logic_error("a chunk's listing larger than its buffer");
    }
    std::memcpy(bytes_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  std::span<uint8_t> Room(size_t size) override {
    return {bytes_ + size_, std::min(size, PiecePool::kBufferSize - size_)};
  }
  void Commit(size_t n) override { size_ += n; }
  void Fill(size_t n, uint8_t value) {
    if (n > PiecePool::kBufferSize - size_) throw std::logic_error("a tail larger than its room");
    std::memset(bytes_ + size_, value, n);
    size_ += n;
  }
  size_t size() const { return size_; }

 private:
  uint8_t* bytes_;
  size_t size_ = 0;
};

/// The chunks of one encoding and what the threads that take them share.
class Chunks {
 public:
  Chunks(PiecedFiles& files, size_t chunk, uint64_t count, LineSums sums)
      : files_(files),
        chunk_(chunk),
        count_(count),
        sums_(sums),
        listing_(ChunkListingSize(chunk, sums == LineSums::With)) {}

  /// Takes chunks until none is left or one failed; `done` after each one
  /// encoded here. The sum of the bytes taken is added to the total.
  template <typename Done>
  void Take(Done done) {
    const PageBytes input = TakePageBytes(), text = TakePageBytes();
    uint64_t sum = 0;
    for (;;) {
      const uint64_t index = next_.fetch_add(1, std::memory_order_relaxed);
      if (index >= count_ || failed_.load(std::memory_order_relaxed)) break;
      try {
        Encode(index, input.get(), text.get(), sum);
      } catch (...) {
        Fail(index, std::current_exception());
        break;
      }
      done();
    }
    sum_.fetch_add(sum, std::memory_order_relaxed);
  }

  /// Stops every thread from taking another chunk.
  void Stop() { failed_.store(true, std::memory_order_relaxed); }
  /// After every thread is done: the failure of the first chunk that failed.
  void Report() {
    const std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }
  uint64_t sum() const { return sum_.load(std::memory_order_relaxed); }
  size_t listing() const { return listing_; }

 private:
  void Encode(uint64_t index, uint8_t* input, uint8_t* text, uint64_t& sum) {
    files_.ReadAt(index * chunk_, input, chunk_);
    sum += hex_codec::SumBytes(input, chunk_);
    BufferSink sink(text);
    HexListingWriter(sink, sums_).WriteChunk(input, chunk_);
    files_.WriteAt(index * listing_, text, sink.size());
  }

  void Fail(uint64_t index, std::exception_ptr failure) {
    Stop();
    const std::lock_guard lock(mutex_);
    if (index < failed_at_) {
      failed_at_ = index;
      failure_ = std::move(failure);
    }
  }

  PiecedFiles& files_;
  const size_t chunk_;
  const uint64_t count_;
  const LineSums sums_;
  const size_t listing_;  ///< characters of a chunk's listing
  std::atomic<uint64_t> next_{0};
  std::atomic<bool> failed_{false};
  std::atomic<uint64_t> sum_{0};
  std::mutex mutex_;
  uint64_t failed_at_ = std::numeric_limits<uint64_t>::max();
  std::exception_ptr failure_;
};

/// The kept threads of one encoding, stopped and waited for however it ends.
class Helpers {
 public:
  explicit Helpers(Chunks& chunks) : chunks_(chunks) {}
  ~Helpers() {
    chunks_.Stop();
    Wait();
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  void Start(int threads) {
    for (int i = 0; i < threads; ++i) {
      auto thread = std::make_unique<KeptThread>();
      if (!thread->Start([this] { chunks_.Take([] {}); })) break;
      threads_.push_back(std::move(thread));
    }
  }
  void Wait() {
    for (auto& thread : threads_) thread->Wait();
  }

 private:
  Chunks& chunks_;
  std::vector<std::unique_ptr<KeptThread>> threads_;
};

}  // namespace

int16_t ConvertToListingPieced(PiecedFiles& files, uint64_t size, ConversionObserver& observer,
                               LineSums sums, int threads, size_t chunk) {
  if (chunk == 0 || chunk % kPiecedChunkUnit != 0 || chunk > kPiecedChunk) {
    throw std::logic_error("a chunk that is no whole number of sums groups");
  }
  const uint64_t whole = size / chunk;
  Chunks chunks(files, chunk, whole, sums);
  {
    Helpers helpers(chunks);
    helpers.Start(threads);
    chunks.Take([&] {
      observer.ChunkWriting(chunk);
      observer.ChunkWritten(chunk);
      observer.ChunkReading();
    });
    helpers.Wait();
    chunks.Report();
  }
  // The rest of the input, zero-filled to a whole block, and the tail.
  const size_t rest = static_cast<size_t>(size - whole * chunk);
  const size_t filled = (rest + kBlockSize - 1) / kBlockSize * kBlockSize;
  const PageBytes input = TakePageBytes(), text = TakePageBytes();
  files.ReadAt(whole * chunk, input.get(), rest);
  std::fill(input.get() + rest, input.get() + filled, uint8_t{0});
  const int16_t checksum = static_cast<int16_t>(
      (chunks.sum() + hex_codec::SumBytes(input.get(), rest)) % kChecksumModulus);
  BufferSink sink(text.get());
  HexListingWriter writer(sink, sums);
  writer.WriteChunk(input.get(), filled);
  observer.ChunkWriting(filled);
  observer.ChunkWritten(filled);
  observer.InputRead();
  writer.FinishListing(checksum);
  const uint64_t offset = whole * chunks.listing();
  const uint64_t length = offset + sink.size() + 1;
  sink.Fill(1 + (length + kBlockSize - 1) / kBlockSize * kBlockSize - length, kEndMark);
  files.WriteAt(offset, text.get(), sink.size());
  return checksum;
}

int PiecedEncodingThreads() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 0;
  return std::clamp(CPU_COUNT(&cores) - 1, 0, 1);
}

}  // namespace vornake
