#include "convert/swap_counts.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#define VORNAKE_X86 1
#include <immintrin.h>
#endif

namespace vornake {

namespace {

constexpr size_t kValues = kLineValues;

void CountScalar(const uint8_t* values, size_t lines, SwapCounts& counts) {
  for (size_t line = 0; line < lines; ++line, values += kValues) {
    for (size_t i = 0; i + 1 < 2 * kValues; ++i) ++counts[SwapSteps(values, i) + kMostSwapSteps];
  }
}

#ifdef VORNAKE_X86

// Each line's 63 steps go into two vectors: those inside the pairs (low digit
// minus high digit) and those across them (a pair's low digit minus the next
// pair's high digit; the last place, which has no next pair, counts at 0).
// The steps are then counted with table look-ups: each table gives two steps
// a counter of four bits in every byte, 1 for the one and 16 for the other,
// so one look-up counts two steps. A table holds 16 entries, so the steps
// from -15 to 0 are looked up by step + 127 (bit 7 clear, step + 15 below it)
// and those from 1 to 15 by step - 1 (negative steps set bit 7 and give 0).
__attribute__((target("avx2"))) uint64_t SumOfBytes(__m256i bytes) {
  const __m256i sums = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  return static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
}

/// Table `t` of a half: 1 at entry 2t, 16 at entry 2t + 1, except at entry
/// 15 of the lower half, which is step 0.
constexpr std::array<std::array<uint8_t, 32>, 8> kStepTables = [] {
  std::array<std::array<uint8_t, 32>, 8> tables{};
  for (size_t t = 0; t < 8; ++t) {
    for (size_t lane = 0; lane < 32; lane += 16) {
      tables[t][lane + 2 * t] = 1;
      if (2 * t + 1 < 15) tables[t][lane + 2 * t + 1] = 16;
    }
  }
  return tables;
}();

// Four-bit counters take 7 lines (two steps a line each); byte counters take
// 18 of those.
constexpr size_t kRun = 7, kBatch = 18 * kRun;
/// Of each line of a batch: the look-up indices inside and across, for the
/// lower half of the steps, then for the upper.
using Indices = uint8_t[kBatch][4][kValues];

/// The indices of `lines` lines, and lines that count nothing up to whole runs.
__attribute__((target("avx2"))) size_t StoreIndices(const uint8_t* values, size_t lines,
                                                    Indices& indices) {
  const __m256i low_digits = _mm256_set1_epi8(15);
  const __m256i but_last =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
  const __m256i lower = _mm256_set1_epi8(127), upper = _mm256_set1_epi8(-1);
  for (size_t l = 0; l < lines; ++l) {
    const __m256i line = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + l * kValues));
    const __m256i low = _mm256_and_si256(line, low_digits);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(line, 4), low_digits);
    // The line moved down by one byte, the last one zero.
    const __m256i next = _mm256_alignr_epi8(_mm256_permute2x128_si256(line, line, 0x81), line, 1);
    const __m256i next_high = _mm256_and_si256(_mm256_srli_epi16(next, 4), low_digits);
    const __m256i inside = _mm256_sub_epi8(low, high);
    const __m256i across = _mm256_sub_epi8(_mm256_and_si256(low, but_last), next_high);
    auto* out = reinterpret_cast<__m256i*>(indices[l]);
    _mm256_store_si256(out + 0, _mm256_add_epi8(inside, lower));
    _mm256_store_si256(out + 1, _mm256_add_epi8(across, lower));
    _mm256_store_si256(out + 2, _mm256_add_epi8(inside, upper));
    _mm256_store_si256(out + 3, _mm256_add_epi8(across, upper));
  }
  const size_t runs = (lines + kRun - 1) / kRun;
  for (size_t l = lines; l < runs * kRun; ++l) {
    auto* out = reinterpret_cast<__m256i*>(indices[l]);
    for (int i = 0; i < 4; ++i) _mm256_store_si256(out + i, i < 2 ? lower : upper);
  }
  return runs;
}

/// Counts the steps of four tables from `first` on, in one half, over
/// `runs` runs of lines; adds them to `counts` and returns how many.
__attribute__((target("avx2"))) uint64_t CountFourTables(const Indices& indices, size_t runs,
                                                         size_t half, size_t first,
                                                         SwapCounts& counts) {
  const __m256i low_digits = _mm256_set1_epi8(15);
  __m256i table[4], low[4], high[4];
  for (size_t j = 0; j < 4; ++j) {
    table[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kStepTables[first + j].data()));
    low[j] = high[j] = _mm256_setzero_si256();
  }
  for (size_t run = 0; run < runs; ++run) {
    __m256i nibbles[4];
    for (size_t j = 0; j < 4; ++j) nibbles[j] = _mm256_setzero_si256();
    for (size_t l = run * kRun; l < (run + 1) * kRun; ++l) {
      const auto* in = reinterpret_cast<const __m256i*>(indices[l]) + 2 * half;
      const __m256i inside = _mm256_load_si256(in), across = _mm256_load_si256(in + 1);
      for (size_t j = 0; j < 4; ++j) {
        nibbles[j] =
            _mm256_add_epi8(nibbles[j], _mm256_add_epi8(_mm256_shuffle_epi8(table[j], inside),
                                                        _mm256_shuffle_epi8(table[j], across)));
      }
    }
    for (size_t j = 0; j < 4; ++j) {
      low[j] = _mm256_add_epi8(low[j], _mm256_and_si256(nibbles[j], low_digits));
      high[j] =
          _mm256_add_epi8(high[j], _mm256_and_si256(_mm256_srli_epi16(nibbles[j], 4), low_digits));
    }
  }
  uint64_t counted = 0;
  for (size_t j = 0; j < 4; ++j) {
    // Entry e of the lower half is step e - 15, of the upper half e + 1.
    const int step = half == 0 ? static_cast<int>(2 * (first + j)) - kMostSwapSteps
                               : static_cast<int>(2 * (first + j)) + 1;
    const uint64_t n[2] = {SumOfBytes(low[j]), SumOfBytes(high[j])};
    for (int k = 0; k < 2; ++k) {
      if (step + k == 0 || step + k > kMostSwapSteps) continue;
      counts[step + k + kMostSwapSteps] += n[k];
      counted += n[k];
    }
  }
  return counted;
}

__attribute__((target("avx2"))) void CountAvx2(const uint8_t* values, size_t lines,
                                               SwapCounts& counts) {
  alignas(32) Indices indices;
  uint64_t counted = 0;
  for (size_t done = 0; done < lines;) {
    const size_t batch = std::min(kBatch, lines - done);
    const size_t runs = StoreIndices(values + done * kValues, batch, indices);
    // Four tables at a time, so that their look-ups overlap.
    for (size_t half = 0; half < 2; ++half) {
      for (size_t first = 0; first < 8; first += 4) {
        counted += CountFourTables(indices, runs, half, first, counts);
      }
    }
    done += batch;
  }
  counts[kMostSwapSteps] += lines * (2 * kValues - 1) - counted;
}

#endif  // VORNAKE_X86

}  // namespace

int SwapSteps(const uint8_t* values, size_t first) {
  const uint8_t value = values[first / 2];
  const int low = value & 15;
  if (first % 2 == 0) return low - (value >> 4);
  return low - (values[first / 2 + 1] >> 4);
}

void CountSwaps(const uint8_t* values, size_t lines, SwapCounts& counts, hex_codec::Path path) {
#ifdef VORNAKE_X86
  if (path == hex_codec::Path::Avx2) return CountAvx2(values, lines, counts);
#else
  (void)path;
#endif
  CountScalar(values, lines, counts);
}

}  // namespace vornake
