#include "pixelpack.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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

namespace {

constexpr char backgroundSpace = ' ';
constexpr char backgroundStop = '.';
constexpr std::uint8_t allWhite = 0xFF;

// Line y of the table: from lines[y] to just before the next piece, or to the text's end.
std::size_t lineLength(const char* const* lines, std::size_t count, const char* textEnd,
                       std::size_t y) {
  const char* end = y + 1 < count ? lines[y + 1] - 1 : textEnd;
  return static_cast<std::size_t>(end - lines[y]);
}

// The pixel bytes of one run of a row, with room for one chunk's overshoot at the line's end.
struct RunBits {
  alignas(32) std::uint8_t bytes[rowRunPixels / 8 + 32];
};

// Fills the run's bytes from out to the end of pixels with background and hands the run to the
// bitmap. The sizes are those of a created bitmap, so the run is always inside it.
inline void finishRun(MonoBitmap* image, std::size_t x, std::size_t y, RunBits& run,
                      std::uint8_t* out, std::size_t pixels) {
  std::uint8_t* const end = run.bytes + (pixels + 7) / 8;
  if (out < end) std::memset(out, allWhite, static_cast<std::size_t>(end - out));
  bitmapSetPixelRun(image, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), run.bytes,
                    static_cast<std::int32_t>(pixels));
}

// The chunk bytes at line + at, of which inside (1 .. chunk) belong to the line: the line itself
// when chunk bytes can be read there, otherwise a copy padded with background.
inline const char* chunkAt(const char* line, std::size_t at, std::size_t inside, std::size_t chunk,
                           const char* textEnd, char* padded) {
  const char* place = line + at;
  if (static_cast<std::size_t>(textEnd - place) + 1 >= chunk) return place;  // the 0 byte counts
  std::memset(padded, backgroundSpace, chunk);
  std::memcpy(padded, place, inside);
  return padded;
}

// Images at most this many pixels wide (a row of four bytes, at most) are drawn a row in one
// word, straight into the pixel block: a run through bitmapSetPixelRun costs more than the
// pixels of such a row.
constexpr std::size_t narrowPixels = 32;

// Stores the rows of a narrow image. A row's word is stored whole while a word fits the block
// before its end; the bytes it writes past the row are the next row's, stored after it. Only the
// last rows are stored byte by byte.
class NarrowRows {
 public:
  explicit NarrowRows(const MonoBitmap& image)
      : pixels_(image.pixels),
        bytesPerRow_(static_cast<std::size_t>(image.bytesPerRow)),
        byteCount_(static_cast<std::size_t>(image.byteCount)),
        keep_(keptBits(static_cast<std::size_t>(image.width))) {}

  // bits: the row's bytes, the first in the low byte, white past the line's end; the bits past
  // the image's width are cleared here, as a created bitmap holds them.
  void store(std::size_t y, std::uint32_t bits) const {
    std::uint32_t word = bits & keep_;
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    const std::size_t at = y * bytesPerRow_;
    if (at + sizeof word <= byteCount_) {
      std::memcpy(pixels_ + at, &word, sizeof word);
    } else {
      std::uint8_t bytes[sizeof word];
      std::memcpy(bytes, &word, sizeof word);
      std::memcpy(pixels_ + at, bytes, bytesPerRow_);
    }
  }

 private:
  // The bits of pixels 0 .. width - 1 in a row's word.
  static std::uint32_t keptBits(std::size_t width) {
    std::uint32_t keep = 0;
    for (std::size_t byte = 0; byte * 8 < width; ++byte) {
      const std::size_t pixels = std::min<std::size_t>(width - byte * 8, 8);
      keep |= (0xFF00u >> pixels & 0xFFu) << (8 * byte);
    }
    return keep;
  }

  std::uint8_t* pixels_;
  std::size_t bytesPerRow_;
  std::size_t byteCount_;
  std::uint32_t keep_;
};

// The portable path: eight bytes at a time, as one 64-bit word.

// Bit 7 of each byte of the result is set where that byte of v is a space or a full stop. A byte
// is zero after the XOR exactly when it matched, and the zero test is exact (no borrow crosses
// from one byte into the next).
std::uint64_t backgroundMarks(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
  const auto zeroBytes = [](std::uint64_t t) { return ~(((t & low7) + low7) | t | low7); };
  return zeroBytes(v ^ (ones * static_cast<std::uint8_t>(backgroundSpace))) |
         zeroBytes(v ^ (ones * static_cast<std::uint8_t>(backgroundStop)));
}

// The eight pixels of eight text bytes, the first byte in the most significant bit.
std::uint8_t groupOf(const char* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes, sizeof v);
    // Gathers bit 7 of byte i into bit 7 - i of the top byte: every partial product lands on
    // its own bit, so nothing carries.
    constexpr std::uint64_t gather = 0x8040201008040201u;
    return static_cast<std::uint8_t>(((backgroundMarks(v) >> 7) * gather) >> 56);
  } else {
    unsigned bits = 0;
    for (int i = 0; i < 8; ++i) {
      bits = bits << 1 | (bytes[i] == backgroundSpace || bytes[i] == backgroundStop ? 1u : 0u);
    }
    return static_cast<std::uint8_t>(bits);
  }
}

// The pixels of group (0 .. 3) of the narrow row of length bytes at line: white where the
// line has ended.
std::uint32_t narrowGroup(const char* line, std::size_t length, std::size_t group) {
  const std::size_t at = group * 8;
  const std::uint32_t ended = length <= at ? 0xFFu : length - at >= 8 ? 0 : 0xFFu >> (length - at);
  return (groupOf(line + at) | ended) << (8 * group);
}

void drawRowsPortable(MonoBitmap* image, const char* const* lines, std::size_t count,
                      const char* textEnd) {
  constexpr std::size_t chunk = 8;
  MonoBitmap bitmap = *image;  // kept in registers, as in the vector paths
  const auto width = static_cast<std::size_t>(bitmap.width);
  if (width <= narrowPixels) {
    const NarrowRows rows(bitmap);
    const auto groups = static_cast<std::size_t>(bitmap.bytesPerRow);
    char padded[narrowPixels];
    for (std::size_t y = 0; y < static_cast<std::size_t>(bitmap.height); ++y) {
      const std::size_t length = lineLength(lines, count, textEnd, y);
      const char* line = chunkAt(lines[y], 0, length, narrowPixels, textEnd, padded);
      std::uint32_t bits = 0;
      for (std::size_t group = 0; group < groups; ++group)
        bits |= narrowGroup(line, length, group);
      rows.store(y, bits);
    }
    return;
  }
  RunBits run;
  char padded[chunk];
  for (std::size_t y = 0; y < static_cast<std::size_t>(bitmap.height); ++y) {
    const char* line = lines[y];
    const std::size_t length = lineLength(lines, count, textEnd, y);
    for (std::size_t x = 0; x < width; x += rowRunPixels) {
      const std::size_t pixels = std::min(width - x, rowRunPixels);
      const std::size_t stop = std::min(length, x + pixels);
      std::uint8_t* out = run.bytes;
      std::size_t at = x;
      for (; at + chunk <= stop; at += chunk)
        *out++ = groupOf(line + at);
      if (at < stop) {
        // The rest of the line, padded with background: a short group is never read in place.
        std::memset(padded, backgroundSpace, chunk);
        std::memcpy(padded, line + at, stop - at);
        *out++ = groupOf(padded);
      }
      finishRun(&bitmap, x, y, run, out, pixels);
    }
  }
}

#if defined(RASTERQUILL_SSE2) || defined(RASTERQUILL_NEON)
// The rows of a narrow image for the paths that classify 16 bytes at once: two chunks a row, the
// second one's part of the line 0 when the line ends in the first. pixels16 answers the two row
// bytes of a chunk, as pixelsSse2 and pixelsNeon do; a template, so that it inlines here (and,
// on x86, within the SSE2 target).
template <std::uint32_t (*pixels16)(const char* chunk, std::size_t inside)>
RASTERQUILL_TARGET_SSE2 void drawNarrowRowsBy16(const MonoBitmap& bitmap, const char* const* lines,
                                                std::size_t count, const char* textEnd) {
  constexpr std::size_t chunk = 16;
  const NarrowRows rows(bitmap);
  char padded[narrowPixels];
  for (std::size_t y = 0; y < static_cast<std::size_t>(bitmap.height); ++y) {
    const std::size_t length = lineLength(lines, count, textEnd, y);
    const char* line = chunkAt(lines[y], 0, length, narrowPixels, textEnd, padded);
    const std::size_t second = length > chunk ? length - chunk : 0;
    rows.store(y, pixels16(line, length - second) | pixels16(line + chunk, second) << 16);
  }
}
#endif

#ifdef RASTERQUILL_SSE2

// SSE2: in every x86-64 processor, and behind the processor check on 32-bit x86.

// The sixteen pixels of the bytes at chunk, of which the first inside (0 .. 16) belong to the
// line, the rest are background: two row bytes, the first in the low byte.
RASTERQUILL_TARGET_SSE2 inline std::uint32_t pixelsSse2(const char* chunk, std::size_t inside) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
  const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i beyond = _mm_cmpgt_epi8(places, _mm_set1_epi8(static_cast<char>(inside - 1)));
  const __m128i white = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(backgroundSpace)),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(backgroundStop))),
                                     beyond);
  // Each byte keeps its own pixel's bit; the sum of each eight is then their row byte.
  const __m128i weights =
      _mm_setr_epi8(static_cast<char>(0x80), 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01,
                    static_cast<char>(0x80), 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01);
  const __m128i sums = _mm_sad_epu8(_mm_and_si128(white, weights), _mm_setzero_si128());
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums)) |
         static_cast<std::uint32_t>(_mm_extract_epi16(sums, 4)) << 8;
}

RASTERQUILL_TARGET_SSE2 void drawRowsSse2(MonoBitmap* image, const char* const* lines,
                                          std::size_t count, const char* textEnd) {
  constexpr std::size_t chunk = 16;
  // A copy whose address never escapes: the pixel stores cannot change it, so its fields stay
  // in registers.
  MonoBitmap bitmap = *image;
  const auto width = static_cast<std::size_t>(bitmap.width);
  if (width <= narrowPixels) {
    drawNarrowRowsBy16<pixelsSse2>(bitmap, lines, count, textEnd);
    return;
  }
  RunBits run;
  char padded[chunk];
  for (std::size_t y = 0; y < static_cast<std::size_t>(bitmap.height); ++y) {
    const char* line = lines[y];
    const std::size_t length = lineLength(lines, count, textEnd, y);
    const auto readable = static_cast<std::size_t>(textEnd - line) + 1;  // the 0 byte counts
    for (std::size_t x = 0; x < width; x += rowRunPixels) {
      const std::size_t pixels = std::min(width - x, rowRunPixels);
      const std::size_t chunks = (pixels + chunk - 1) / chunk;
      std::uint8_t* out = run.bytes;
      if (readable >= x + chunks * chunk) {
        // Every chunk of the run can be read in place (all rows but the text's last few): a
        // fixed number of chunks, the line's end masked, without a branch on the length.
        for (std::size_t at = x; at < x + chunks * chunk; at += chunk, out += chunk / 8) {
          const std::size_t inside = length > at ? std::min(length - at, chunk) : 0;
          const std::uint32_t bits = pixelsSse2(line + at, inside);
          std::memcpy(out, &bits, chunk / 8);  // x86 is little-endian: the first byte first
        }
        bitmapSetPixelRun(&bitmap, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                          run.bytes, static_cast<std::int32_t>(pixels));
        continue;
      }
      const std::size_t stop = std::min(length, x + pixels);
      std::size_t at = x;
      for (; at + chunk <= stop; at += chunk, out += chunk / 8) {
        const std::uint32_t bits = pixelsSse2(line + at, chunk);
        std::memcpy(out, &bits, chunk / 8);
      }
      if (at < stop) {
        const std::uint32_t bits =
            pixelsSse2(chunkAt(line, at, stop - at, chunk, textEnd, padded), stop - at);
        std::memcpy(out, &bits, chunk / 8);
        out += chunk / 8;
      }
      finishRun(&bitmap, x, y, run, out, pixels);
    }
  }
}

#endif  // RASTERQUILL_SSE2

#ifdef RASTERQUILL_X86

// AVX2: only behind the processor check.

// The 32 pixels of the bytes at chunk, of which the first inside (0 .. 32) belong to the line:
// four row bytes, the first in the low byte.
__attribute__((target("avx2"))) inline std::uint32_t pixelsAvx2(const char* chunk,
                                                                std::size_t inside) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
  const __m256i places =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const __m256i beyond = _mm256_cmpgt_epi8(places, _mm256_set1_epi8(static_cast<char>(inside - 1)));
  const __m256i white =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(backgroundSpace)),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(backgroundStop))),
                      beyond);
  // Each group of eight bytes reversed, so that the mask puts its first byte in the top bit.
  const __m256i reverseEights =
      _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                       15, 14, 13, 12, 11, 10, 9, 8);
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_shuffle_epi8(white, reverseEights)));
}

__attribute__((target("avx2"))) void drawRowsAvx2(MonoBitmap* image, const char* const* lines,
                                                  std::size_t count, const char* textEnd) {
  constexpr std::size_t chunk = 32;
  static_assert(chunk == narrowPixels);
  // A copy whose address never escapes: the pixel stores cannot change it, so its fields stay
  // in registers.
  MonoBitmap bitmap = *image;
  const auto width = static_cast<std::size_t>(bitmap.width);
  if (width <= narrowPixels) {
    // One chunk a row.
    const NarrowRows rows(bitmap);
    char padded[chunk];
    for (std::size_t y = 0; y < static_cast<std::size_t>(bitmap.height); ++y) {
      const std::size_t length = lineLength(lines, count, textEnd, y);
      rows.store(y, pixelsAvx2(chunkAt(lines[y], 0, length, chunk, textEnd, padded), length));
    }
    return;
  }
  RunBits run;
  char padded[chunk];
  for (std::size_t y = 0; y < static_cast<std::size_t>(bitmap.height); ++y) {
    const char* line = lines[y];
    const std::size_t length = lineLength(lines, count, textEnd, y);
    const auto readable = static_cast<std::size_t>(textEnd - line) + 1;  // the 0 byte counts
    for (std::size_t x = 0; x < width; x += rowRunPixels) {
      const std::size_t pixels = std::min(width - x, rowRunPixels);
      const std::size_t chunks = (pixels + chunk - 1) / chunk;
      std::uint8_t* out = run.bytes;
      if (readable >= x + chunks * chunk) {
        // Every chunk of the run can be read in place (all rows but the text's last few): a
        // fixed number of chunks, the line's end masked, without a branch on the length.
        for (std::size_t at = x; at < x + chunks * chunk; at += chunk, out += chunk / 8) {
          const std::size_t inside = length > at ? std::min(length - at, chunk) : 0;
          const std::uint32_t bits = pixelsAvx2(line + at, inside);
          std::memcpy(out, &bits, chunk / 8);  // x86 is little-endian: the first byte first
        }
        bitmapSetPixelRun(&bitmap, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                          run.bytes, static_cast<std::int32_t>(pixels));
        continue;
      }
      const std::size_t stop = std::min(length, x + pixels);
      std::size_t at = x;
      for (; at + chunk <= stop; at += chunk, out += chunk / 8) {
        const std::uint32_t bits = pixelsAvx2(line + at, chunk);
        std::memcpy(out, &bits, chunk / 8);
      }
      if (at < stop) {
        const std::uint32_t bits =
            pixelsAvx2(chunkAt(line, at, stop - at, chunk, textEnd, padded), stop - at);
        std::memcpy(out, &bits, chunk / 8);
        out += chunk / 8;
      }
      finishRun(&bitmap, x, y, run, out, pixels);
    }
  }
}

#endif  // RASTERQUILL_X86

#ifdef RASTERQUILL_NEON

// NEON: in every 64-bit ARM processor, so it needs no processor check.

// The sixteen pixels of the bytes at chunk, of which the first inside (0 .. 16) belong to the
// line, the rest are background: two row bytes, the first in the low byte.
inline std::uint32_t pixelsNeon(const char* chunk, std::size_t inside) {
  static constexpr std::uint8_t places[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr std::uint8_t weights[16] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01,
                                               0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
  const uint8x16_t v = vld1q_u8(reinterpret_cast<const std::uint8_t*>(chunk));
  const uint8x16_t beyond =
      vcgeq_u8(vld1q_u8(places), vdupq_n_u8(static_cast<std::uint8_t>(inside)));
  const uint8x16_t white =
      vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(backgroundSpace))),
                        vceqq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(backgroundStop)))),
               beyond);
  // Each byte keeps its own pixel's bit; the sum of each eight is then their row byte.
  const uint8x16_t bits = vandq_u8(white, vld1q_u8(weights));
  return static_cast<std::uint32_t>(vaddv_u8(vget_low_u8(bits))) |
         static_cast<std::uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8;
}

void drawRowsNeon(MonoBitmap* image, const char* const* lines, std::size_t count,
                  const char* textEnd) {
  constexpr std::size_t chunk = 16;
  // A copy whose address never escapes: the pixel stores cannot change it, so its fields stay
  // in registers.
  MonoBitmap bitmap = *image;
  const auto width = static_cast<std::size_t>(bitmap.width);
  if (width <= narrowPixels) {
    drawNarrowRowsBy16<pixelsNeon>(bitmap, lines, count, textEnd);
    return;
  }
  RunBits run;
  char padded[chunk];
  for (std::size_t y = 0; y < static_cast<std::size_t>(bitmap.height); ++y) {
    const char* line = lines[y];
    const std::size_t length = lineLength(lines, count, textEnd, y);
    const auto readable = static_cast<std::size_t>(textEnd - line) + 1;  // the 0 byte counts
    for (std::size_t x = 0; x < width; x += rowRunPixels) {
      const std::size_t pixels = std::min(width - x, rowRunPixels);
      const std::size_t chunks = (pixels + chunk - 1) / chunk;
      std::uint8_t* out = run.bytes;
      if (readable >= x + chunks * chunk) {
        // Every chunk of the run can be read in place (all rows but the text's last few): a
        // fixed number of chunks, the line's end masked, without a branch on the length.
        for (std::size_t at = x; at < x + chunks * chunk; at += chunk, out += chunk / 8) {
          const std::size_t inside = length > at ? std::min(length - at, chunk) : 0;
          const std::uint32_t bits = pixelsNeon(line + at, inside);
          out[0] = static_cast<std::uint8_t>(bits);
          out[1] = static_cast<std::uint8_t>(bits >> 8);
        }
        bitmapSetPixelRun(&bitmap, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                          run.bytes, static_cast<std::int32_t>(pixels));
        continue;
      }
      const std::size_t stop = std::min(length, x + pixels);
      std::size_t at = x;
      for (; at + chunk <= stop; at += chunk, out += chunk / 8) {
        const std::uint32_t bits = pixelsNeon(line + at, chunk);
        out[0] = static_cast<std::uint8_t>(bits);
        out[1] = static_cast<std::uint8_t>(bits >> 8);
      }
      if (at < stop) {
        const std::uint32_t bits =
            pixelsNeon(chunkAt(line, at, stop - at, chunk, textEnd, padded), stop - at);
        out[0] = static_cast<std::uint8_t>(bits);
        out[1] = static_cast<std::uint8_t>(bits >> 8);
        out += chunk / 8;
      }
      finishRun(&bitmap, x, y, run, out, pixels);
    }
  }
}

#endif  // RASTERQUILL_NEON

struct PathList {
  PixelPath paths[3];
  std::size_t count;
};

PathList runnablePaths() {
  PathList list{{{"portable", drawRowsPortable}}, 1};
#ifdef RASTERQUILL_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) list.paths[list.count++] = {"sse2", drawRowsSse2};
  if (__builtin_cpu_supports("avx2")) list.paths[list.count++] = {"avx2", drawRowsAvx2};
#elif defined(RASTERQUILL_NEON)
  list.paths[list.count++] = {"neon", drawRowsNeon};
#elif defined(RASTERQUILL_SSE2)
  list.paths[list.count++] = {"simd128", drawRowsSse2};
#endif
  return list;
}

// Chosen once, as the program starts: no guard, no lock on the way to a path.
const PathList runnable = runnablePaths();

}  // namespace

std::span<const PixelPath> pixelPaths() {
  return {runnable.paths, runnable.count};
}

const PixelPath& pixelPath() {
  return pixelPaths().back();
}
