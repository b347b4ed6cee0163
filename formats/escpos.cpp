// escpos: the image as ESC/POS raster bit images (GS v 0), a band of rows a block.
#include <cstring>

#include "format_internal.h"
#include "rasterquill/formats.h"

using namespace formats_internal;

namespace {

// GS v 0 m: the raster bit image, m = 0 for normal size; then xL xH yL yH.
constexpr std::uint8_t blockStart[] = {0x1D, 0x76, 0x30, 0x00};
// Four fixed bytes and two 16-bit counts, 8 in all; the writer below puts the counts at offsets 4
// and 6.
constexpr std::size_t blockHeadBytes = sizeof blockStart + 4;

}  // namespace

int escposWrite(const MonoBitmap* bitmap, const FormatOptions* /*options*/, AllocFn alloc,
                ReleaseFn release, FormatOutput* output) {
  if (const int status = checkWriter(bitmap, alloc, release, output); status != formatOk) {
    return status;
  }
  // 65535 bytes a row is the most that xL xH can hold. Refusing here, before the block is taken,
  // means there is nothing to give back.
  if (bitmap->bytesPerRow > escposMaxBytesPerRow) return escposTooWide;
  const auto height = static_cast<std::uint64_t>(bitmap->height);
  // Rounded up so that a short last band counts: 600 rows give (600 + 254) / 255 = 3 bands, of
  // 255, 255 and 90 rows.
  const std::uint64_t bands = (height + escposBandRows - 1) / escposBandRows;
  // Exact, since each band adds one head and each row its bytes: 5 x 3 takes 8 + 3 = 11. The loop
  // must fill just this much, as size is also handed out as the capacity.
  const std::uint64_t size = bands * blockHeadBytes + static_cast<std::uint64_t>(bitmap->byteCount);
  std::uint8_t* block = nullptr;
  if (const int status = takeBlock(size, alloc, &block); status != formatOk) return status;
  std::uint8_t* out = block;
  const std::size_t count = rowBytes(bitmap);
  for (std::int64_t top = 0; top < bitmap->height; top += escposBandRows) {
    const std::int64_t rows =
        bitmap->height - top < escposBandRows ? bitmap->height - top : escposBandRows;
    std::memcpy(out, blockStart, sizeof blockStart);
    putLittle16(out + 4, static_cast<std::uint32_t>(count));
    putLittle16(out + 6, static_cast<std::uint32_t>(rows));
    out += blockHeadBytes;
    for (std::int64_t y = top; y < top + rows; ++y, out += count)
      storeInkRow(bitmap, y, out);
  }
  giveOutput(block, static_cast<std::size_t>(size), static_cast<std::size_t>(size), output);
  return formatOk;
}

bool escposSniff(const std::uint8_t* bytes, std::size_t size) {
  // The length is tested first, so null bytes with size 0 are never read. The mode byte is left
  // out, so a block of any mode matches.
  return size >= sizeof blockStart - 1 && bytes[0] == blockStart[0] && bytes[1] == blockStart[1] &&
         bytes[2] == blockStart[2];
}
