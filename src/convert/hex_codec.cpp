#include "convert/hex_codec.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define VORNAKE_X86 1
#include <immintrin.h>
#endif

namespace vornake::hex_codec {

namespace {

/// The characters of the digit line at `line` (of the `size` at hand, more
/// than its digits) with its line end: the digits and CR LF, LF or CR. None
/// when no line end follows the digits, or when a CR is last or is followed
/// by a NUL: an LF after it, in the next piece or after the NULs that the
/// line reader drops, would belong to the same line end.
inline size_t LineLength(const uint8_t* line, size_t size) {
  const uint8_t end = line[kLineDigits];
  if (end == kLf) return kLineDigits + 1;
  // Both checks come before the character after the CR is read. With 65 characters at hand an LF
  // still ends a whole line, but a CR may be the first half of a CR LF.
  if (end != kCr || size < kLineDigits + 2) return 0;
  const uint8_t next = line[kLineDigits + 1];
  if (next == kLf) return kLineDigits + 2;
  return next == 0 ? 0 : kLineDigits + 1;
}

void EncodeScalar(const uint8_t* bytes, size_t lines, uint8_t* text) {
  for (size_t line = 0; line < lines; ++line) {
    for (size_t i = 0; i < kLineValues; ++i) {
      std::memcpy(text, kHexPairs[*bytes++].data(), 2);
      text += 2;
    }
    *text++ = kCr;
    *text++ = kLf;
  }
}

DecodedLines DecodeScalar(const uint8_t* text, size_t size, size_t max_lines, uint8_t* values) {
  DecodedLines done;
  for (; done.lines < max_lines && size > kLineDigits; ++done.lines) {
    const size_t length = LineLength(text, size);
    if (length == 0) break;
    // Filled apart from the output, so that a bad digit late in the line leaves `values`
    // untouched.
    uint8_t line[kLineValues];
    uint8_t flags = 0;  // collects kNotADigit from any character
    for (size_t i = 0; i < kLineValues; ++i) {
      const uint8_t high = kDigitValues[text[2 * i]];
      const uint8_t low = kDigitValues[text[2 * i + 1]];
      flags |= high | low;
      // The digits 4 and F give 4 << 4 | 15 = 0x4F. A bad character gives a meaningless value
      // here, which is dropped with the line below.
      line[i] = static_cast<uint8_t>(high << 4 | low);
    }
    // One test for all 64 characters; it relies on kNotADigit having no bit in common with the
    // digit values 0 to 15.
    if (flags & kNotADigit) break;
    std::memcpy(values, line, kLineValues);
    values += kLineValues;
    text += length;
    size -= length;
    done.chars += length;
  }
  return done;
}

uint64_t SumScalar(const uint8_t* bytes, size_t count) {
  uint64_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

/// Where a full sums line has a digit, and the character it has elsewhere.
constexpr bool IsSumsDigitAt(size_t i) {
  return i > kSumsKeywordLength && (i - kSumsKeywordLength) % (kSumDigits + 1) != 0;
}
constexpr char SumsCharAt(size_t i) {
  return i < kSumsKeywordLength ? kSumsKeyword[i] : ' ';
}

bool DecodeFullSumsLineScalar(const uint8_t* text, uint16_t* sums) {
  uint8_t flags = 0;
  for (size_t i = 0; i < kFullSumsLineChars; ++i) {
    if (IsSumsDigitAt(i)) {
      flags |= kDigitValues[text[i]];
    } else if (text[i] != static_cast<uint8_t>(SumsCharAt(i))) {
      return false;
    }
  }
  if (flags & kNotADigit) return false;
  for (size_t k = 0; k < kLinesPerSumsLine; ++k) {
    const uint8_t* digits = text + kSumsKeywordLength + k * (kSumDigits + 1) + 1;
    uint16_t sum = 0;
    for (size_t i = 0; i < kSumDigits; ++i)
      sum = static_cast<uint16_t>(sum << 4 | kDigitValues[digits[i]]);
    sums[k] = sum;
  }
  return true;
}

#ifdef VORNAKE_X86

// The SIMD paths: each function carries its own target, so the rest of the
// program is built for the baseline CPU and runs anywhere.

/// The digit characters of 16 nibbles (0 to 15 in each byte).
__attribute__((target("ssse3"))) __m128i DigitsOf(__m128i nibbles) {
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHexDigits));
  // Each nibble picks its byte of the table, so 11 gives B. A byte with its top bit set would give
  // 0 instead, which is why callers mask to four bits first.
  return _mm_shuffle_epi8(table, nibbles);
}

__attribute__((target("ssse3"))) void EncodeSsse3(const uint8_t* bytes, size_t lines,
                                                  uint8_t* text) {
  const __m128i low_nibble = _mm_set1_epi8(0x0f);
  for (size_t line = 0; line < lines; ++line) {
    for (size_t half = 0; half < 2; ++half) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      // The shift works on 16-bit units and lets bits of the neighbouring byte in; the mask
      // removes them. The bytes 0x4F, 0xA3 shift to 0x34, 0x0A and are masked to 4 and 10.
      const __m128i high = DigitsOf(_mm_and_si128(_mm_srli_epi16(v, 4), low_nibble));
      const __m128i low = DigitsOf(_mm_and_si128(v, low_nibble));
      // Interleaving puts the high digit of a byte before its low one: bytes 0 to 7 here, 8 to 15
      // in the next store.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(text), _mm_unpacklo_epi8(high, low));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(text + 16), _mm_unpackhi_epi8(high, low));
      bytes += 16;
      text += 32;
    }
    *text++ = kCr;
    *text++ = kLf;
  }
}

/// The nibble of each of 16 characters; `bad` gets 0xff where one is no digit.
__attribute__((target("ssse3"))) __m128i NibblesOf(__m128i chars, __m128i& bad) {
  // The subtraction wraps, so a character below '0' becomes a large unsigned number and a single
  // comparison covers both ends of the range.
  const __m128i digit = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
  // Setting 0x20 turns A to F into a to f, and no other character lands in that range by it.
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  // Unsigned x <= n as min(x, n) == x.
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(is_digit, is_letter), _mm_set1_epi8(-1)));
  // A character matches one mask at most, so OR can join the two results: b gives 1 + 10 = 11, and
  // a bad character gives 0.
  return _mm_or_si128(_mm_and_si128(is_digit, digit),
                      _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

/// 16 values from 32 digit characters: the high digit of each pair first.
__attribute__((target("ssse3"))) __m128i PairsOf(const uint8_t* text, __m128i& bad) {
  const __m128i weights = _mm_set1_epi16(0x0110);  // 16 for the first of a pair, 1 for the second
  const __m128i first = NibblesOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), bad);
  const __m128i second =
      NibblesOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)), bad);
  // For 4F the weighted sum is 4 * 16 + 15 = 79. The largest sum is 255, so neither the 16-bit
  // sums nor the packing into unsigned bytes saturates.
  return _mm_packus_epi16(_mm_maddubs_epi16(first, weights), _mm_maddubs_epi16(second, weights));
}

/// For the 16 characters from `from` of a full sums line: 0xff where a digit
/// belongs (`digits`) and where another character does (`fixed`, which
/// `chars` holds); past the line, nothing.
struct SumsTemplate {
  std::array<uint8_t, 16> digits{}, fixed{}, chars{};
};
constexpr SumsTemplate SumsTemplateFrom(size_t from) {
  SumsTemplate t;
  for (size_t i = 0; i < 16 && from + i < kFullSumsLineChars; ++i) {
    if (IsSumsDigitAt(from + i)) {
      t.digits[i] = 0xff;
    } else {
      t.fixed[i] = 0xff;
      t.chars[i] = static_cast<uint8_t>(SumsCharAt(from + i));
    }
  }
  return t;
}
/// The three pieces a full sums line is read in (the last two overlap), and
/// the templates each is held to.
constexpr size_t kSumsPieceAt[3] = {0, 16, 30};
static_assert(kFullSumsLineChars == 45 && kSumsPieceAt[2] + 16 > kFullSumsLineChars);
constexpr SumsTemplate kSumsTemplates[3] = {SumsTemplateFrom(0), SumsTemplateFrom(16),
                                            SumsTemplateFrom(30)};

/// Shuffles that put the 4 digits of each value, from the three pieces, as
/// two pairs (third and fourth digit first): a pair's weighted sum is a byte
/// of the value, low byte first. -1 takes nothing.
constexpr std::array<int8_t, 16> SumsShuffle(size_t piece, size_t first_value) {
  std::array<int8_t, 16> shuffle{};
  for (size_t k = 0; k < 4; ++k) {
    const size_t at = kSumsKeywordLength + (first_value + k) * (kSumDigits + 1) + 1;
    const size_t order[4] = {at + 2, at + 3, at, at + 1};
    for (size_t d = 0; d < 4; ++d) {
      const size_t from = kSumsPieceAt[piece];
      const bool here = order[d] >= from && order[d] < from + 16 &&
                        (piece == 2 || order[d] < kSumsPieceAt[piece + 1]);
      shuffle[4 * k + d] = here ? static_cast<int8_t>(order[d] - from) : int8_t{-1};
    }
  }
  return shuffle;
}
constexpr std::array<int8_t, 16> kSumsShuffles[2][3] = {
    {SumsShuffle(0, 0), SumsShuffle(1, 0), SumsShuffle(2, 0)},
    {SumsShuffle(0, 4), SumsShuffle(1, 4), SumsShuffle(2, 4)}};

__attribute__((target("ssse3"))) bool DecodeFullSumsLineSsse3(const uint8_t* text, uint16_t* sums) {
  __m128i bad = _mm_setzero_si128(), nibbles[3];
  for (size_t p = 0; p < 3; ++p) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + kSumsPieceAt[p]));
    const __m128i digits =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSumsTemplates[p].digits.data()));
    const __m128i others =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSumsTemplates[p].chars.data()));
    const __m128i fixed =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSumsTemplates[p].fixed.data()));
    __m128i not_digit = _mm_setzero_si128();
    nibbles[p] = NibblesOf(chars, not_digit);
    bad = _mm_or_si128(bad, _mm_and_si128(not_digit, digits));
    bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_cmpeq_epi8(chars, others), fixed));
  }
  if (_mm_movemask_epi8(bad) != 0) return false;
  const __m128i weights = _mm_set1_epi16(0x0110);
  __m128i halves[2];
  for (size_t h = 0; h < 2; ++h) {
    __m128i gathered = _mm_setzero_si128();
    for (size_t p = 0; p < 3; ++p) {
      const __m128i shuffle =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSumsShuffles[h][p].data()));
      gathered = _mm_or_si128(gathered, _mm_shuffle_epi8(nibbles[p], shuffle));
    }
    halves[h] = _mm_maddubs_epi16(gathered, weights);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_packus_epi16(halves[0], halves[1]));
  return true;
}

// Where the CPU has them (AVX-512 with byte permutes), the sums line is read
// in one register, its digits gathered by one permute.
#define VORNAKE_SUMS_512 "avx512f,avx512bw,avx512vl,avx512vbmi"

// GCC 12's AVX-512 headers start some results from an undefined register,
// which its own warning takes for a value used uninitialised (clang has no
// such warning, and warns of the unknown name).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

constexpr uint64_t kSumsDigitPlaces = [] {
  uint64_t places = 0;
  for (size_t i = 0; i < kFullSumsLineChars; ++i) places |= uint64_t{IsSumsDigitAt(i)} << i;
  return places;
}();
constexpr uint64_t kSumsLinePlaces = (uint64_t{1} << kFullSumsLineChars) - 1;
constexpr std::array<uint8_t, 64> kSumsLineChars = [] {
  std::array<uint8_t, 64> chars{};
  for (size_t i = 0; i < kFullSumsLineChars; ++i) {
    if (!IsSumsDigitAt(i)) chars[i] = static_cast<uint8_t>(SumsCharAt(i));
  }
  return chars;
}();
/// For each value, its third and fourth digit, then its first and second.
constexpr std::array<uint8_t, 64> kSumsDigitOrder = [] {
  std::array<uint8_t, 64> order{};
  for (size_t k = 0; k < kLinesPerSumsLine; ++k) {
    const size_t at = kSumsKeywordLength + k * (kSumDigits + 1) + 1;
    const size_t digits[4] = {at + 2, at + 3, at, at + 1};
    for (size_t d = 0; d < 4; ++d) order[4 * k + d] = static_cast<uint8_t>(digits[d]);
  }
  return order;
}();

__attribute__((target(VORNAKE_SUMS_512))) bool DecodeFullSumsLine512(const uint8_t* text,
                                                                     uint16_t* sums) {
  const __m512i chars = _mm512_maskz_loadu_epi8(kSumsLinePlaces, text);
  const __m512i expected = _mm512_loadu_si512(kSumsLineChars.data());
  if (_mm512_mask_cmpneq_epi8_mask(kSumsLinePlaces & ~kSumsDigitPlaces, chars, expected) != 0) {
    return false;
  }
  const __m512i digit = _mm512_sub_epi8(chars, _mm512_set1_epi8('0'));
  const __m512i letter =
      _mm512_sub_epi8(_mm512_or_si512(chars, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a'));
  const __mmask64 is_digit = _mm512_cmple_epu8_mask(digit, _mm512_set1_epi8(9));
  const __mmask64 is_letter = _mm512_cmple_epu8_mask(letter, _mm512_set1_epi8(5));
  if ((kSumsDigitPlaces & ~(is_digit | is_letter)) != 0) return false;
  const __m512i nibbles =
      _mm512_mask_blend_epi8(is_letter, digit, _mm512_add_epi8(letter, _mm512_set1_epi8(10)));
  const __m256i gathered = _mm512_castsi512_si256(
      _mm512_permutexvar_epi8(_mm512_loadu_si512(kSumsDigitOrder.data()), nibbles));
  const __m256i bytes = _mm256_maddubs_epi16(gathered, _mm256_set1_epi16(0x0110));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm256_cvtepi16_epi8(bytes));
  return true;
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool HasSums512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  }();
  return has;
}

__attribute__((target("ssse3"))) DecodedLines DecodeSsse3(const uint8_t* text, size_t size,
                                                          size_t max_lines, uint8_t* values) {
  DecodedLines done;
  for (; done.lines < max_lines && size > kLineDigits; ++done.lines) {
    const size_t length = LineLength(text, size);
    if (length == 0) break;
    __m128i bad = _mm_setzero_si128();
    const __m128i first = PairsOf(text, bad);
    const __m128i second = PairsOf(text + 32, bad);
    // Both halves are judged before either is stored: a bad digit in the second half must keep the
    // first half out of `values` too.
    if (_mm_movemask_epi8(bad) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 16), second);
    values += kLineValues;
    text += length;
    size -= length;
    done.chars += length;
  }
  return done;
}

__attribute__((target("ssse3"))) uint64_t SumSsse3(const uint8_t* bytes, size_t count) {
  __m128i sums = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // Differences from zero are the bytes themselves, so this adds each group of eight into its
    // own 64-bit lane, at most 8 * 255 = 2040 a step.
    sums = _mm_add_epi64(sums, _mm_sad_epu8(v, _mm_setzero_si128()));
  }
  uint64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
  // The scalar sum takes the 0 to 15 bytes left over: for a count of 33, i stops at 32 and one
  // byte is added here.
  return lanes[0] + lanes[1] + SumScalar(bytes + i, count - i);
}

__attribute__((target("avx2"))) void EncodeAvx2(const uint8_t* bytes, size_t lines, uint8_t* text) {
  // The 256-bit shuffle looks up within each 128-bit lane, so each lane needs its own copy of the
  // table.
  const __m256i table =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kHexDigits)));
  const __m256i low_nibble = _mm256_set1_epi8(0x0f);
  for (size_t line = 0; line < lines; ++line) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i high =
        _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble));
    const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low_nibble));
    // Unpacking works within each 128-bit lane: bytes 0-7 and 16-23, then 8-15 and 24-31.
    const __m256i a = _mm256_unpacklo_epi8(high, low);
    const __m256i b = _mm256_unpackhi_epi8(high, low);
    // 0x20 joins the low lanes of a and b, the digits of bytes 0 to 15; 0x31 below joins the high
    // lanes, bytes 16 to 31.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(text), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + 32),
                        _mm256_permute2x128_si256(a, b, 0x31));
    text[kLineDigits] = kCr;
    text[kLineDigits + 1] = kLf;
    bytes += kLineValues;
    text += kLineChars;
  }
}

// NibblesOf for 32 characters. Each step works on single bytes, so nothing has to be reordered
// across the lanes.
__attribute__((target("avx2"))) __m256i NibblesOf256(__m256i chars, __m256i& bad) {
  const __m256i digit = _mm256_sub_epi8(chars, _mm256_set1_epi8('0'));
  const __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(chars, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
  bad = _mm256_or_si256(
      bad, _mm256_andnot_si256(_mm256_or_si256(is_digit, is_letter), _mm256_set1_epi8(-1)));
  return _mm256_or_si256(
      _mm256_and_si256(is_digit, digit),
      _mm256_and_si256(is_letter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
}

__attribute__((target("avx2"))) DecodedLines DecodeAvx2(const uint8_t* text, size_t size,
                                                        size_t max_lines, uint8_t* values) {
  const __m256i weights = _mm256_set1_epi16(0x0110);
  DecodedLines done;
  // More than 64 characters at hand covers both the look at the line end and the two 32-byte
  // loads.
  for (; done.lines < max_lines && size > kLineDigits; ++done.lines) {
    const size_t length = LineLength(text, size);
    if (length == 0) break;
    __m256i bad = _mm256_setzero_si256();
    const __m256i first =
        NibblesOf256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)), bad);
    const __m256i second =
        NibblesOf256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32)), bad);
    // testz gives 1 when no bit of `bad` is set, so a single bad character ends the decoding
    // before the store.
    if (!_mm256_testz_si256(bad, bad)) break;
    // Packing works within lanes: values 0-7, 16-23, 8-15, 24-31; put them in order.
    const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(first, weights),
                                               _mm256_maddubs_epi16(second, weights));
    // 0xd8 takes the 64-bit quarters in the order 0, 2, 1, 3, which swaps values 16-23 with 8-15.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), _mm256_permute4x64_epi64(packed, 0xd8));
    values += kLineValues;
    text += length;
    size -= length;
    done.chars += length;
  }
  return done;
}

__attribute__((target("avx2"))) uint64_t SumAvx2(const uint8_t* bytes, size_t count) {
  __m256i sums = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(v, _mm256_setzero_si256()));
  }
  uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + SumScalar(bytes + i, count - i);
}

#endif  // VORNAKE_X86

/// The characters of the line end after a full sums line at `line` (`size`
/// at hand, more than the line's characters), by DecodeWrittenLines' rules;
/// none where there is none, or a CR may still be joined by an LF.
inline size_t SumsLineEnd(const uint8_t* line, size_t size) {
  const uint8_t end = line[kFullSumsLineChars];
  if (end == kLf) return 1;
  if (end != kCr || size < kFullSumsLineChars + 2) return 0;
  const uint8_t next = line[kFullSumsLineChars + 1];
  if (next == kLf) return 2;
  return next == 0 ? 0 : 1;
}

template <DecodedLines (*Lines)(const uint8_t*, size_t, size_t, uint8_t*),
          bool (*SumsLine)(const uint8_t*, uint16_t*)>
DecodedGroups DecodeGroups(const uint8_t* text, size_t size, size_t max_groups, uint8_t* values,
                           uint16_t* sums) {
  DecodedGroups done;
  for (; done.groups < max_groups; ++done.groups) {
    const DecodedLines lines = Lines(text, size, kLinesPerSumsLine, values);
    if (lines.lines != kLinesPerSumsLine) break;
    const uint8_t* line = text + lines.chars;
    const size_t rest = size - lines.chars;
    if (rest <= kFullSumsLineChars || !SumsLine(line, sums)) break;
    const size_t end = SumsLineEnd(line, rest);
    if (end == 0) break;
    const size_t chars = lines.chars + kFullSumsLineChars + end;
    text += chars;
    size -= chars;
    done.chars += chars;
    values += kLinesPerSumsLine * kLineValues;
    sums += kLinesPerSumsLine;
  }
  return done;
}

}  // namespace

bool Supported(Path path) {
  switch (path) {
    case Path::Scalar:
      return true;
#ifdef VORNAKE_X86
    case Path::Ssse3:
      return __builtin_cpu_supports("ssse3");
    case Path::Avx2:
      return __builtin_cpu_supports("avx2");
#else
    case Path::Ssse3:
    case Path::Avx2:
      return false;
#endif
  }
  // Reached only for a value that is none of the enumerators.
  return false;
}

Path BestPath() {
  // A static local is initialised once, even when several threads make the first call together.
  static const Path best = [] {
#ifdef VORNAKE_X86
    // Fills in the CPU data that the checks below read, which matters if the first call comes
    // before constructors have run.
    __builtin_cpu_init();
#endif
    if (Supported(Path::Avx2)) return Path::Avx2;
    if (Supported(Path::Ssse3)) return Path::Ssse3;
    return Path::Scalar;
  }();
  return best;
}

// The path is not checked here: it must be one that Supported accepts, or the CPU meets
// instructions it does not have. `text` needs room for lines * 66 characters.
void EncodeLines(const uint8_t* bytes, size_t lines, uint8_t* text, Path path) {
  switch (path) {
#ifdef VORNAKE_X86
    case Path::Avx2:
      return EncodeAvx2(bytes, lines, text);
    case Path::Ssse3:
      return EncodeSsse3(bytes, lines, text);
#endif
    default:
      return EncodeScalar(bytes, lines, text);
  }
}

DecodedLines DecodeWrittenLines(const uint8_t* text, size_t size, size_t max_lines, uint8_t* values,
                                Path path) {
  switch (path) {
#ifdef VORNAKE_X86
    case Path::Avx2:
      return DecodeAvx2(text, size, max_lines, values);
    case Path::Ssse3:
      return DecodeSsse3(text, size, max_lines, values);
#endif
    default:
      return DecodeScalar(text, size, max_lines, values);
  }
}

bool DecodeFullSumsLine(const uint8_t* text, size_t size, uint16_t* sums, Path path) {
  if (size <= kFullSumsLineChars) return false;
  switch (path) {
#ifdef VORNAKE_X86
    case Path::Avx2:
      if (HasSums512()) return DecodeFullSumsLine512(text, sums);
      return DecodeFullSumsLineSsse3(text, sums);
    case Path::Ssse3:
      return DecodeFullSumsLineSsse3(text, sums);
#endif
    default:
      return DecodeFullSumsLineScalar(text, sums);
  }
}

DecodedGroups DecodeWrittenGroups(const uint8_t* text, size_t size, size_t max_groups,
                                  uint8_t* values, uint16_t* sums, Path path) {
  switch (path) {
#ifdef VORNAKE_X86
    case Path::Avx2:
      if (HasSums512()) {
        return DecodeGroups<DecodeAvx2, DecodeFullSumsLine512>(text, size, max_groups, values,
                                                               sums);
      }
      return DecodeGroups<DecodeAvx2, DecodeFullSumsLineSsse3>(text, size, max_groups, values,
                                                               sums);
    case Path::Ssse3:
      return DecodeGroups<DecodeSsse3, DecodeFullSumsLineSsse3>(text, size, max_groups, values,
                                                                sums);
#endif
    default:
      return DecodeGroups<DecodeScalar, DecodeFullSumsLineScalar>(text, size, max_groups, values,
                                                                  sums);
  }
}

// Any count will do, zero included, since the SIMD versions leave what does not fill a register to
// SumScalar.
uint64_t SumBytes(const uint8_t* bytes, size_t count, Path path) {
  switch (path) {
#ifdef VORNAKE_X86
    case Path::Avx2:
      return SumAvx2(bytes, count);
    case Path::Ssse3:
      return SumSsse3(bytes, count);
#endif
    default:
      return SumScalar(bytes, count);
  }
}

}  // namespace vornake::hex_codec
