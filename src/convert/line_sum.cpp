#include "convert/line_sum.h"

#include <array>

#include "convert/listing_format.h"

#if defined(__x86_64__)
#define VORNAKE_X86 1
#include <immintrin.h>
#endif

namespace vornake {

namespace {

constexpr uint32_t kPolynomial = 0x11021;  ///< with its x^16
constexpr uint16_t kStart = 0xffff;

/// The sum of a register of one byte, eight bits pushed through it.
constexpr std::array<uint16_t, 256> kByteTable = [] {
  std::array<uint16_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t r = b << 8;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000) ? (r << 1) ^ kPolynomial : r << 1;
    table[b] = static_cast<uint16_t>(r);
  }
  return table;
}();

// The CRC of n bits M is (M x^16 + 0xFFFF x^n) mod P. For the carry-less paths
// a line of 32 values is four 64-bit words Q3..Q0 (Q3 the first eight
// values): M x^16 = Q3 x^208 + Q2 x^144 + Q1 x^80 + Q0 x^16, and each power
// is taken mod P first, so that each product has at most 79 bits. Their sum S
// is reduced by Barrett's method with floor(x^80 / P).

/// x^n mod P.
constexpr uint32_t PowerMod(int n) {
  uint32_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kPolynomial;
  }
  return r;
}

/// floor(x^80 / P) without its x^64.
constexpr uint64_t BarrettLow() {
  unsigned __int128 rest = static_cast<unsigned __int128>(1) << 80, quotient = 0;
  for (int bit = 80; bit >= 16; --bit) {
    if ((rest >> bit) & 1) {
      rest ^= static_cast<unsigned __int128>(kPolynomial) << (bit - 16);
      quotient |= static_cast<unsigned __int128>(1) << (bit - 16);
    }
  }
  return static_cast<uint64_t>(quotient);
}

/// 0xFFFF x^256 mod P: what the start value adds to the sum of a full line.
constexpr uint16_t StartOfFullLine() {
  uint32_t r = 0;
  for (int i = 0; i < 16; ++i) r ^= PowerMod(8 * kLineValues + i);
  return static_cast<uint16_t>(r);
}

[[maybe_unused]] constexpr uint64_t kFold0 = PowerMod(16), kFold1 = PowerMod(80),
                                    kFold2 = PowerMod(144), kFold3 = PowerMod(208);
[[maybe_unused]] constexpr uint64_t kBarrett = BarrettLow();
[[maybe_unused]] constexpr uint16_t kFullLineStart = StartOfFullLine();

void TableSums(const uint8_t* values, size_t lines, uint16_t* sums) {
  for (size_t i = 0; i < lines; ++i) sums[i] = LineSum({values + i * kLineValues, kLineValues});
}

#ifdef VORNAKE_X86

/// Each 16-byte half reversed, so that its first value is its highest byte.
__attribute__((target("ssse3,pclmul"))) inline __m128i Reversed(const uint8_t* at) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

/// The low 16 bits of S mod P for S (at most 79 bits) in each 128-bit lane.
__attribute__((target("ssse3,pclmul"))) inline uint16_t Reduce(__m128i s) {
  const __m128i barrett = _mm_set_epi64x(0, static_cast<int64_t>(kBarrett));
  const __m128i polynomial = _mm_set_epi64x(0, kPolynomial & 0xffff);
  const __m128i high = _mm_srli_si128(s, 2);  // S / x^16, at most 63 bits
  const __m128i product = _mm_clmulepi64_si128(high, barrett, 0x00);
  const __m128i quotient = _mm_xor_si128(high, _mm_srli_si128(product, 8));
  const __m128i rest = _mm_xor_si128(s, _mm_clmulepi64_si128(quotient, polynomial, 0x00));
  return static_cast<uint16_t>(_mm_cvtsi128_si32(rest));
}

__attribute__((target("ssse3,pclmul"))) void ClmulSums(const uint8_t* values, size_t lines,
                                                       uint16_t* sums) {
  const __m128i first = _mm_set_epi64x(kFold3, kFold2), second = _mm_set_epi64x(kFold1, kFold0);
  for (size_t i = 0; i < lines; ++i, values += kLineValues) {
    const __m128i a = Reversed(values), b = Reversed(values + 16);  // Q3 Q2, Q1 Q0
    const __m128i s = _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(a, first, 0x11), _mm_clmulepi64_si128(a, first, 0x00)),
        _mm_xor_si128(_mm_clmulepi64_si128(b, second, 0x11),
                      _mm_clmulepi64_si128(b, second, 0x00)));
    sums[i] = Reduce(s) ^ kFullLineStart;
  }
}

#define VORNAKE_512 "avx512f,avx512bw,avx512vl,vpclmulqdq"

// GCC 12's AVX-512 headers start some results from an undefined register,
// which its own warning takes for a value used uninitialised (clang has no
// such warning, and warns of the unknown name).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

/// The sums of four lines, two to a 512-bit register, before the start's
/// share: each in the low 16 bits of a 128-bit lane.
__attribute__((target(VORNAKE_512))) inline __m512i FourRests(const uint8_t* at) {
  const __m512i reverse =
      _mm512_broadcast_i32x4(_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  const __m512i folds =
      _mm512_set_epi64(kFold1, kFold0, kFold3, kFold2, kFold1, kFold0, kFold3, kFold2);
  const __m512i barrett = _mm512_set1_epi64(static_cast<int64_t>(kBarrett));
  const __m512i polynomial = _mm512_set1_epi64(kPolynomial & 0xffff);
  const __m512i x = _mm512_shuffle_epi8(_mm512_loadu_si512(at), reverse);
  const __m512i y = _mm512_shuffle_epi8(_mm512_loadu_si512(at + 64), reverse);
  const __m512i fx = _mm512_xor_si512(_mm512_clmulepi64_epi128(x, folds, 0x00),
                                      _mm512_clmulepi64_epi128(x, folds, 0x11));
  const __m512i fy = _mm512_xor_si512(_mm512_clmulepi64_epi128(y, folds, 0x00),
                                      _mm512_clmulepi64_epi128(y, folds, 0x11));
  // The two halves of each line's S, in lanes 0 and 1 (and 2 and 3), added.
  const __m512i s =
      _mm512_xor_si512(_mm512_shuffle_i64x2(fx, fy, 0x88), _mm512_shuffle_i64x2(fx, fy, 0xdd));
  const __m512i high = _mm512_bsrli_epi128(s, 2);
  const __m512i product = _mm512_clmulepi64_epi128(high, barrett, 0x00);
  const __m512i quotient = _mm512_xor_si512(high, _mm512_bsrli_epi128(product, 8));
  return _mm512_xor_si512(s, _mm512_clmulepi64_epi128(quotient, polynomial, 0x00));
}

/// Eight lines at a time.
__attribute__((target(VORNAKE_512))) void Clmul512Sums(const uint8_t* values, size_t lines,
                                                       uint16_t* sums) {
  const __m512i evens = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
  const __m128i start = _mm_set1_epi16(static_cast<int16_t>(kFullLineStart));
  size_t i = 0;
  for (; i + 8 <= lines; i += 8, values += 8 * kLineValues) {
    const __m512i rests =
        _mm512_permutex2var_epi64(FourRests(values), evens, FourRests(values + 128));
    const __m128i words = _mm512_cvtepi64_epi16(rests);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), _mm_xor_si128(words, start));
  }
  ClmulSums(values, lines - i, sums + i);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif  // VORNAKE_X86

}  // namespace

uint16_t LineSum(std::span<const uint8_t> values) {
  uint16_t r = kStart;
  for (uint8_t v : values) r = static_cast<uint16_t>(r << 8) ^ kByteTable[(r >> 8) ^ v];
  return r;
}

namespace line_sum {

bool Supported(Path path) {
  switch (path) {
    case Path::Table:
      return true;
#ifdef VORNAKE_X86
    case Path::Clmul:
      return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("pclmul");
    case Path::Clmul512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq");
#else
    case Path::Clmul:
    case Path::Clmul512:
      return false;
#endif
  }
  return false;
}

Path BestPath() {
  static const Path best = [] {
#ifdef VORNAKE_X86
    __builtin_cpu_init();
#endif
    if (Supported(Path::Clmul512)) return Path::Clmul512;
    if (Supported(Path::Clmul)) return Path::Clmul;
    return Path::Table;
  }();
  return best;
}

void FullLineSums(const uint8_t* values, size_t lines, uint16_t* sums, Path path) {
  switch (path) {
#ifdef VORNAKE_X86
    case Path::Clmul512:
      return Clmul512Sums(values, lines, sums);
    case Path::Clmul:
      return ClmulSums(values, lines, sums);
#endif
    default:
      return TableSums(values, lines, sums);
  }
}

}  // namespace line_sum

}  // namespace vornake
