// bmp: the Windows bitmap, 1 bit a pixel, written bottom-up with a BITMAPINFOHEADER.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "format_internal.h"
#include "rasterquill/formats.h"

using namespace formats_internal;

namespace {

constexpr std::uint32_t fileHeaderBytes = 14;
constexpr std::uint32_t infoHeaderBytes = 40;  // BITMAPINFOHEADER
constexpr std::uint32_t coreHeaderBytes = 12;  // BITMAPCOREHEADER, OS/2 and Windows 2
constexpr std::uint32_t paletteEntryBytes = 4;
constexpr std::uint32_t coreEntryBytes = 3;
constexpr std::uint32_t colours = 2;
// 14 + 40 + 2 * 4 = 62: the rows follow the palette with no gap.
constexpr std::uint32_t rowsOffset =
    fileHeaderBytes + infoHeaderBytes + colours * paletteEntryBytes;
constexpr std::uint32_t uncompressed = 0;  // BI_RGB
// The info headers of Windows that begin as BITMAPINFOHEADER: V2, V3, V4 and V5 add fields
// after its 40 bytes.
constexpr std::uint32_t infoHeaderSizes[] = {40, 52, 56, 108, 124};

// Bytes of a row in the file, padded to a multiple of 4: width 32 gives 4, width 33 gives 8.
std::uint64_t strideOf(std::uint64_t width) {
  return (width + 31) / 32 * 4;
}

// Whether a palette colour, B G R, is white: its luma (Rec. 601) at least half.
bool isWhite(const std::uint8_t* bgr) {
  // The weights add up to 1000, so a grey of 128 is white and one of 127 is black.
  return 114u * bgr[0] + 587u * bgr[1] + 299u * bgr[2] >= 1000u * 128u;
}

}  // namespace

int bmpWrite(const MonoBitmap* bitmap, const FormatOptions* /*options*/, AllocFn alloc,
             ReleaseFn release, FormatOutput* output) {
  if (const int status = checkWriter(bitmap, alloc, release, output); status != formatOk) {
    return status;
  }
  const std::uint64_t stride = strideOf(static_cast<std::uint64_t>(bitmap->width));
  const std::uint64_t rowsSize = stride * static_cast<std::uint64_t>(bitmap->height);
  const std::uint64_t size = rowsOffset + rowsSize;
  // Tested on the 64-bit sum, before a block is taken and before the sizes are cast to the
  // header's 32-bit fields.
  if (size > bmpMaxFileBytes) return bmpTooLarge;
  std::uint8_t* block = nullptr;
  if (const int status = takeBlock(size, alloc, &block); status != formatOk) return status;

  // Clears the 62 bytes before the rows, which leaves the reserved fields and the black palette
  // entry at 0. The rows are cleared in part by the loop below.
  std::memset(block, 0, rowsOffset);
  block[0] = 'B';
  block[1] = 'M';
  putLittle32(block + 2, static_cast<std::uint32_t>(size));
  putLittle32(block + 10, rowsOffset);
  putLittle32(block + 14, infoHeaderBytes);
  putLittle32(block + 18, static_cast<std::uint32_t>(bitmap->width));
  // A positive height says the rows run bottom-up, which is the order the loop writes them in.
  putLittle32(block + 22, static_cast<std::uint32_t>(bitmap->height));
  putLittle16(block + 26, 1);  // planes
  putLittle16(block + 28, 1);  // bits a pixel
  putLittle32(block + 30, uncompressed);
  putLittle32(block + 34, static_cast<std::uint32_t>(rowsSize));
  putLittle32(block + 38, static_cast<std::uint32_t>(bmpPixelsPerMetre));
  putLittle32(block + 42, static_cast<std::uint32_t>(bmpPixelsPerMetre));
  putLittle32(block + 46, colours);
  putLittle32(block + 50, colours);
  // Colour 0 black, colour 1 white: the bitmap's own bits.
  std::memset(block + 58, 0xFF, 3);

  const std::size_t count = rowBytes(bitmap);
  const std::uint8_t mask = lastByteMask(bitmap->width);
  std::uint8_t* out = block + rowsOffset;
  for (std::int64_t y = bitmap->height - 1; y >= 0; --y, out += stride) {
    // The padding, under 4 bytes, cleared by one store of the row's last 4 bytes, then the
    // row over them.
    std::memset(out + stride - 4, 0, 4);
    // Must follow the clearing: at width 33 the row has 5 bytes of a stride of 8, so the cleared
    // bytes 4 to 7 include its last one.
    bitmapCopyRunBytes(out, rowAt(bitmap, y), count);
    // Bits past the width are written as 0, whatever the bitmap holds there.
    out[count - 1] &= mask;
  }
  giveOutput(block, static_cast<std::size_t>(size), static_cast<std::size_t>(size), output);
  return formatOk;
}

bool bmpSniff(const std::uint8_t* bytes, std::size_t size) {
  return size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

int bmpRead(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap, AllocFn alloc,
            ReleaseFn release) {
  if (const int status = checkReader(bytes, size, bitmap, alloc, release); status != formatOk) {
    return status;
  }
  // At least 18 bytes are needed, so that the two fields read next, at 10 and 14, lie inside the
  // input.
  if (!bmpSniff(bytes, size) || size < fileHeaderBytes + 4) return bmpBadHeader;
  const std::uint64_t offset = little32(bytes + 10);
  const std::uint32_t headerSize = little32(bytes + 14);
  const bool core = headerSize == coreHeaderBytes;
  if (!core && std::find(std::begin(infoHeaderSizes), std::end(infoHeaderSizes), headerSize) ==
                   std::end(infoHeaderSizes)) {
    return bmpBadHeader;
  }
  // The header size is one of the listed few by now, so the sum cannot overflow. The smallest info
  // header, 40 bytes, covers each field read below, the last ending at byte 36.
  if (size < fileHeaderBytes + headerSize) return bmpCutShort;
  const std::uint8_t* header = bytes + fileHeaderBytes;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t depth = 0;
  std::uint32_t compression = uncompressed;
  std::uint32_t used = 0;
  // The core header has 16-bit unsigned sizes, so its rows are never top-down, and no compression
  // or colour count; those two keep their starting values.
  if (core) {
    width = little16(header + 4);
    height = little16(header + 6);
    planes = little16(header + 8);
    depth = little16(header + 10);
  } else {
    // Through a signed 32-bit type, so that a negative height stays negative in 64 bits.
    width = static_cast<std::int32_t>(little32(header + 4));
    height = static_cast<std::int32_t>(little32(header + 8));
    planes = little16(header + 12);
    depth = little16(header + 14);
    compression = little32(header + 16);
    used = little32(header + 32);
  }
  // A negative height: rows top-down. INT32_MIN has no positive counterpart.
  const bool topDown = height < 0;
  // In 64 bits INT32_MIN becomes 2147483648, which the next test refuses as above INT32_MAX.
  if (topDown) height = -height;
  if (width < 1 || height < 1 || height > INT32_MAX || planes != 1) return bmpBadHeader;
  if (depth != 1) return bmpNotOneBit;
  if (compression != uncompressed) return bmpCompressed;
  // Both colours must be there: a palette of one leaves value 1 undefined.
  if (used != 0 && used != colours) return bmpBadHeader;
  const std::uint64_t paletteStart = fileHeaderBytes + headerSize;
  const std::size_t entryBytes = core ? coreEntryBytes : paletteEntryBytes;
  // With a 40-byte header 14 + 40 + 2 * 4 = 62; with a core header 14 + 12 + 2 * 3 = 32.
  const std::uint64_t paletteEnd = paletteStart + colours * entryBytes;
  // The rows may start later than the palette's end, but not inside it or the headers.
  if (offset < paletteEnd) return bmpBadHeader;
  if (paletteEnd > size) return bmpCutShort;
  const std::uint64_t stride = strideOf(static_cast<std::uint64_t>(width));
  // Cannot wrap: the stride is at most 2^28 and the height below 2^31. Tested before the image is
  // created, so a short file that claims huge sizes costs no memory.
  if (offset + stride * static_cast<std::uint64_t>(height) > size) return bmpCutShort;

  // What a bit of each value shows.
  const std::uint8_t* palette = bytes + paletteStart;
  const bool white0 = isWhite(palette);
  const bool white1 = isWhite(palette + entryBytes);
  MonoBitmap image;
  if (const int status = createImage(&image, static_cast<std::uint64_t>(width),
                                     static_cast<std::uint64_t>(height), alloc);
      status != formatOk) {
    return status;
  }
  const std::size_t count = rowBytes(&image);
  const std::uint8_t mask = lastByteMask(image.width);
  for (std::int64_t y = 0; y < height; ++y) {
    // Image rows run top-down: in a bottom-up file of height 3, image row 0 is file row 2.
    const std::int64_t fileRow = topDown ? y : height - 1 - y;
    const std::uint8_t* in = bytes + offset + static_cast<std::uint64_t>(fileRow) * stride;
    std::uint8_t* out = image.pixels + static_cast<std::size_t>(y) * count;
    // With two colours on the same side of the threshold the file's bits make no difference, and
    // the image is all white or all black.
    if (white0 == white1) {
      std::memset(out, white0 ? 0xFF : 0x00, count);
      out[count - 1] &= mask;
    } else if (white1) {
      // The file's bits already mean what the image's do, 1 for white. The stride's padding is
      // left behind, as only count bytes are copied.
      std::memcpy(out, in, count);
      out[count - 1] &= mask;
    } else {
      // Here 0 is the white value, so the bits are turned over.
      invertRow(in, count, mask, out);
    }
  }
  // The caller's bitmap is handed over only now, with each row decoded.
  return keepImage(&image, bitmap);
}
