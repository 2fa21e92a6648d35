#include "convert/swap_counts.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#define VORNAKE_X86 1
#include <immintrin.h>
#endif

namespace vornake {

namespace {

constexpr size_t kValues = hex_codec::kLineValues;

void CountScalar(const uint8_t* values, size_t lines, SwapCounts& counts) {
  for (size_t line = 0; line < lines; ++line, values += kValues) {
    for (size_t i = 0; i + 1 < 2 * kValues; ++i) ++counts[SwapSteps(values, i) + kMostSwapSteps];
  }
}

#ifdef VORNAKE_X86

// Each line's 63 steps go into two vectors: those inside the pairs (low digit
// minus high digit) and those across them (a pair's low digit minus the next
// pair's high digit; the last place, which has no next pair, counts at 0).
// The steps of up to 127 lines are kept, then counted step by step with byte
// counters that cannot overflow in that many lines.
__attribute__((target("avx2"))) uint64_t SumOfBytes(__m256i bytes) {
  const __m256i sums = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  return static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
}

__attribute__((target("avx2"))) void CountAvx2(const uint8_t* values, size_t lines,
                                               SwapCounts& counts) {
  constexpr size_t kBatch = 127;
  alignas(32) uint8_t steps[kBatch][2][kValues];
  const __m256i low_digits = _mm256_set1_epi8(15);
  const __m256i but_last =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
  uint64_t equal = 0;
  for (size_t done = 0; done < lines;) {
    const size_t batch = std::min(kBatch, lines - done);
    for (size_t l = 0; l < batch; ++l) {
      const __m256i line =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + (done + l) * kValues));
      const __m256i low = _mm256_and_si256(line, low_digits);
      const __m256i high = _mm256_and_si256(_mm256_srli_epi16(line, 4), low_digits);
      // The line moved down by one byte, the last one zero.
      const __m256i next = _mm256_alignr_epi8(_mm256_permute2x128_si256(line, line, 0x81), line, 1);
      const __m256i next_high = _mm256_and_si256(_mm256_srli_epi16(next, 4), low_digits);
      _mm256_store_si256(reinterpret_cast<__m256i*>(steps[l][0]), _mm256_sub_epi8(low, high));
      _mm256_store_si256(reinterpret_cast<__m256i*>(steps[l][1]),
                         _mm256_sub_epi8(_mm256_and_si256(low, but_last), next_high));
    }
    // Three steps at a time, so that each batch of steps is loaded ten times.
    uint64_t counted = 0;
    for (const int m : {-15, -12, -9, -6, -3, 1, 4, 7, 10, 13}) {
      const __m256i s0 = _mm256_set1_epi8(static_cast<char>(m));
      const __m256i s1 = _mm256_set1_epi8(static_cast<char>(m + 1));
      const __m256i s2 = _mm256_set1_epi8(static_cast<char>(m + 2));
      __m256i c0 = _mm256_setzero_si256(), c1 = c0, c2 = c0;
      for (size_t l = 0; l < batch; ++l) {
        const __m256i inside = _mm256_load_si256(reinterpret_cast<const __m256i*>(steps[l][0]));
        const __m256i across = _mm256_load_si256(reinterpret_cast<const __m256i*>(steps[l][1]));
        c0 = _mm256_sub_epi8(
            c0, _mm256_add_epi8(_mm256_cmpeq_epi8(inside, s0), _mm256_cmpeq_epi8(across, s0)));
        c1 = _mm256_sub_epi8(
            c1, _mm256_add_epi8(_mm256_cmpeq_epi8(inside, s1), _mm256_cmpeq_epi8(across, s1)));
        c2 = _mm256_sub_epi8(
            c2, _mm256_add_epi8(_mm256_cmpeq_epi8(inside, s2), _mm256_cmpeq_epi8(across, s2)));
      }
      const uint64_t n[3] = {SumOfBytes(c0), SumOfBytes(c1), SumOfBytes(c2)};
      for (int j = 0; j < 3; ++j) {
        counts[m + j + kMostSwapSteps] += n[j];
        counted += n[j];
      }
    }
    equal += batch * (2 * kValues - 1) - counted;
    done += batch;
  }
  counts[kMostSwapSteps] += equal;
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
