#include "rasterquill/bitmap.h"

#include <cstring>

namespace {

constexpr std::uint32_t multiByteGroupBits = 7;
constexpr std::uint32_t multiByteGroupMask = 0x7F;
constexpr std::uint32_t multiByteMoreFlag = 0x80;

// The largest header: type, fixed header and two sizes of up to five bytes each.
constexpr std::size_t wbmpMaxHeaderBytes = 2 + 2 * wbmpMaxNumberBytes;

// Puts value in the multi-byte form at out, most significant group first. Answers the bytes
// put: 1 to wbmpMaxNumberBytes.
std::size_t encodeMultiByte(std::uint32_t value, std::uint8_t* out) {
  std::size_t length = 1;
  for (std::uint32_t rest = value >> multiByteGroupBits; rest != 0; rest >>= multiByteGroupBits)
    ++length;
  for (std::size_t i = length; i-- > 0; value >>= multiByteGroupBits) {
    const std::uint32_t more = i + 1 < length ? multiByteMoreFlag : 0;
    out[i] = static_cast<std::uint8_t>((value & multiByteGroupMask) | more);
  }
  return length;
}

// The header of bitmap's file at out (wbmpMaxHeaderBytes of room); answers its length.
std::size_t encodeHeader(const MonoBitmap* bitmap, std::uint8_t* out) {
  out[0] = 0;  // type 0
  out[1] = 0;  // no extension headers
  std::size_t length = 2;
  length += encodeMultiByte(static_cast<std::uint32_t>(bitmap->width), out + length);
  length += encodeMultiByte(static_cast<std::uint32_t>(bitmap->height), out + length);
  return length;
}

// Where the header reader takes its bytes from: a stream, byte by byte.
struct StreamBytes {
  std::FILE* stream;
  // The next byte, or EOF at the end or after a read error.
  int next() { return std::fgetc(stream); }
  bool failed() const { return std::ferror(stream) != 0; }
};

// The same from a block in memory, which never fails.
struct MemoryBytes {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t at = 0;
  int next() { return at < size ? bytes[at++] : EOF; }
  static bool failed() { return false; }
};

// The header's bytes, read one at a time and counted, so that the data's offset is known
// however the sizes were written.
template <typename Source>
struct HeaderReader {
  Source source;
  std::uint64_t consumed = 0;

  // The next byte, or EOF with status set to wbmpHeaderCutShort or wbmpHeaderReadFailed.
  int next(int* status) {
    const int byte = source.next();
    if (byte == EOF) {
      *status = source.failed() ? wbmpHeaderReadFailed : wbmpHeaderCutShort;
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

  // The whole header into *header, as wbmpReadHeader describes it.
  int read(WbmpHeader* header) {
    int status = zero(wbmpHeaderOtherType);
    if (status == wbmpHeaderOk) status = zero(wbmpHeaderExtended);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (status == wbmpHeaderOk) status = number(&width);
    if (status == wbmpHeaderOk) status = number(&height);
    if (status != wbmpHeaderOk) return status;
    if (width == 0 || height == 0) return wbmpHeaderZeroSize;

    header->width = width;
    header->height = height;
    header->bytesPerRow = static_cast<std::uint32_t>((std::uint64_t{width} + 7) / 8);
    header->byteCount = std::uint64_t{header->bytesPerRow} * height;
    header->dataOffset = consumed;
    return wbmpHeaderOk;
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
  std::uint8_t bytes[wbmpMaxNumberBytes];
  const std::size_t length = encodeMultiByte(value, bytes);
  return std::fwrite(bytes, 1, length, stream) == length ? bitmapOk : wbmpWriteFailed;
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

  std::uint8_t header[wbmpMaxHeaderBytes];
  const std::size_t headerLength = encodeHeader(bitmap, header);
  const auto byteCount = static_cast<std::size_t>(bitmap->byteCount);
  if (std::fwrite(header, 1, headerLength, stream) != headerLength ||
      std::fwrite(bitmap->pixels, 1, byteCount, stream) != byteCount) {
    return wbmpWriteFailed;
  }
  return bitmapOk;
}

int wbmpStore(const MonoBitmap* bitmap, std::uint8_t* block, std::uint64_t size) {
  if (bitmap == nullptr) return bitmapNoRecord;
  if (bitmap->pixels == nullptr) return bitmapNoPixels;
  if (block == nullptr || size != wbmpFileSize(bitmap)) return wbmpNoBlock;
  const std::size_t headerLength = encodeHeader(bitmap, block);
  std::memcpy(block + headerLength, bitmap->pixels, static_cast<std::size_t>(bitmap->byteCount));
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
  return HeaderReader<StreamBytes>{StreamBytes{stream}}.read(header);
}

int wbmpParseHeader(WbmpHeader* header, const std::uint8_t* bytes, std::size_t size) {
  if (header == nullptr || (bytes == nullptr && size != 0)) return wbmpHeaderNoArgument;
  return HeaderReader<MemoryBytes>{MemoryBytes{bytes, size}}.read(header);
}

int wbmpReadRow(const WbmpHeader* header, std::FILE* stream, std::uint8_t* row) {
  if (header == nullptr || stream == nullptr || row == nullptr) return wbmpRowNoArgument;
  const std::size_t count = header->bytesPerRow;
  if (std::fread(row, 1, count, stream) == count) return wbmpRowOk;
  return std::ferror(stream) != 0 ? wbmpRowReadFailed : wbmpRowTruncated;
}

const std::uint8_t* wbmpRowAt(const WbmpHeader* header, const std::uint8_t* bytes, std::size_t size,
                              std::uint32_t y) {
  if (header == nullptr || bytes == nullptr || y >= header->height) return nullptr;
  // At most 12 + 2^61 bytes, so no sum here can overflow.
  const std::uint64_t start = header->dataOffset + std::uint64_t{header->bytesPerRow} * y;
  if (start + header->bytesPerRow > size) return nullptr;
  return bytes + start;
}
