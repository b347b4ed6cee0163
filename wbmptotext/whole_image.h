// The images wbmptotext reads whole rather than as a stream: every format of the formats table
// with a reader but WBMP, told apart by their content. A WBMP type 0 begins with its type, the
// byte 0, which none of the others does: so the first byte alone sends a file down the one
// path or the other, and a pipe needs no second look.
//
// Internal to wbmptotext and its tests; not installed.
#ifndef RASTERQUILL_WHOLE_IMAGE_H
#define RASTERQUILL_WHOLE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "rasterquill/bitmap.h"
#include "rasterquill/formats.h"

// The first byte of every WBMP type 0 file: the streaming reader's.
inline constexpr int wbmpFirstByte = 0;

// What readWholeImage answers beside the formats' statuses (formatOk, formatNoMemory,
// formatUnknown, formatNotRead and each reader's refusals).
inline constexpr int wholeImageReadFailed = formatLastStatus + 1;  // the stream's read error

// The names of the formats read, from the table: "wbmp, pbm, xbm, bmp".
struct ReadFormatNames {
  char text[128];
};
ReadFormatNames readFormatNames();

// Reads the rest of stream to its end, first being the byte already taken from it, and makes
// the image of those bytes (formatReadImage).
//   bitmap: a record that holds no block; on formatOk it owns one from std::malloc, given back
//   with bitmapRelease(bitmap, std::free).
//   format: the row the content was told as, or null when none was.
//   Memory: the file whole, then the image; the file is given back before it returns.
//   Returns formatOk; wholeImageReadFailed; formatNoMemory when the file does not fit; or what
//   formatReadImage answered.
int readWholeImage(std::FILE* stream, std::uint8_t first, MonoBitmap* bitmap,
                   const Format** format);

#endif  // RASTERQUILL_WHOLE_IMAGE_H
