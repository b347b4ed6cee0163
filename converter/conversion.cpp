#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pixelpack.h"
#include "rasterquill/conversion.h"
#include "rasterquill/textutil.h"

int textToImage(char* text, MonoBitmap* image, AllocFn alloc, ReleaseFn release) {
  StringTable lines = splitText(alloc, text, textLineFeed);
  if (lines == nullptr) return conversionCantRead;
  // The entries are counted and the lines measured in one walk of the table. Every line but
  // the last ends where the split overwrote its delimiter, just before the next piece, so only
  // the last one needs a scan.
  std::size_t count = 0;
  std::size_t width = 0;
  const char* textEnd = nullptr;
  if (lines[0] != nullptr) {
    for (count = 1; lines[count] != nullptr; ++count)
      width = std::max(width, static_cast<std::size_t>(lines[count] - 1 - lines[count - 1]));
    textEnd = lines[count - 1] + std::strlen(lines[count - 1]);
    width = std::max(width, static_cast<std::size_t>(textEnd - lines[count - 1]));
  }
  std::size_t n = count;
  // Exactly one trailing empty line is dropped: the one a final line feed leaves behind (its
  // length, 0, left the width as it was).
  if (n > 0 && lines[n - 1][0] == '\0') --n;
  int status = conversionCantCreateImage;
  if (width <= INT32_MAX && n <= INT32_MAX &&
      bitmapCreate(image, static_cast<std::int32_t>(width), static_cast<std::int32_t>(n), alloc) ==
          bitmapOk) {
    pixelPath().drawRows(image, lines, count, textEnd);
    status = conversionOk;
  }
  release(lines);
  return status;
}

int convertText(char* text, std::size_t length, MonoBitmap* image, AllocFn alloc,
                ReleaseFn release) {
  // An empty file is no text to load.
  if (text == nullptr || length == 0) return conversionCantRead;
  applyTextRules(text, length);
  return textToImage(text, image, alloc, release);
}
