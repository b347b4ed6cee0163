#include "textscan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "rasterquill/textutil.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RASTERQUILL_X86 1
#define RASTERQUILL_SSE2 1
#elif defined(__wasm_simd128__) && defined(__SSE2__)
// WebAssembly SIMD128: emscripten's SSE2 header builds the SSE2 form on its instructions.
#include <emmintrin.h>
#define RASTERQUILL_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define RASTERQUILL_NEON 1
#endif

// The SSE2 form sits behind the processor check on x86; WebAssembly has no such check (a
// module with SIMD128 runs only where all of it does).
#ifdef RASTERQUILL_X86
#define RASTERQUILL_TARGET_SSE2 __attribute__((target("sse2")))
#else
#define RASTERQUILL_TARGET_SSE2
#endif

// The helpers of the vector forms: built only where there is one, since the portable form alone
// calls none of them.
#if defined(RASTERQUILL_SSE2) || defined(RASTERQUILL_NEON)
#define RASTERQUILL_VECTOR 1
#endif

namespace {

// The portable forms, on the C library's memchr; the vector forms finish their tails with them.

char* applyRulesPortable(char* text, char* end) {
  if (void* endMark = std::memchr(text, textEndMark, static_cast<std::size_t>(end - text))) {
    end = static_cast<char*>(endMark);
  }
  // Only the bytes after the first folded pair move.
  char* in = static_cast<char*>(
      std::memchr(text, textCarriageReturn, static_cast<std::size_t>(end - text)));
  if (in == nullptr) return end;
  char* out = in;
  while (in != end) {
    auto* cr =
        static_cast<char*>(std::memchr(in, textCarriageReturn, static_cast<std::size_t>(end - in)));
    const char* runEnd = cr == nullptr ? end : cr;
    const auto run = static_cast<std::size_t>(runEnd - in);
    if (out != in) std::memmove(out, in, run);
    out += run;
    in += run;
    if (cr == nullptr) break;
    const bool pair = in + 1 != end && in[1] == textLineFeed;
    *out++ = pair ? textLineFeed : textCarriageReturn;
    in += pair ? 2 : 1;
  }
  return out;
}

std::size_t countBytePortable(const char* text, const char* end, char byte) {
  return static_cast<std::size_t>(std::count(text, end, byte));
}

char** cutAtBytePortable(char* text, char* end, char delimiter, char** pieces, std::size_t cuts) {
  for (; cuts != 0; --cuts) {
    auto* at =
        static_cast<char*>(std::memchr(text, delimiter, static_cast<std::size_t>(end - text)));
    *at = '\0';
    text = at + 1;
    *pieces++ = text;
  }
  return pieces;
}

#ifdef RASTERQUILL_VECTOR

// The rules over [in, end) written at out, out <= in: the tail of a vector pass whose output
// already lags its input.
char* applyRulesPortableTo(char* out, char* in, char* end) {
  if (out == in) return applyRulesPortable(in, end);
  const auto length = static_cast<std::size_t>(end - in);
  std::memmove(out, in, length);
  return applyRulesPortable(out, out + length);
}

// Stores the pieces of the delimiters flagged in mask (bit i: byte i of block). Answers false
// once cuts reaches 0.
inline bool cutFlagged(char* block, std::uint32_t mask, char**& pieces, std::size_t& cuts) {
  for (; mask != 0; mask &= mask - 1) {
    char* at = block + std::countr_zero(mask);
    *at = '\0';
    *pieces++ = at + 1;
    if (--cuts == 0) return false;
  }
  return true;
}

// The CRs of the CR LF pairs in a block of width bytes, bit i for byte i: each CR flagged in
// carriageReturns whose next byte is flagged in lineFeeds, or, for the block's last byte, is an
// LF when nextIsLineFeed.
inline std::uint32_t pairedCarriageReturns(std::uint32_t carriageReturns, std::uint32_t lineFeeds,
                                           unsigned width, bool nextIsLineFeed) {
  std::uint32_t drop = carriageReturns & (lineFeeds >> 1);
  if (nextIsLineFeed) drop |= carriageReturns & (std::uint32_t{1} << (width - 1));
  return drop;
}

// The width bytes at bytes written at out without the ones flagged in drop. Answers the new out.
inline char* foldBytes(char* out, const char* bytes, unsigned width, std::uint32_t drop) {
  unsigned from = 0;
  for (; drop != 0; drop &= drop - 1) {
    const auto at = static_cast<unsigned>(std::countr_zero(drop));
    std::memcpy(out, bytes + from, at - from);
    out += at - from;
    from = at + 1;
  }
  std::memcpy(out, bytes + from, width - from);
  return out + (width - from);
}

#endif  // RASTERQUILL_VECTOR

#ifdef RASTERQUILL_SSE2

// SSE2: in every x86-64 processor, and behind the processor check on 32-bit x86.

// Sixteen bytes v written at out without the ones flagged in drop; out may lag the bytes' own
// place but never lead it, so a 16-byte store touches nothing still to be read. Answers the
// new out.
RASTERQUILL_TARGET_SSE2 inline char* foldSixteen(char* out, __m128i v, std::uint32_t drop) {
  if ((drop & (drop - 1)) == 0) {
    // No pair or one, the usual cases, without a branch between them: the bytes after the
    // pair's CR (none when there is no pair) move down by one, in the register. The last byte
    // stored after a pair is stale; the next store or the terminating 0 covers it.
    constexpr std::uint32_t none = 1u << 16;
    const auto at = static_cast<char>(std::countr_zero(drop | none));
    const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i after = _mm_cmpgt_epi8(places, _mm_set1_epi8(static_cast<char>(at - 1)));
    const __m128i folded =
        _mm_or_si128(_mm_andnot_si128(after, v), _mm_and_si128(after, _mm_srli_si128(v, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), folded);
    return out + (drop == 0 ? 16 : 15);
  }
  alignas(16) char bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), v);
  return foldBytes(out, bytes, 16, drop);
}

// The CRs of the CR LF pairs of the 16 bytes v read at in, end being the text's end.
RASTERQUILL_TARGET_SSE2 inline std::uint32_t pairsSse2(__m128i v, const char* in, const char* end) {
  constexpr unsigned width = 16;
  const auto crs = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(textCarriageReturn))));
  const auto lfs =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(textLineFeed))));
  return pairedCarriageReturns(crs, lfs, width, in + width != end && in[width] == textLineFeed);
}

// Both vector forms in two phases. Until the first pair, nothing moves and a block is only read,
// so a text with LF line ends is never written; from the first pair on, every block is stored,
// without a branch on whether it holds a pair.
RASTERQUILL_TARGET_SSE2 char* applyRulesSse2(char* text, char* end) {
  constexpr unsigned width = 16;
  const __m128i carriageReturn = _mm_set1_epi8(textCarriageReturn);
  const __m128i endMark = _mm_set1_epi8(textEndMark);
  char* in = text;
  for (; static_cast<std::size_t>(end - in) >= width; in += width) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i marks = _mm_cmpeq_epi8(v, endMark);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, carriageReturn), marks)) == 0) continue;
    const auto markBits = static_cast<std::uint32_t>(_mm_movemask_epi8(marks));
    if (markBits != 0) return applyRulesPortable(in, in + std::countr_zero(markBits));
    if (pairsSse2(v, in, end) != 0) break;
  }
  char* out = in;
  for (; static_cast<std::size_t>(end - in) >= width; in += width) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const auto markBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, endMark)));
    if (markBits != 0) return applyRulesPortableTo(out, in, in + std::countr_zero(markBits));
    out = foldSixteen(out, v, pairsSse2(v, in, end));
  }
  return applyRulesPortableTo(out, in, end);
}

RASTERQUILL_TARGET_SSE2 std::size_t countByteSse2(const char* text, const char* end, char byte) {
  constexpr std::size_t width = 16;
  constexpr std::size_t maxBlocks = 255;  // per-byte counters hold up to 255
  const __m128i wanted = _mm_set1_epi8(byte);
  const __m128i zero = _mm_setzero_si128();
  std::size_t total = 0;
  while (static_cast<std::size_t>(end - text) >= width) {
    const std::size_t blocks = std::min(static_cast<std::size_t>(end - text) / width, maxBlocks);
    __m128i counters = zero;
    for (std::size_t i = 0; i < blocks; ++i, text += width) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(v, wanted));
    }
    const __m128i sums = _mm_sad_epu8(counters, zero);
    total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
  return total + countBytePortable(text, end, byte);
}

RASTERQUILL_TARGET_SSE2 char** cutAtByteSse2(char* text, char* end, char delimiter, char** pieces,
                                             std::size_t cuts) {
  constexpr std::size_t width = 16;
  if (cuts == 0) return pieces;
  const __m128i wanted = _mm_set1_epi8(delimiter);
  for (; static_cast<std::size_t>(end - text) >= width; text += width) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
    if (!cutFlagged(text, mask, pieces, cuts)) return pieces;
  }
  return cutAtBytePortable(text, end, delimiter, pieces, cuts);
}

#endif  // RASTERQUILL_SSE2

#ifdef RASTERQUILL_X86

// AVX2: only behind the processor check.

// The CRs of the CR LF pairs of the 32 bytes v read at in, end being the text's end.
__attribute__((target("avx2"))) inline std::uint32_t pairsAvx2(__m256i v, const char* in,
                                                               const char* end) {
  constexpr unsigned width = 32;
  const auto crs = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(textCarriageReturn))));
  const auto lfs = static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(textLineFeed))));
  return pairedCarriageReturns(crs, lfs, width, in + width != end && in[width] == textLineFeed);
}

// 32 bytes v written at out without the ones flagged in drop, as foldSixteen does with 16.
__attribute__((target("avx2"))) inline char* foldThirtyTwo(char* out, __m256i v,
                                                           std::uint32_t drop) {
  if ((drop & (drop - 1)) == 0) {
    const auto at = static_cast<char>(
        std::countr_zero(static_cast<std::uint64_t>(drop) | std::uint64_t{1} << 32));
    const __m256i places =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i after = _mm256_cmpgt_epi8(places, _mm256_set1_epi8(static_cast<char>(at - 1)));
    // v moved down by one byte across the two lanes: the high lane's first byte ends the low one.
    const __m256i high = _mm256_permute2x128_si256(v, v, 0x81);
    const __m256i shifted = _mm256_alignr_epi8(high, v, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(v, shifted, after));
    return out + (drop == 0 ? 32 : 31);
  }
  out = foldSixteen(out, _mm256_castsi256_si128(v), drop & 0xFFFFu);
  return foldSixteen(out, _mm256_extracti128_si256(v, 1), drop >> 16);
}

__attribute__((target("avx2"))) char* applyRulesAvx2(char* text, char* end) {
  constexpr unsigned width = 32;
  const __m256i carriageReturn = _mm256_set1_epi8(textCarriageReturn);
  const __m256i endMark = _mm256_set1_epi8(textEndMark);
  char* in = text;
  for (; static_cast<std::size_t>(end - in) >= width; in += width) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i marks = _mm256_cmpeq_epi8(v, endMark);
    const __m256i special = _mm256_or_si256(_mm256_cmpeq_epi8(v, carriageReturn), marks);
    if (_mm256_testz_si256(special, special) != 0) continue;
    const auto markBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(marks));
    if (markBits != 0) return applyRulesPortable(in, in + std::countr_zero(markBits));
    if (pairsAvx2(v, in, end) != 0) break;
  }
  char* out = in;
  for (; static_cast<std::size_t>(end - in) >= width; in += width) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const auto markBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, endMark)));
    if (markBits != 0) return applyRulesPortableTo(out, in, in + std::countr_zero(markBits));
    out = foldThirtyTwo(out, v, pairsAvx2(v, in, end));
  }
  return applyRulesPortableTo(out, in, end);
}

__attribute__((target("avx2"))) std::size_t countByteAvx2(const char* text, const char* end,
                                                          char byte) {
  constexpr std::size_t width = 32;
  constexpr std::size_t maxBlocks = 255;
  const __m256i wanted = _mm256_set1_epi8(byte);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t total = 0;
  while (static_cast<std::size_t>(end - text) >= width) {
    const std::size_t blocks = std::min(static_cast<std::size_t>(end - text) / width, maxBlocks);
    __m256i counters = zero;
    for (std::size_t i = 0; i < blocks; ++i, text += width) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(v, wanted));
    }
    const __m256i sums = _mm256_sad_epu8(counters, zero);
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    total += static_cast<std::size_t>(_mm_cvtsi128_si32(halves)) +
             static_cast<std::size_t>(_mm_extract_epi16(halves, 4));
  }
  return total + countBytePortable(text, end, byte);
}

__attribute__((target("avx2"))) char** cutAtByteAvx2(char* text, char* end, char delimiter,
                                                     char** pieces, std::size_t cuts) {
  constexpr std::size_t width = 32;
  if (cuts == 0) return pieces;
  const __m256i wanted = _mm256_set1_epi8(delimiter);
  for (; static_cast<std::size_t>(end - text) >= width; text += width) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    const auto mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, wanted)));
    if (!cutFlagged(text, mask, pieces, cuts)) return pieces;
  }
  return cutAtBytePortable(text, end, delimiter, pieces, cuts);
}

#endif  // RASTERQUILL_X86

#ifdef RASTERQUILL_NEON

// NEON: in every 64-bit ARM processor, so it needs no processor check. NEON has no byte mask
// move, so a block is first tested whole (the largest lane) and its mask made only when it holds
// something to act on.

inline uint8x16_t loadSixteen(const char* bytes) {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(bytes));
}

inline uint8x16_t sixteenOf(char byte) {
  return vdupq_n_u8(static_cast<std::uint8_t>(byte));
}

inline bool anyFlagged(uint8x16_t flags) {
  return vmaxvq_u8(flags) != 0;
}

// Bit i set where lane i of flags (each 0 or 0xFF) is set.
inline std::uint32_t flaggedMask(uint8x16_t flags) {
  static constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                               1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(flags, vld1q_u8(weights));
  return static_cast<std::uint32_t>(vaddv_u8(vget_low_u8(bits))) |
         static_cast<std::uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8;
}

// The CRs of the CR LF pairs of the 16 bytes v read at in, end being the text's end, flagged in
// their lanes: each CR whose next lane, or for the last lane the next byte, is an LF.
inline uint8x16_t pairsNeon(uint8x16_t v, const char* in, const char* end) {
  constexpr unsigned width = 16;
  const uint8x16_t lineFeeds = vceqq_u8(v, sixteenOf(textLineFeed));
  const bool nextIsLineFeed = in + width != end && in[width] == textLineFeed;
  const uint8x16_t nextLineFeeds = vextq_u8(lineFeeds, vdupq_n_u8(nextIsLineFeed ? 0xFF : 0), 1);
  return vandq_u8(vceqq_u8(v, sixteenOf(textCarriageReturn)), nextLineFeeds);
}

// Sixteen bytes v written at out without the ones flagged in drop, as foldSixteen does.
inline char* foldSixteenNeon(char* out, uint8x16_t v, uint8x16_t drop) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  if (!anyFlagged(drop)) {
    vst1q_u8(bytes, v);
    return out + 16;
  }
  const std::uint32_t mask = flaggedMask(drop);
  if ((mask & (mask - 1)) == 0) {
    // One pair: the bytes after its CR move down by one, through a table lookup. The last
    // lane looks up index 16, which gives 0; the next store or the terminating 0 covers it.
    static constexpr std::uint8_t places[16] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                8, 9, 10, 11, 12, 13, 14, 15};
    const uint8x16_t lanes = vld1q_u8(places);
    const auto at = static_cast<std::uint8_t>(std::countr_zero(mask));
    const uint8x16_t after = vcgeq_u8(lanes, vdupq_n_u8(at));
    vst1q_u8(bytes, vqtbl1q_u8(v, vsubq_u8(lanes, after)));  // after is 0xFF: one more
    return out + 15;
  }
  alignas(16) char block[16];
  vst1q_u8(reinterpret_cast<std::uint8_t*>(block), v);
  return foldBytes(out, block, 16, mask);
}

// In the two phases of the x86 forms.
char* applyRulesNeon(char* text, char* end) {
  constexpr unsigned width = 16;
  const uint8x16_t carriageReturn = sixteenOf(textCarriageReturn);
  const uint8x16_t endMark = sixteenOf(textEndMark);
  char* in = text;
  for (; static_cast<std::size_t>(end - in) >= width; in += width) {
    const uint8x16_t v = loadSixteen(in);
    const uint8x16_t marks = vceqq_u8(v, endMark);
    if (!anyFlagged(vorrq_u8(vceqq_u8(v, carriageReturn), marks))) continue;
    if (anyFlagged(marks)) return applyRulesPortable(in, in + std::countr_zero(flaggedMask(marks)));
    if (anyFlagged(pairsNeon(v, in, end))) break;
  }
  char* out = in;
  for (; static_cast<std::size_t>(end - in) >= width; in += width) {
    const uint8x16_t v = loadSixteen(in);
    const uint8x16_t marks = vceqq_u8(v, endMark);
    if (anyFlagged(marks)) {
      return applyRulesPortableTo(out, in, in + std::countr_zero(flaggedMask(marks)));
    }
    out = foldSixteenNeon(out, v, pairsNeon(v, in, end));
  }
  return applyRulesPortableTo(out, in, end);
}

std::size_t countByteNeon(const char* text, const char* end, char byte) {
  constexpr std::size_t width = 16;
  constexpr std::size_t maxBlocks = 255;  // per-byte counters hold up to 255
  const uint8x16_t wanted = sixteenOf(byte);
  std::size_t total = 0;
  while (static_cast<std::size_t>(end - text) >= width) {
    const std::size_t blocks = std::min(static_cast<std::size_t>(end - text) / width, maxBlocks);
    uint8x16_t counters = vdupq_n_u8(0);
    for (std::size_t i = 0; i < blocks; ++i, text += width) {
      counters = vsubq_u8(counters, vceqq_u8(loadSixteen(text), wanted));
    }
    total += vaddlvq_u8(counters);
  }
  return total + countBytePortable(text, end, byte);
}

char** cutAtByteNeon(char* text, char* end, char delimiter, char** pieces, std::size_t cuts) {
  constexpr std::size_t width = 16;
  if (cuts == 0) return pieces;
  const uint8x16_t wanted = sixteenOf(delimiter);
  for (; static_cast<std::size_t>(end - text) >= width; text += width) {
    const uint8x16_t flags = vceqq_u8(loadSixteen(text), wanted);
    if (!anyFlagged(flags)) continue;
    if (!cutFlagged(text, flaggedMask(flags), pieces, cuts)) return pieces;
  }
  return cutAtBytePortable(text, end, delimiter, pieces, cuts);
}

#endif  // RASTERQUILL_NEON

constexpr TextScanPath portablePath = {"portable", applyRulesPortable, countBytePortable,
                                       cutAtBytePortable};

struct PathList {
  TextScanPath paths[3];
  std::size_t count;
};

PathList runnablePaths() {
  PathList list{{portablePath}, 1};
#ifdef RASTERQUILL_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) {
    list.paths[list.count++] = {"sse2", applyRulesSse2, countByteSse2, cutAtByteSse2};
  }
  if (__builtin_cpu_supports("avx2")) {
    list.paths[list.count++] = {"avx2", applyRulesAvx2, countByteAvx2, cutAtByteAvx2};
  }
#elif defined(RASTERQUILL_NEON)
  list.paths[list.count++] = {"neon", applyRulesNeon, countByteNeon, cutAtByteNeon};
#elif defined(RASTERQUILL_SSE2)
  list.paths[list.count++] = {"simd128", applyRulesSse2, countByteSse2, cutAtByteSse2};
#endif
  return list;
}

// Chosen once, as the program starts: no guard, no lock on the way to a path.
const PathList runnable = runnablePaths();

}  // namespace

std::span<const TextScanPath> textScanPaths() {
  return {runnable.paths, runnable.count};
}

const TextScanPath& textScanPath() {
  return textScanPaths().back();
}
