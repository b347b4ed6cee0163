// Drawing the rows of an image from the lines of a text: space and '.' become white pixels,
// every other byte black, short lines are padded white. One portable path and, on x86, SSE2 and
// AVX2 paths that classify 16 or 32 text bytes at once, on 64-bit ARM a NEON path that classifies
// 16; all of them write the same bytes.
// pixelPath() picks the fastest one the processor runs, once.
// Every path draws an image of at most 32 pixels a row a row in one word, stored straight into
// the pixel block, and a wider one a run at a time through bitmapSetPixelRun.
//
// Internal to the converter and its tests; not installed.
#ifndef RASTERQUILL_PIXELPACK_H
#define RASTERQUILL_PIXELPACK_H

#include <cstddef>
#include <span>

#include "rasterquill/bitmap.h"

// Pixels handed to bitmapSetPixelRun at once: a long row goes in runs of this many.
inline constexpr std::size_t rowRunPixels = 8192;

struct PixelPath {
  const char* name;
  // Sets every pixel of the image's rows 0 .. height - 1 from lines[0 .. height - 1]:
  //   image: created by bitmapCreate, its width at least every drawn line's length.
  //   lines: count >= height pieces of one split text, in order; line y ends just before
  //     lines[y + 1] (the delimiter the split overwrote), the last one at textEnd.
  //   textEnd: the 0 byte that ends the text; the bytes up to and including it may be read.
  void (*drawRows)(MonoBitmap* image, const char* const* lines, std::size_t count,
                   const char* textEnd);
};

// Every path this processor can run, the portable one first.
std::span<const PixelPath> pixelPaths();

// The path the converter uses: the last of pixelPaths().
const PixelPath& pixelPath();

#endif  // RASTERQUILL_PIXELPACK_H
