// Throughput of the listing writer and reader over memory: bytes of input
// per second (binary bytes for the writer, listing characters for the reader).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convert/hex_codec.h"
#include "convert/line_sum.h"
#include "convert/listing.h"
#include "convert/swap_counts.h"

namespace vornake {
namespace {

constexpr size_t kChunk = 24000;
/// Large enough that the listing is read from memory, not from one cache.
constexpr size_t kListingBytes = size_t{16} << 20;

std::vector<uint8_t> RandomBytes(size_t count) {
  std::mt19937_64 random(42);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

/// Counts the bytes and keeps none.
class NullSink : public ByteSink {
 public:
  void Write(std::span<const uint8_t> bytes) override { written += bytes.size(); }
  size_t written = 0;
};

/// The whole text at once, as a file slot hands out its buffer.
class MemorySource : public ByteSource {
 public:
  MemorySource(const std::string& text, size_t piece) : text_(text), piece_(piece) {}
  std::span<const uint8_t> Peek() override {
    if (pos_ == end_) end_ = std::min(text_.size(), pos_ + piece_);
    return {reinterpret_cast<const uint8_t*>(text_.data()) + pos_, end_ - pos_};
  }
  void Consume(size_t n) override { pos_ += n; }

 private:
  const std::string& text_;
  size_t piece_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

const std::string& WrittenListing() {
  static const std::string text = [] {
    const std::vector<uint8_t> bytes = RandomBytes(kListingBytes);
    struct StringSink : ByteSink {
      void Write(std::span<const uint8_t> b) override { s.append(b.begin(), b.end()); }
      std::string s;
    } sink;
    HexListingWriter writer(sink);
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
      writer.WriteChunk(bytes.data() + at, std::min(kChunk, bytes.size() - at));
    }
    writer.FinishListing(AddToChecksum(0, bytes.data(), bytes.size()));
    return sink.s;
  }();
  return text;
}

/// The line ends a listing may be saved with: 0 CR LF (the writer's), 1 LF, 2 CR.
enum LineEnd { kCrLf, kLf, kCr };

/// The written listing, or the same saved with LF or CR line ends.
const std::string& Listing(LineEnd end = kCrLf) {
  auto without = [](char c) {
    std::string text = WrittenListing();
    std::erase(text, c);
    return text;
  };
  static const std::string lf = without('\r');
  static const std::string cr = without('\n');
  return end == kLf ? lf : end == kCr ? cr : WrittenListing();
}

void BM_WriteChunk(benchmark::State& state) {
  const std::vector<uint8_t> bytes = RandomBytes(kChunk);
  NullSink sink;
  HexListingWriter writer(sink);
  for (auto _ : state) {
    writer.WriteChunk(bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_WriteChunk);

void BM_WriteHexByte(benchmark::State& state) {
  const std::vector<uint8_t> bytes = RandomBytes(kChunk);
  NullSink sink;
  HexListingWriter writer(sink);
  for (auto _ : state) {
    for (size_t i = 0; i < bytes.size(); ++i)
      writer.WriteHexByte(static_cast<int>(i + 1), bytes[i]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_WriteHexByte);

/// One codec path: 0 scalar, 1 SSSE3, 2 AVX2.
hex_codec::Path PathOf(const benchmark::State& state) {
  return static_cast<hex_codec::Path>(state.range(0));
}

void BM_EncodeLines(benchmark::State& state) {
  const hex_codec::Path path = PathOf(state);
  if (!hex_codec::Supported(path)) return state.SkipWithError("not supported by this CPU");
  const std::vector<uint8_t> bytes = RandomBytes(kChunk);
  std::vector<uint8_t> text(kChunk / 32 * kLineChars);
  for (auto _ : state) {
    hex_codec::EncodeLines(bytes.data(), kChunk / 32, text.data(), path);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_EncodeLines)->Arg(0)->Arg(1)->Arg(2);

LineEnd EndOf(const benchmark::State& state) {
  return static_cast<LineEnd>(state.range(1));
}

/// A chunk's lines on one codec path (first argument), with the line ends of
/// the second: the fast read takes them all alike.
void BM_DecodeWrittenLines(benchmark::State& state) {
  const hex_codec::Path path = PathOf(state);
  if (!hex_codec::Supported(path)) return state.SkipWithError("not supported by this CPU");
  const std::string& text = Listing(EndOf(state));
  const size_t lines = 750;
  std::vector<uint8_t> values(lines * 32);
  size_t chars = 0;
  for (auto _ : state) {
    const hex_codec::DecodedLines done = hex_codec::DecodeWrittenLines(
        reinterpret_cast<const uint8_t*>(text.data()), text.size(), lines, values.data(), path);
    if (done.lines != lines) return state.SkipWithError("a line left the fast road");
    chars = done.chars;
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chars));
}
BENCHMARK(BM_DecodeWrittenLines)->ArgsProduct({{0, 1, 2}, {kCrLf, kLf, kCr}});

void BM_ChecksumBulk(benchmark::State& state) {
  const std::vector<uint8_t> bytes = RandomBytes(kChunk);
  int16_t checksum = 0;
  for (auto _ : state) {
    checksum = AddToChecksum(checksum, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(checksum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_ChecksumBulk);

/// The swaps of a chunk's lines counted by their steps, on one codec path.
void BM_CountSwaps(benchmark::State& state) {
  const hex_codec::Path path = PathOf(state);
  if (!hex_codec::Supported(path)) return state.SkipWithError("not supported by this CPU");
  const std::vector<uint8_t> bytes = RandomBytes(kChunk);
  SwapCounts counts{};
  for (auto _ : state) {
    CountSwaps(bytes.data(), kChunk / 32, counts, path);
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_CountSwaps)->Arg(0)->Arg(2);

/// The line sums of a chunk's lines on one path (0 table, 1 carry-less
/// multiply, 2 the same 512 bits wide), in bytes of the values: a decoded
/// line of 32 values is 66 listing characters, so the sums keep up with
/// DecodeWrittenLines when this is at least 32 / 66 of its rate.
void BM_LineSums(benchmark::State& state) {
  const auto path = static_cast<line_sum::Path>(state.range(0));
  if (!line_sum::Supported(path)) return state.SkipWithError("not supported by this CPU");
  const std::vector<uint8_t> bytes = RandomBytes(kChunk);
  std::vector<uint16_t> sums(kChunk / 32);
  for (auto _ : state) {
    line_sum::FullLineSums(bytes.data(), sums.size(), sums.data(), path);
    benchmark::DoNotOptimize(sums.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_LineSums)->Arg(0)->Arg(1)->Arg(2);

/// The whole listing, line by line: ReadListingLine and PairValues.
void BM_ReadGeneral(benchmark::State& state) {
  const std::string& text = Listing();
  std::vector<uint8_t> values;
  values.reserve(256);
  for (auto _ : state) {
    MemorySource source(text, size_t{1} << 20);
    HexListingReader reader(source);
    while (!reader.AtListingEnd()) {
      const Text line = reader.ReadListingLine();
      values.clear();
      if (ClassifyLine(line) == LineKind::DataLine) PairValues(line, values);
      benchmark::DoNotOptimize(values.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadGeneral)->Unit(benchmark::kMillisecond);

/// The whole listing, written lines a chunk at a time, the rest line by
/// line; the line ends of the argument.
void BM_ReadFast(benchmark::State& state) {
  const std::string& text = Listing(static_cast<LineEnd>(state.range(0)));
  std::vector<uint8_t> values(kChunk);
  std::vector<uint8_t> line_values;
  line_values.reserve(256);
  for (auto _ : state) {
    MemorySource source(text, size_t{1} << 20);
    HexListingReader reader(source);
    while (!reader.AtListingEnd()) {
      if (reader.ReadWrittenLines(values.data(), kChunk / 32) > 0) continue;
      const Text line = reader.ReadListingLine();
      line_values.clear();
      if (ClassifyLine(line) == LineKind::DataLine) PairValues(line, line_values);
      benchmark::DoNotOptimize(line_values.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadFast)->Arg(kCrLf)->Arg(kLf)->Arg(kCr)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornake
