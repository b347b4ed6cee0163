// conversion: a text drawing held in memory made into a MonoBitmap, the very image the program
// makes of a file of the same bytes. The WebAssembly library links only this part of the
// converter (its target without the programs); the command-line driver's own header,
// converter.h, builds on it.
//
// Contract
//   - A text is cut into lines at LF, the one empty line a final LF leaves is dropped, and the
//     image is as wide as the longest line and as tall as the lines: space and '.' white, every
//     other byte black, short lines padded white.
//   - Every block comes from the caller's AllocFn and goes back through its ReleaseFn; on
//     conversionOk the image's block is the caller's, and nothing else is left allocated.
//   - Nothing is printed, nothing throws, no file is touched; no state of its own.
//   - Limits: an image whose pixel block (bytesPerRow * lines) fits bitmapMaxBytes.
//   - Each function answers a status, conversionOk or one of the two below; the programs' and
//     the package's messages give the reasons that follow.
#ifndef RASTERQUILL_CONVERSION_H
#define RASTERQUILL_CONVERSION_H

#include <cstddef>

#include "rasterquill/bitmap.h"

// What the conversions over memory answer: the image was made; no text (an empty file, a null
// one) or no memory to split it; no lines, only empty lines, too large or no memory for it.
inline constexpr int conversionOk = 0;
inline constexpr int conversionCantRead = 1;
inline constexpr int conversionCantCreateImage = 2;

// The reasons the messages give for the last two, between their quotes (the first one then
// names the file).
inline constexpr char cantReadReason[] = "can't read";
inline constexpr char cantCreateImageReason[] = "can't create image";

// Draws a loaded text into a new image, as the contract says.
//   text: 0-terminated, as loadTextFile gives it; cut in place, still the caller's after.
//   image: a record that holds no block; on conversionOk it holds the image, which the caller
//   gives back with bitmapRelease. On failure it holds no block.
//   alloc, release: every block; all but the image's are given back before it returns.
//   Returns conversionOk; conversionCantRead for a null text or when the split had no memory;
//   conversionCantCreateImage.
int textToImage(char* text, MonoBitmap* image, AllocFn alloc, ReleaseFn release);

// What the conversion makes of a file that holds the length bytes at text: the loader's rules
// (applyTextRules), then textToImage.
//   text: length bytes and one more of room, the caller's; changed in place.
//   Returns as textToImage; conversionCantRead for no bytes, as for an empty file.
int convertText(char* text, std::size_t length, MonoBitmap* image, AllocFn alloc,
                ReleaseFn release);

#endif  // RASTERQUILL_CONVERSION_H
