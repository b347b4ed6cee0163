// A converter of rasterQuill's design whose passes over the text are fused: the yardstick of how
// far the passes' own cost can come down. The same banner, page and image, written and flushed
// through the same libraries, and the text loaded whole by the same loader (its text-mode rules
// included); the same table of lines and the same image block. What differs is the passes: one
// finds the text's end, counts the lines and measures the widest, and one cuts each line into
// the table and draws its row straight into the image, where rasterQuill counts and cuts, then
// measures, then draws. x86-64 with AVX2 only; built against a build tree's libraries and timed
// by run.py.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rasterquill/bitmap.h"
#include "rasterquill/document.h"
#include "rasterquill/fileio.h"
#include "rasterquill/textutil.h"

namespace {

constexpr std::size_t block = 32;

// The loader's text starts a block from blockAlloc: 64-byte aligned and a whole number of 64
// bytes long, so that an aligned block which holds the 0 byte is still inside it.
inline std::uint32_t maskOf(const char* at, char byte) {
  const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(byte))));
}

struct Shape {
  const char* end;    // the text's 0 byte
  std::size_t lines;  // pieces between line feeds, the last one after the last line feed
  std::size_t width;  // the longest line
};

Shape measure(const char* text) {
  Shape shape{nullptr, 1, 0};
  const char* start = text;
  for (const char* at = text;; at += block) {
    std::uint32_t feeds = maskOf(at, '\n');
    const std::uint32_t zeros = maskOf(at, '\0');
    if (zeros != 0) feeds &= (zeros & -zeros) - 1;
    for (; feeds != 0; feeds &= feeds - 1) {
      const char* feed = at + std::countr_zero(feeds);
      shape.width = std::max(shape.width, static_cast<std::size_t>(feed - start));
      start = feed + 1;
      ++shape.lines;
    }
    if (zeros != 0) {
      shape.end = at + std::countr_zero(zeros);
      shape.width = std::max(shape.width, static_cast<std::size_t>(shape.end - start));
      return shape;
    }
  }
}

// The row bytes of the 32 bytes at chunk, of which the first inside belong to the line, the rest
// white: as rasterQuill's AVX2 path makes them.
inline std::uint32_t pixelsOf(const char* chunk, std::size_t inside) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
  const __m256i places =
      _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const __m256i beyond = _mm256_cmpgt_epi8(places, _mm256_set1_epi8(static_cast<char>(inside - 1)));
  const __m256i white =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('.'))),
                      beyond);
  const __m256i reverseEights =
      _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                       15, 14, 13, 12, 11, 10, 9, 8);
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_shuffle_epi8(white, reverseEights)));
}

// Draws the line [start, end) into its row, 32 pixels at a time; the text's last bytes are read
// from a copy padded with background.
void drawLine(MonoBitmap& image, std::size_t y, const char* start, const char* end,
              const char* textEnd) {
  const auto width = static_cast<std::size_t>(image.width);
  const auto bytesPerRow = static_cast<std::size_t>(image.bytesPerRow);
  std::uint8_t* row = image.pixels + y * bytesPerRow;
  const auto length = static_cast<std::size_t>(end - start);
  for (std::size_t x = 0; x < width; x += block) {
    const std::size_t inside = length > x ? std::min(length - x, block) : 0;
    char padded[block];
    const char* chunk = start + std::min(x, length);
    if (static_cast<std::size_t>(textEnd - chunk) + 1 < block) {
      std::memset(padded, ' ', block);
      std::memcpy(padded, chunk, inside);
      chunk = padded;
    }
    std::uint32_t bits = pixelsOf(chunk, inside);
    const std::size_t pixels = std::min(width - x, block);
    const std::size_t bytes = (pixels + 7) / 8;
    std::uint8_t out[4];
    std::memcpy(out, &bits, sizeof out);
    if (pixels % 8 != 0) out[bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (pixels % 8));
    std::memcpy(row + x / 8, out, bytes);
  }
}

// An image of up to 32 pixels a row: each row one word, stored whole where the block holds four
// bytes from its start (the bytes past the row are the next rows', drawn after it), the bits past
// the width cleared.
struct NarrowRows {
  std::uint32_t keep;
  explicit NarrowRows(const MonoBitmap& image) : keep(0) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(image.width); ++x)
      keep |= std::uint32_t{0x80} >> (x % 8) << (x / 8 * 8);
  }
  void draw(MonoBitmap& image, std::size_t y, const char* start, const char* end,
            const char* textEnd) const {
    const auto length = static_cast<std::size_t>(end - start);
    char padded[block];
    const char* chunk = start;
    if (static_cast<std::size_t>(textEnd - chunk) + 1 < block) {
      std::memset(padded, ' ', block);
      std::memcpy(padded, chunk, length);
      chunk = padded;
    }
    const std::uint32_t bits = pixelsOf(chunk, length) & keep;
    const auto bytesPerRow = static_cast<std::size_t>(image.bytesPerRow);
    const std::size_t at = y * bytesPerRow;
    if (at + sizeof bits <= static_cast<std::size_t>(image.byteCount)) {
      std::memcpy(image.pixels + at, &bits, sizeof bits);
    } else {
      std::uint8_t out[sizeof bits];
      std::memcpy(out, &bits, sizeof out);
      std::memcpy(image.pixels + at, out, bytesPerRow);
    }
  }
};

// Cuts the text at its line feeds into lines, as splitText does, and draws each line's row.
template <typename Draw>
void cutAndDraw(char* text, const Shape& shape, StringTable lines, MonoBitmap& image, Draw draw) {
  std::size_t y = 0;
  char* start = text;
  lines[0] = text;
  const auto rows = static_cast<std::size_t>(image.height);
  for (char* at = text; at < shape.end; at += block) {
    std::uint32_t feeds = maskOf(at, '\n');
    if (static_cast<std::size_t>(shape.end - at) < block) {
      feeds &= (std::uint32_t{1} << (shape.end - at)) - 1;
    }
    for (; feeds != 0; feeds &= feeds - 1) {
      char* feed = at + std::countr_zero(feeds);
      // Drawn before its line feed is overwritten: a load over a byte just stored waits for it.
      if (y < rows) draw(image, y, start, feed, shape.end);
      *feed = '\0';
      start = feed + 1;
      lines[++y] = start;
    }
  }
  if (y < rows) draw(image, y, start, shape.end, shape.end);
  lines[y + 1] = nullptr;
}

bool writeImage(const MonoBitmap* image, const char* destination) {
  FileReplacement file;
  if (!replacementOpen(&file, destination, wbmpFileSize(image))) return false;
  if (wbmpWrite(image, file.stream) != bitmapOk) {
    replacementAbandon(&file);
    return false;
  }
  return replacementCommit(&file);
}

bool writePage() {
  FileReplacement file;
  if (!replacementOpen(&file, documentFileName, expandedDocumentSize(packedDocument),
                       replacementUnflushed)) {
    return false;
  }
  expandDocument(packedDocument, file.stream);
  return replacementCommit(&file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  replacementCatchSignals();
  printBanner(stdout);
  std::fflush(stdout);
  if (!writePage()) return 1;
  char* text = loadTextFile(blockAlloc, blockRelease, argv[1]);
  if (text == nullptr) return 1;
  const Shape shape = measure(text);
  // A final line feed leaves an empty last piece, which is no row.
  const bool finalFeed = shape.end > text && shape.end[-1] == '\n';
  const std::size_t rows = shape.lines - (finalFeed ? 1 : 0);
  auto lines = static_cast<StringTable>(blockAlloc((shape.lines + 1) * sizeof(char*)));
  MonoBitmap image;
  if (lines == nullptr || bitmapCreate(&image, static_cast<std::int32_t>(shape.width),
                                       static_cast<std::int32_t>(rows), blockAlloc) != bitmapOk) {
    return 1;
  }
  if (shape.width <= block) {
    const NarrowRows narrow(image);
    cutAndDraw(text, shape, lines, image,
               [&](MonoBitmap& to, std::size_t y, const char* start, const char* end,
                   const char* textEnd) { narrow.draw(to, y, start, end, textEnd); });
  } else {
    cutAndDraw(text, shape, lines, image, drawLine);
  }
  const bool written = writeImage(&image, argv[2]);
  bitmapRelease(&image, blockRelease);
  blockRelease(lines);
  blockRelease(text);
  return written ? 0 : 1;
}
