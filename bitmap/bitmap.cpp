#include "rasterquill/bitmap.h"

#include <cstring>

namespace {

constexpr std::uint32_t multiByteGroupBits = 7;
constexpr std::uint32_t multiByteGroupMask = 0x7F;
constexpr std::uint32_t multiByteMoreFlag = 0x80;

// Writes the groups above the lowest one first (by recursion), each with the "more" flag, then
// the lowest one with the flag it was given. At most five levels deep for a 32-bit value.
int wbmpWriteMultiByteGroups(std::FILE* stream, std::uint32_t value, std::uint32_t flag) {
  if (value > multiByteGroupMask) {
    const int status =
        wbmpWriteMultiByteGroups(stream, value >> multiByteGroupBits, multiByteMoreFlag);
    if (status != bitmapOk) return status;
  }
  const int byte = static_cast<int>((value & multiByteGroupMask) | flag);
  return std::fputc(byte, stream) == EOF ? wbmpWriteFailed : bitmapOk;
}

// The header's bytes, read one at a time and counted, so that the data's offset is known
// however the sizes were written.
struct HeaderReader {
  std::FILE* stream;
  std::uint64_t consumed = 0;

  // The next byte, or EOF with status set to wbmpHeaderCutShort or wbmpHeaderReadFailed.
  int next(int* status) {
    const int byte = std::fgetc(stream);
    if (byte == EOF) {
      *status = std::ferror(stream) != 0 ? wbmpHeaderReadFailed : wbmpHeaderCutShort;
    } else {
      ++consumed;
    }
    return byte;
  }

  // A byte that must be 0; answers refused otherwise.
  int zero(int refused) {
    int status = wbmpHeaderOk;
    const int byte = next(&status);
    if (byte == EOF) return status;
    return byte == 0 ? wbmpHeaderOk : refused;
  }

  // One size: 1 to wbmpMaxNumberBytes bytes whose value fits 32 bits.
  int number(std::uint32_t* value) {
    std::uint64_t gathered = 0;
    for (int count = 1;; ++count) {
      int status = wbmpHeaderOk;
      const int byte = next(&status);
      if (byte == EOF) return status;
      // At most 35 bits are gathered, so nothing is lost before the test.
      gathered = (gathered << multiByteGroupBits) |
                 (static_cast<std::uint32_t>(byte) & multiByteGroupMask);
      if (gathered > UINT32_MAX) return wbmpHeaderBadNumber;
      if ((static_cast<std::uint32_t>(byte) & multiByteMoreFlag) == 0) {
        *value = static_cast<std::uint32_t>(gathered);
        return wbmpHeaderOk;
      }
      if (count == wbmpMaxNumberBytes) return wbmpHeaderBadNumber;
    }
  }
};

}  // namespace

int bitmapCreate(MonoBitmap* bitmap, std::int32_t width, std::int32_t height, AllocFn alloc) {
  if (bitmap == nullptr) return bitmapNoRecord;
  if (width <= 0) return bitmapBadWidth;
  if (height <= 0) return bitmapBadHeight;
  // Every size is checked here, in 64 bits, before any of them is stored or allocated.
  const std::int64_t bytesPerRow = (static_cast<std::int64_t>(width) + 7) / 8;
  const std::int64_t byteCount = bytesPerRow * height;
  if (byteCount > bitmapMaxBytes) return bitmapTooLarge;

  bitmap->width = width;
  bitmap->height = height;
  bitmap->bytesPerRow = static_cast<std::int32_t>(bytesPerRow);
  bitmap->byteCount = static_cast<std::int32_t>(byteCount);
  bitmap->pixels = static_cast<std::uint8_t*>(alloc(static_cast<std::size_t>(byteCount)));
  if (bitmap->pixels == nullptr) return bitmapNoMemory;
  std::memset(bitmap->pixels, 0, static_cast<std::size_t>(byteCount));
  return bitmapOk;
}

int bitmapRelease(MonoBitmap* bitmap, ReleaseFn release) {
  if (bitmap == nullptr) return bitmapNoRecord;
  if (bitmap->pixels == nullptr) return bitmapNoPixels;
  release(bitmap->pixels);
  bitmap->pixels = nullptr;
  return bitmapOk;
}

int wbmpWriteMultiByte(std::FILE* stream, std::uint32_t value) {
  return wbmpWriteMultiByteGroups(stream, value, 0);
}

std::uint32_t wbmpReadMultiByte(std::FILE* stream) {
  std::uint32_t value = 0;
  for (;;) {
    const int byte = std::fgetc(stream);
    if (byte == EOF) return value;
    // Unsigned, so the bits shifted past the top are simply lost.
    value = (value << multiByteGroupBits) | (static_cast<std::uint32_t>(byte) & multiByteGroupMask);
    if ((static_cast<std::uint32_t>(byte) & multiByteMoreFlag) == 0) return value;
  }
}

std::uint64_t wbmpFileSize(const MonoBitmap* bitmap) {
  if (bitmap == nullptr) return 0;
  // Bytes of a value in the multi-byte form: one a group of seven bits.
  const auto multiByteLength = [](std::uint32_t value) {
    std::uint64_t length = 1;
    for (; value > multiByteGroupMask; value >>= multiByteGroupBits)
      ++length;
    return length;
  };
  constexpr std::uint64_t typeAndFixedHeader = 2;
  return typeAndFixedHeader + multiByteLength(static_cast<std::uint32_t>(bitmap->width)) +
         multiByteLength(static_cast<std::uint32_t>(bitmap->height)) +
         static_cast<std::uint64_t>(bitmap->byteCount);
}

int wbmpWrite(const MonoBitmap* bitmap, std::FILE* stream) {
  if (bitmap == nullptr) return bitmapNoRecord;
  if (bitmap->pixels == nullptr) return bitmapNoPixels;
  if (stream == nullptr) return wbmpNoStream;

  if (std::fputc(0, stream) == EOF || std::fputc(0, stream) == EOF) return wbmpWriteFailed;
  if (wbmpWriteMultiByte(stream, static_cast<std::uint32_t>(bitmap->width)) != bitmapOk ||
      wbmpWriteMultiByte(stream, static_cast<std::uint32_t>(bitmap->height)) != bitmapOk) {
    return wbmpWriteFailed;
  }
  const auto byteCount = static_cast<std::size_t>(bitmap->byteCount);
  if (std::fwrite(bitmap->pixels, 1, byteCount, stream) != byteCount) return wbmpWriteFailed;
  return bitmapOk;
}

int wbmpRead(MonoBitmap* bitmap, std::FILE* stream, AllocFn alloc) {
  if (std::fgetc(stream) != 0) return wbmpBadType;
  if (std::fgetc(stream) != 0) return wbmpBadFixedHeader;
  const std::uint32_t width = wbmpReadMultiByte(stream);
  const std::uint32_t height = wbmpReadMultiByte(stream);
  const auto inRange = [](std::uint32_t size) { return size >= 1 && size <= wbmpMaxDimension; };
  if (!inRange(width) || !inRange(height)) return wbmpBadDimensions;

  if (bitmapCreate(bitmap, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                   alloc) != bitmapOk) {
    return wbmpCreateFailed;
  }
  const auto byteCount = static_cast<std::size_t>(bitmap->byteCount);
  if (std::fread(bitmap->pixels, 1, byteCount, stream) != byteCount) return wbmpTruncated;
  return bitmapOk;
}

int wbmpReadHeader(WbmpHeader* header, std::FILE* stream) {
  if (header == nullptr || stream == nullptr) return wbmpHeaderNoArgument;
  HeaderReader reader{stream};
  int status = reader.zero(wbmpHeaderOtherType);
  if (status == wbmpHeaderOk) status = reader.zero(wbmpHeaderExtended);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (status == wbmpHeaderOk) status = reader.number(&width);
  if (status == wbmpHeaderOk) status = reader.number(&height);
  if (status != wbmpHeaderOk) return status;
  if (width == 0 || height == 0) return wbmpHeaderZeroSize;

  header->width = width;
  header->height = height;
  header->bytesPerRow = static_cast<std::uint32_t>((std::uint64_t{width} + 7) / 8);
  header->byteCount = std::uint64_t{header->bytesPerRow} * height;
  header->dataOffset = reader.consumed;
  return wbmpHeaderOk;
}

int wbmpReadRow(const WbmpHeader* header, std::FILE* stream, std::uint8_t* row) {
  if (header == nullptr || stream == nullptr || row == nullptr) return wbmpRowNoArgument;
  const std::size_t count = header->bytesPerRow;
  if (std::fread(row, 1, count, stream) == count) return wbmpRowOk;
  return std::ferror(stream) != 0 ? wbmpRowReadFailed : wbmpRowTruncated;
}
