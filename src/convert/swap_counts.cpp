#include "convert/swap_counts.h"

#include <algorithm>
#include <bit>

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
// pair's high digit; the last byte, which has no next pair, counts at 0 and
// is taken off at the end). A table look-up turns a step into one bit of a
// byte, the 31 steps in 4 groups of 8, and each bit is counted in its own
// place with carry-save adders (Harley-Seal): bit vectors of ones, twos,
// fours and eights a group, whose carries of sixteen go to byte counters
// once every 8 lines. This takes a quarter of the look-ups of counters in
// the bytes. A table holds 16 entries, so the steps from -15 to 0 are looked
// up by step + 127 (bit 7 clear, step + 15 below it) and those from 1 to 15
// by step - 1, the same index with bit 7 flipped (negative steps then set
// it and give 0): groups 0 and 1 are the two halves of the table on the
// first index, 2 and 3 on the second.

/// Bit e of entries 0 to 7, and bit e - 8 of entries 8 to 15.
constexpr std::array<std::array<uint8_t, 32>, 2> kStepBits = [] {
  std::array<std::array<uint8_t, 32>, 2> tables{};
  for (size_t e = 0; e < 32; ++e) tables[(e % 16) / 8][e] = static_cast<uint8_t>(1u << (e % 8));
  return tables;
}();

constexpr size_t kGroups = 4, kBlock = 8;
// A block gives each byte counter of carries at most one: 16 blocks a batch
// stay far below 256, and the indices of a batch in the first cache.
constexpr size_t kBatch = 16 * kBlock;

/// Of each line of a batch: the look-up indices of the lower half inside and
/// across; those of the upper half differ only in bit 7.
using Indices = uint8_t[kBatch][2][kValues];

/// The bit counts of one group carried from batch to batch: bit k of byte b
/// of `ones` is the 1 of the count of step 8 * group + k in place b, and so on.
struct Place {
  __m256i ones, twos, fours, eights;
};

/// The indices of `lines` lines, and lines of steps 0 up to whole blocks;
/// returns the blocks. The last byte across, which has no next pair, counts
/// at step 0 too.
__attribute__((target("avx2"))) size_t StoreIndices(const uint8_t* values, size_t lines,
                                                    Indices& indices) {
  const __m256i low_digits = _mm256_set1_epi8(15), lower = _mm256_set1_epi8(127);
  const __m256i but_last =
      _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
  for (size_t l = 0; l < lines; ++l) {
    const __m256i line = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + l * kValues));
    const __m256i low = _mm256_and_si256(line, low_digits);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(line, 4), low_digits);
    // The line moved down by one byte, the last one zero.
    const __m256i next = _mm256_alignr_epi8(_mm256_permute2x128_si256(line, line, 0x81), line, 1);
    const __m256i next_high = _mm256_and_si256(_mm256_srli_epi16(next, 4), low_digits);
    const __m256i across = _mm256_sub_epi8(_mm256_and_si256(low, but_last), next_high);
    auto* out = reinterpret_cast<__m256i*>(indices[l]);
    _mm256_store_si256(out, _mm256_add_epi8(_mm256_sub_epi8(low, high), lower));
    _mm256_store_si256(out + 1, _mm256_add_epi8(across, lower));
  }
  const size_t blocks = (lines + kBlock - 1) / kBlock;
  for (size_t l = lines; l < blocks * kBlock; ++l) {
    auto* out = reinterpret_cast<__m256i*>(indices[l]);
    _mm256_store_si256(out, lower);
    _mm256_store_si256(out + 1, lower);
  }
  return blocks;
}

/// Carry-save adder: the bits of a + b + c as high * 2 + low.
__attribute__((target("avx2"))) inline void Add3(__m256i& high, __m256i& low, __m256i a, __m256i b,
                                                 __m256i c) {
  const __m256i u = _mm256_xor_si256(a, b);
  high = _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(u, c));
  low = _mm256_xor_si256(u, c);
}

/// The step bits of one group of `line`, inside (0) or across (1).
template <bool upper>
__attribute__((target("avx2"))) inline __m256i Bits(const Indices& indices, size_t line,
                                                    size_t across, __m256i table) {
  __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(indices[line]) + across);
  if (upper) index = _mm256_xor_si256(index, _mm256_set1_epi8(-128));
  return _mm256_shuffle_epi8(table, index);
}

/// Two lines into the ones, and their twos into the twos, giving fours.
template <bool upper>
__attribute__((target("avx2"))) inline void TwoLines(const Indices& indices, size_t line,
                                                     __m256i table, __m256i& ones, __m256i& twos,
                                                     __m256i& fours) {
  __m256i twos_a, twos_b;
  Add3(twos_a, ones, ones, Bits<upper>(indices, line, 0, table),
       Bits<upper>(indices, line, 1, table));
  Add3(twos_b, ones, ones, Bits<upper>(indices, line + 1, 0, table),
       Bits<upper>(indices, line + 1, 1, table));
  Add3(fours, twos, twos, twos_a, twos_b);
}

/// Bit k of every byte of `bits`, moved to bit 0.
template <int k>
__attribute__((target("avx2"))) inline __m256i BitOf(__m256i bits) {
  return _mm256_and_si256(_mm256_srli_epi16(bits, k), _mm256_set1_epi8(1));
}

__attribute__((target("avx2"))) uint64_t SumOfBytes(__m256i bytes) {
  const __m256i sums = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  return static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
         static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
}

/// Counts the steps of `group` over `blocks` blocks of lines into `place`,
/// and the carries of sixteen into `counts`.
template <bool upper>
__attribute__((target("avx2"))) void CountGroup(const Indices& indices, size_t blocks, size_t group,
                                                Place& place, SwapCounts& counts) {
  const __m256i table =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kStepBits[group % 2].data()));
  __m256i ones = place.ones, twos = place.twos, fours = place.fours, eights = place.eights;
  __m256i carries[8];
  for (__m256i& c : carries) c = _mm256_setzero_si256();
  for (size_t block = 0; block < blocks; ++block) {
    const size_t line = block * kBlock;
    __m256i fours_a, fours_b, eights_a, eights_b, sixteens;
    TwoLines<upper>(indices, line, table, ones, twos, fours_a);
    TwoLines<upper>(indices, line + 2, table, ones, twos, fours_b);
    Add3(eights_a, fours, fours, fours_a, fours_b);
    TwoLines<upper>(indices, line + 4, table, ones, twos, fours_a);
    TwoLines<upper>(indices, line + 6, table, ones, twos, fours_b);
    Add3(eights_b, fours, fours, fours_a, fours_b);
    Add3(sixteens, eights, eights, eights_a, eights_b);
    carries[0] = _mm256_add_epi8(carries[0], BitOf<0>(sixteens));
    carries[1] = _mm256_add_epi8(carries[1], BitOf<1>(sixteens));
    carries[2] = _mm256_add_epi8(carries[2], BitOf<2>(sixteens));
    carries[3] = _mm256_add_epi8(carries[3], BitOf<3>(sixteens));
    carries[4] = _mm256_add_epi8(carries[4], BitOf<4>(sixteens));
    carries[5] = _mm256_add_epi8(carries[5], BitOf<5>(sixteens));
    carries[6] = _mm256_add_epi8(carries[6], BitOf<6>(sixteens));
    carries[7] = _mm256_add_epi8(carries[7], BitOf<7>(sixteens));
  }
  place = Place{ones, twos, fours, eights};
  for (size_t k = 0; k < 8 && 8 * group + k < counts.size(); ++k) {
    counts[8 * group + k] += 16 * SumOfBytes(carries[k]);
  }
}

/// Adds what the bit counts of `place` hold for `group` to `counts`.
__attribute__((target("avx2"))) void AddPlace(const Place& place, size_t group,
                                              SwapCounts& counts) {
  const __m256i levels[4] = {place.ones, place.twos, place.fours, place.eights};
  for (size_t level = 0; level < 4; ++level) {
    alignas(32) uint64_t words[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(words), levels[level]);
    for (size_t k = 0; k < 8 && 8 * group + k < counts.size(); ++k) {
      uint64_t n = 0;
      for (uint64_t word : words) n += std::popcount(word & (uint64_t{0x0101010101010101} << k));
      counts[8 * group + k] += n << level;
    }
  }
}

__attribute__((target("avx2"))) void CountAvx2(const uint8_t* values, size_t lines,
                                               SwapCounts& counts) {
  alignas(32) Indices indices;
  Place places[kGroups];
  for (Place& p : places) {
    p = Place{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
              _mm256_setzero_si256()};
  }
  // Steps 0 counted that are no places: the last byte of each line, and
  // every byte of the lines that fill the last block.
  uint64_t no_places = lines;
  for (size_t done = 0; done < lines;) {
    const size_t batch = std::min(kBatch, lines - done);
    const size_t blocks = StoreIndices(values + done * kValues, batch, indices);
    no_places += (blocks * kBlock - batch) * 2 * kValues;
    CountGroup<false>(indices, blocks, 0, places[0], counts);
    CountGroup<false>(indices, blocks, 1, places[1], counts);
    CountGroup<true>(indices, blocks, 2, places[2], counts);
    CountGroup<true>(indices, blocks, 3, places[3], counts);
    done += batch;
  }
  for (size_t group = 0; group < kGroups; ++group) AddPlace(places[group], group, counts);
  counts[kMostSwapSteps] -= no_places;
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
