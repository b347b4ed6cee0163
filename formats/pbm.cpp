// pbm: netpbm's bitmap. Written raw (P4); read raw or plain (P1).
#include <cstring>

#include "format_internal.h"
#include "rasterquill/formats.h"

using namespace formats_internal;

namespace {

// "P4\n" and the header's end: a space between the sizes, a line feed after them.
constexpr char pbmRawMagic[] = "P4\n";

// Skips white space and # comments, which run to the end of their line.
void skipSpaceAndComments(TextCursor* text) {
  while (!text->atEnd()) {
    const int c = text->peek();
    if (c == '#') {
      while (!text->atEnd() && text->peek() != '\n' && text->peek() != '\r')
        ++text->at;
    } else if (isSpace(c)) {
      ++text->at;
    } else {
      return;
    }
  }
}

// A size of the header, 1 to INT32_MAX in decimal; false for anything else.
bool readSize(TextCursor* text, std::uint64_t* value) {
  skipSpaceAndComments(text);
  if (!isDigit(text->peek())) return false;
  std::uint64_t number = 0;
  while (isDigit(text->peek())) {
    number = number * 10 + static_cast<std::uint64_t>(text->peek() - '0');
    if (number > INT32_MAX) return false;
    ++text->at;
  }
  *value = number;
  return number >= 1;
}

// The plain raster: a 0 or 1 a pixel, white space and comments between any of them.
int readPlainRows(TextCursor* text, MonoBitmap* image) {
  for (std::int32_t y = 0; y < image->height; ++y) {
    std::uint8_t* row = image->pixels + static_cast<std::size_t>(y) * rowBytes(image);
    for (std::int32_t x = 0; x < image->width; ++x) {
      skipSpaceAndComments(text);
      if (text->atEnd()) return pbmCutShort;
      const int c = text->peek();
      if (c != '0' && c != '1') return pbmBadPixel;
      ++text->at;
      // bitmapCreate made every pixel black; a 0 is white.
      if (c == '0') row[x / 8] |= pixelMasks[x % 8];
    }
  }
  return formatOk;
}

}  // namespace

int pbmWrite(const MonoBitmap* bitmap, const FormatOptions* /*options*/, AllocFn alloc,
             ReleaseFn release, FormatOutput* output) {
  if (const int status = checkWriter(bitmap, alloc, release, output); status != formatOk) {
    return status;
  }
  const std::uint64_t headerSize = 2 + 1 + decimalLength(std::uint64_t(bitmap->width)) + 1 +
                                   decimalLength(std::uint64_t(bitmap->height)) + 1;
  const std::uint64_t size = headerSize + std::uint64_t(bitmap->byteCount);
  std::uint8_t* block = nullptr;
  if (const int status = takeBlock(size, alloc, &block); status != formatOk) return status;
  std::size_t at = putText(pbmRawMagic, block);
  at += putDecimal(std::uint64_t(bitmap->width), block + at);
  block[at++] = ' ';
  at += putDecimal(std::uint64_t(bitmap->height), block + at);
  block[at++] = '\n';
  for (std::int64_t y = 0; y < bitmap->height; ++y, at += rowBytes(bitmap))
    storeInkRow(bitmap, y, block + at);
  giveOutput(block, at, at, output);
  return formatOk;
}

bool pbmSniff(const std::uint8_t* bytes, std::size_t size) {
  // Every netpbm image, so that the grey and colour ones are refused by name.
  return size >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
         (isSpace(bytes[2]) || bytes[2] == '#');
}

int pbmRead(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap, AllocFn alloc,
            ReleaseFn release) {
  if (const int status = checkReader(bytes, size, bitmap, alloc, release); status != formatOk) {
    return status;
  }
  if (!pbmSniff(bytes, size)) return pbmBadHeader;
  const bool raw = bytes[1] == '4';
  if (!raw && bytes[1] != '1') return pbmNotBitmap;
  TextCursor text{bytes, size, 2};
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  if (!readSize(&text, &width) || !readSize(&text, &height)) return pbmBadHeader;
  const std::uint64_t bytesPerRow = (width + 7) / 8;
  if (raw) {
    // One white space byte, then the rows.
    if (!isSpace(text.peek())) return text.atEnd() ? pbmCutShort : pbmBadHeader;
    ++text.at;
    if (bytesPerRow * height > text.left()) return pbmCutShort;
  } else if (width * height > text.left()) {
    // A plain pixel takes a byte at least: a file too short is refused before allocating.
    return pbmCutShort;
  }
  MonoBitmap image;
  if (const int status = createImage(&image, width, height, alloc); status != formatOk) {
    return status;
  }
  if (!raw) {
    const int status = readPlainRows(&text, &image);
    return status == formatOk ? keepImage(&image, bitmap) : dropImage(&image, release, status);
  }
  // Raw rows hold 1 for black: inverted into the bitmap's 1 for white, padding cleared.
  const std::size_t count = rowBytes(&image);
  for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y)
    invertRow(bytes + text.at + y * count, count, lastByteMask(image.width),
              image.pixels + y * count);
  return keepImage(&image, bitmap);
}
