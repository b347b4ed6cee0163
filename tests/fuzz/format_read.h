// Shared by the fuzz targets of the formats' readers: a reader over arbitrary bytes must answer
// one of its statuses, leave nothing allocated and the record untouched on a refusal, and on
// success make a bitmap of consistent sizes with clear padding that its format writes back and
// reads again to the same pixels.
#ifndef RASTERQUILL_FORMAT_READ_FUZZ_H
#define RASTERQUILL_FORMAT_READ_FUZZ_H

#include <cstring>
#include <initializer_list>

#include "fuzz_support.h"
#include "rasterquill/formats.h"

// The number of blocks fuzzAlloc gave out and not yet got back.
inline long liveBlocks = 0;
inline void* countedAlloc(std::size_t byteCount) {
  void* block = fuzzAlloc(byteCount);
  if (block != nullptr) ++liveBlocks;
  return block;
}
inline void countedRelease(void* block) {
  if (block != nullptr) --liveBlocks;
  fuzzRelease(block);
}

inline int fuzzFormatReader(const char* name, std::initializer_list<int> refusals,
                            const std::uint8_t* data, std::size_t size) {
  const Format* format = formatByName(name);
  FUZZ_CHECK(format != nullptr && format->read != nullptr);
  // The reader must not read past the bytes: give it a copy of exactly their size.
  std::uint8_t* copy = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  FUZZ_CHECK(copy != nullptr);
  if (size != 0) std::memcpy(copy, data, size);
  MonoBitmap image;
  const int status = format->read(copy, size, &image, countedAlloc, countedRelease);
  std::free(copy);
  if (status != formatOk) {
    bool known = false;
    for (const int refusal : refusals)
      known = known || status == refusal;
    FUZZ_CHECK(known);
    FUZZ_CHECK(image.pixels == nullptr && image.width == 0);
    FUZZ_CHECK(liveBlocks == 0);
    return 0;
  }
  FUZZ_CHECK(image.width >= 1 && image.height >= 1);
  FUZZ_CHECK(image.bytesPerRow == (image.width + 7) / 8);
  FUZZ_CHECK(std::int64_t{image.bytesPerRow} * image.height == image.byteCount);
  if (const int used = image.width % 8; used != 0) {
    for (std::int32_t y = 0; y < image.height; ++y)
      FUZZ_CHECK((image.pixels[(y + 1) * image.bytesPerRow - 1] & (0xFF >> used)) == 0);
  }

  FormatOutput file;
  FUZZ_CHECK(format->write(&image, nullptr, countedAlloc, countedRelease, &file) == formatOk);
  FUZZ_CHECK(format->sniff(file.bytes, file.size));
  MonoBitmap again;
  FUZZ_CHECK(format->read(file.bytes, file.size, &again, countedAlloc, countedRelease) == formatOk);
  FUZZ_CHECK(again.width == image.width && again.height == image.height);
  FUZZ_CHECK(std::memcmp(again.pixels, image.pixels, static_cast<std::size_t>(image.byteCount)) ==
             0);
  countedRelease(file.bytes);
  FUZZ_CHECK(bitmapRelease(&again, countedRelease) == bitmapOk);
  FUZZ_CHECK(bitmapRelease(&image, countedRelease) == bitmapOk);
  FUZZ_CHECK(liveBlocks == 0);
  return 0;
}

#endif  // RASTERQUILL_FORMAT_READ_FUZZ_H
