// wbmp: the bitmap module's WBMP file as a row of the table, over memory both ways.
#include <cstring>

#include "format_internal.h"
#include "rasterquill/formats.h"

using namespace formats_internal;

int wbmpWriteFormat(const MonoBitmap* bitmap, const FormatOptions* /*options*/, AllocFn alloc,
                    ReleaseFn release, FormatOutput* output) {
  if (const int status = checkWriter(bitmap, alloc, release, output); status != formatOk) {
    return status;
  }
  const std::uint64_t size = wbmpFileSize(bitmap);
  std::uint8_t* block = nullptr;
  if (const int status = takeBlock(size, alloc, &block); status != formatOk) return status;
  wbmpStore(bitmap, block, size);
  // wbmpStore copies the block as it is; a bitmap read from a file may hold bits in its
  // padding, which no format writes.
  const std::size_t dataOffset =
      static_cast<std::size_t>(size) - static_cast<std::size_t>(bitmap->byteCount);
  const std::uint8_t mask = lastByteMask(bitmap->width);
  for (std::int64_t y = 1; y <= bitmap->height; ++y)
    block[dataOffset + static_cast<std::size_t>(y) * rowBytes(bitmap) - 1] &= mask;
  giveOutput(block, static_cast<std::size_t>(size), static_cast<std::size_t>(size), output);
  return formatOk;
}

bool wbmpSniff(const std::uint8_t* bytes, std::size_t size) {
  // Type 0 is the only WBMP; its first byte tells it from every other format of the table,
  // none of which starts with a 0 byte.
  return size >= 1 && bytes[0] == 0;
}

int wbmpReadFormat(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap, AllocFn alloc,
                   ReleaseFn release) {
  if (const int status = checkReader(bytes, size, bitmap, alloc, release); status != formatOk) {
    return status;
  }
  WbmpHeader header;
  switch (wbmpParseHeader(&header, bytes, size)) {
    case wbmpHeaderOk:
      break;
    case wbmpHeaderCutShort:
      return wbmpCutShort;
    default:
      return wbmpBadHeaderBytes;
  }
  if (header.dataOffset + header.byteCount > size) return wbmpCutShort;
  MonoBitmap image;
  if (const int status = createImage(&image, header.width, header.height, alloc);
      status != formatOk) {
    return status;
  }
  std::memcpy(image.pixels, bytes + header.dataOffset, static_cast<std::size_t>(image.byteCount));
  const std::uint8_t mask = lastByteMask(image.width);
  for (std::int64_t y = 1; y <= image.height; ++y)
    image.pixels[static_cast<std::size_t>(y) * rowBytes(&image) - 1] &= mask;
  return keepImage(&image, bitmap);
}
