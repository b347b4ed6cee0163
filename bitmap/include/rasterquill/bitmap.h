// bitmap: a one-bit-per-pixel image in memory, and its WBMP (type 0) writer and reader.
//
// Contract
//   - The caller owns the MonoBitmap record; the module owns nothing but the pixel block, which it
//     obtains only through the caller's AllocFn and gives back only through the caller's ReleaseFn.
//   - Every operation answers a status (0 = success, a small positive code per failure; the codes
//     are listed below, per operation, in the order they are tested). Nothing is printed, nothing
//     stops the program. bitmapGetPixel answers the pixel value instead.
//   - Limits: bytesPerRow * height must fit a signed 32-bit integer (bitmapCreate refuses more,
//     before allocating); wbmpRead accepts widths and heights of 1 to wbmpMaxDimension only.
//     The streaming reader (wbmpReadHeader, wbmpReadRow) holds no image: it takes any width and
//     height of 1 to UINT32_MAX, and the caller gives the buffer of one row.
//   - Streams are binary <cstdio> streams, opened and closed by the caller. Each stream form has
//     a form over memory beside it (wbmpStore, wbmpParseHeader, wbmpRowAt) that gives and takes
//     the same bytes, for a caller that holds the whole file in a block of its own.
//   - One thread at a time per record; the module has no state of its own.
//
// Pixel layout
//   Rows top to bottom, each in bytesPerRow = (width + 7) / 8 bytes; pixel (x, y) is the bit
//   pixelMasks[x % 8] of byte y * bytesPerRow + x / 8, so the leftmost pixel of a byte is its most
//   significant bit. A set bit is white, a clear bit black. A created bitmap is all black, and the
//   bits past the width in a row's last byte stay 0 unless a file read put something there.
//
// WBMP type 0 file, as written and read
//
//   offset  size              field
//   0       1                 type: 0
//   1       1                 fixed header: 0 (no extension headers; anything else is refused)
//   2       1..5 (written)    width, multi-byte integer
//   ..      1..5 (written)    height, multi-byte integer
//   ..      byteCount         the pixel block exactly as held in memory
//
//   Multi-byte integer: 7-bit groups, most significant first; bit 0x80 is set on every byte but
//   the last. 127 -> 7F, 128 -> 81 00, 16384 -> 81 80 00. The reader takes any number of bytes
//   (redundant leading 80 bytes included) and keeps the low 32 bits of what it gathers.
#ifndef RASTERQUILL_BITMAP_H
#define RASTERQUILL_BITMAP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Caller-supplied memory functions, with the shape of malloc and free.
typedef void* (*AllocFn)(std::size_t byteCount);
typedef void (*ReleaseFn)(void* block);

struct MonoBitmap {
  std::int32_t width = 0;          // pixels per row, > 0 once created
  std::int32_t height = 0;         // rows, > 0 once created
  std::int32_t bytesPerRow = 0;    // (width + 7) / 8
  std::int32_t byteCount = 0;      // bytesPerRow * height
  std::uint8_t* pixels = nullptr;  // byteCount bytes, or null when the record holds no data
};

inline constexpr std::uint8_t pixelMasks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Largest pixel block: the sizes are signed 32-bit fields.
inline constexpr std::int64_t bitmapMaxBytes = INT32_MAX;
// Largest width or height wbmpRead accepts; it bounds what a hostile file can make us allocate.
inline constexpr std::int32_t wbmpMaxDimension = 1000;

// Status codes shared by the operations on an existing record.
inline constexpr int bitmapOk = 0;
inline constexpr int bitmapNoRecord = 1;
inline constexpr int bitmapNoPixels = 2;
// bitmapCreate
inline constexpr int bitmapBadWidth = 2;
inline constexpr int bitmapBadHeight = 3;
inline constexpr int bitmapNoMemory = 4;
inline constexpr int bitmapTooLarge = 5;
// bitmapSetPixel, bitmapSetPixelRun
inline constexpr int bitmapOutOfRange = 3;
inline constexpr int bitmapNoBits = 4;
// wbmpWrite
inline constexpr int wbmpNoStream = 3;
inline constexpr int wbmpWriteFailed = 4;
// wbmpStore
inline constexpr int wbmpNoBlock = 3;
// wbmpRead
inline constexpr int wbmpBadType = 1;
inline constexpr int wbmpBadFixedHeader = 2;
inline constexpr int wbmpBadDimensions = 3;
inline constexpr int wbmpCreateFailed = 4;
inline constexpr int wbmpTruncated = 5;

// wbmpReadHeader
inline constexpr int wbmpHeaderOk = 0;
inline constexpr int wbmpHeaderNoArgument = 1;  // null header or stream
inline constexpr int wbmpHeaderOtherType = 2;   // type field not 0
inline constexpr int wbmpHeaderExtended = 3;    // fixed header field not 0: extension headers
inline constexpr int wbmpHeaderBadNumber = 4;   // a size of more than 5 bytes or over 32 bits
inline constexpr int wbmpHeaderZeroSize = 5;    // width or height 0
inline constexpr int wbmpHeaderCutShort = 6;    // the stream ended inside the header
inline constexpr int wbmpHeaderReadFailed = 7;  // the stream reported a read error
// wbmpReadRow
inline constexpr int wbmpRowOk = 0;
inline constexpr int wbmpRowNoArgument = 1;  // null header, stream or row
inline constexpr int wbmpRowTruncated = 2;   // the stream ended inside the row
inline constexpr int wbmpRowReadFailed = 3;  // the stream reported a read error

// Longest multi-byte integer wbmpReadHeader takes: 5 bytes hold 35 bits, enough for 32.
inline constexpr int wbmpMaxNumberBytes = 5;

// The header of a WBMP type 0 file, as wbmpReadHeader finds it. Every size is computed in 64
// bits, so none of them can overflow whatever the header says.
struct WbmpHeader {
  std::uint32_t width = 0;        // pixels per row, >= 1
  std::uint32_t height = 0;       // rows, >= 1
  std::uint32_t bytesPerRow = 0;  // (width + 7) / 8: one row's bytes in the file
  std::uint64_t byteCount = 0;    // bytesPerRow * height: the pixel data the header promises
  std::uint64_t dataOffset = 0;   // where the pixel data start: the header's length in bytes
};

// Makes an all-black bitmap of width x height.
//   bitmap: a record that holds no block (a block it holds is not released).
//   alloc: gives the pixel block, which the record then owns until bitmapRelease.
//   Returns bitmapOk; bitmapNoRecord for a null record; bitmapBadWidth for width <= 0;
//   bitmapBadHeight for height <= 0; bitmapTooLarge when bytesPerRow * height exceeds
//   bitmapMaxBytes (record untouched, nothing allocated); bitmapNoMemory when alloc answered null
//   (the record then holds the sizes and a null block).
int bitmapCreate(MonoBitmap* bitmap, std::int32_t width, std::int32_t height, AllocFn alloc);

// Gives the pixel block back; the sizes stay in the record.
//   release: the match of the AllocFn that made the block.
//   Returns bitmapOk; bitmapNoRecord; bitmapNoPixels when there is no block (a second release).
int bitmapRelease(MonoBitmap* bitmap, ReleaseFn release);

// Sets pixel (x, y) white when white is non-zero, black when it is 0.
//   Returns bitmapOk; bitmapNoRecord; bitmapNoPixels; bitmapOutOfRange (nothing changed).
// Defined here so that the per-pixel loop of a caller inlines it, checks included.
inline int bitmapSetPixel(MonoBitmap* bitmap, std::int32_t x, std::int32_t y, int white) {
  if (bitmap == nullptr) return bitmapNoRecord;
  if (bitmap->pixels == nullptr) return bitmapNoPixels;
  if (x < 0 || x >= bitmap->width || y < 0 || y >= bitmap->height) return bitmapOutOfRange;
  std::uint8_t& byte =
      bitmap->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap->bytesPerRow) +
                     static_cast<std::size_t>(x / 8)];
  const std::uint8_t mask = pixelMasks[x % 8];
  byte = static_cast<std::uint8_t>(white != 0 ? byte | mask : byte & ~mask);
  return bitmapOk;
}

// Copies count bytes, sizeof(Word) <= count <= 2 * sizeof(Word), by two overlapping moves of
// one Word each.
template <typename Word>
inline void bitmapCopyByTwoWords(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  Word head = 0;
  Word tail = 0;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + count - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + count - sizeof tail, &tail, sizeof tail);
}

// Copies count bytes for bitmapSetPixelRun. A run is often a few bytes (a narrow image), where
// the set-up of a block move costs more than the copy itself: 4 to 16 bytes go by two
// overlapping fixed-size moves instead.
inline void bitmapCopyRunBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  if (count >= 8 && count <= 16) {
    bitmapCopyByTwoWords<std::uint64_t>(to, from, count);
  } else if (count >= 4 && count < 8) {
    bitmapCopyByTwoWords<std::uint32_t>(to, from, count);
  } else {
    std::memcpy(to, from, count);
  }
}

// Sets the count pixels x .. x + count - 1 of row y at once from packed bits, the way the row
// holds them: pixel x + i is bit 7 - i % 8 of bits[i / 8] (1 white, 0 black). x must start a
// byte (a multiple of 8), so whole bytes are copied; in bits' last byte the bits past count are
// ignored and the row's pixels under them, padding included, stay as they are. One check for
// the whole run instead of one per pixel.
//   bits: ceil(count / 8) bytes, read only; the caller keeps them.
//   Returns bitmapOk; bitmapNoRecord; bitmapNoPixels; bitmapNoBits for null bits;
//   bitmapOutOfRange when x is not a multiple of 8, count < 1, or the run or row y is not all
//   inside the bitmap (nothing changed).
inline int bitmapSetPixelRun(MonoBitmap* bitmap, std::int32_t x, std::int32_t y,
                             const std::uint8_t* bits, std::int32_t count) {
  if (bitmap == nullptr) return bitmapNoRecord;
  if (bitmap->pixels == nullptr) return bitmapNoPixels;
  if (bits == nullptr) return bitmapNoBits;
  if (x < 0 || x % 8 != 0 || count < 1 || x >= bitmap->width || count > bitmap->width - x ||
      y < 0 || y >= bitmap->height) {
    return bitmapOutOfRange;
  }
  std::uint8_t* row = bitmap->pixels +
                      static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap->bytesPerRow) +
                      static_cast<std::size_t>(x / 8);
  const auto wholeBytes = static_cast<std::size_t>(count / 8);
  bitmapCopyRunBytes(row, bits, wholeBytes);
  if (const std::int32_t rest = count % 8; rest != 0) {
    const auto mask = static_cast<std::uint8_t>(0xFF00u >> rest);
    row[wholeBytes] =
        static_cast<std::uint8_t>((row[wholeBytes] & ~mask) | (bits[wholeBytes] & mask));
  }
  return bitmapOk;
}

// Answers 1 when pixel (x, y) is white, 0 when black -- and 0 as well for a null record, a record
// without a block or coordinates outside the bitmap.
inline int bitmapGetPixel(const MonoBitmap* bitmap, std::int32_t x, std::int32_t y) {
  if (bitmap == nullptr || bitmap->pixels == nullptr) return 0;
  if (x < 0 || x >= bitmap->width || y < 0 || y >= bitmap->height) return 0;
  const std::uint8_t byte =
      bitmap->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap->bytesPerRow) +
                     static_cast<std::size_t>(x / 8)];
  return (byte & pixelMasks[x % 8]) != 0 ? 1 : 0;
}

// Writes the bitmap as a WBMP type 0 file to a binary stream, which the caller opens and closes.
//   Returns bitmapOk; bitmapNoRecord; bitmapNoPixels; wbmpNoStream for a null stream;
//   wbmpWriteFailed when the stream refused any byte. Errors that only show when the stream is
//   flushed or closed are the caller's to catch at fclose.
int wbmpWrite(const MonoBitmap* bitmap, std::FILE* stream);

// The number of bytes wbmpWrite writes for bitmap: type, fixed header, width, height, pixel
// block. Known before the first byte, for a caller that must reserve or check the room first.
//   bitmap: a created record (its sizes are read, its pixels are not).
//   Returns that count; 0 for a null record.
std::uint64_t wbmpFileSize(const MonoBitmap* bitmap);

// Stores the bitmap as a WBMP type 0 file in a block of the caller's: the bytes wbmpWrite
// writes, in the same order.
//   block: exactly size bytes, the caller's; size must be wbmpFileSize(bitmap).
//   Returns bitmapOk; bitmapNoRecord; bitmapNoPixels; wbmpNoBlock for a null block or another
//   size (nothing stored then).
int wbmpStore(const MonoBitmap* bitmap, std::uint8_t* block, std::uint64_t size);

// Reads a WBMP type 0 file from an open binary stream into a new bitmap.
//   bitmap: a record that holds no block; it is only checked by bitmapCreate, after the header.
//   alloc: gives the pixel block, which the record then owns.
//   Returns bitmapOk; wbmpBadType when byte 0 is not 0 (or missing); wbmpBadFixedHeader when
//   byte 1 is not 0 (or missing); wbmpBadDimensions when width or height is outside
//   1..wbmpMaxDimension; wbmpCreateFailed when bitmapCreate failed (null record, no memory);
//   wbmpTruncated when fewer than byteCount data bytes followed -- the bitmap then stays created,
//   holding what was read and 0 for the rest, and the caller releases it. After the first three
//   the record is untouched. Bytes after the image data are not read.
int wbmpRead(MonoBitmap* bitmap, std::FILE* stream, AllocFn alloc);

// Reads the header of a WBMP type 0 file from a binary stream, leaving the stream at the first
// row. Stricter than wbmpRead, and without its size limit: each size must be 1 to 5 bytes (a
// redundant leading 80 byte counts as one of them) and fit 32 bits. Nothing is allocated, so a
// caller can weigh byteCount against what the file holds before it reserves anything.
//   header: filled in on wbmpHeaderOk only.
//   Returns wbmpHeaderOk; wbmpHeaderNoArgument; then, in the order met in the stream,
//   wbmpHeaderOtherType, wbmpHeaderExtended, wbmpHeaderBadNumber, wbmpHeaderCutShort or
//   wbmpHeaderReadFailed (a read error wherever it happens); wbmpHeaderZeroSize once both sizes
//   are read. The bytes read are gone from the stream whatever the answer.
int wbmpReadHeader(WbmpHeader* header, std::FILE* stream);

// wbmpReadHeader over the first size bytes of a file in memory, which are only read. The
// answers are the same, but for wbmpHeaderReadFailed, which memory never gives, and
// wbmpHeaderNoArgument, which a null header or null bytes with a size above 0 get.
int wbmpParseHeader(WbmpHeader* header, const std::uint8_t* bytes, std::size_t size);

// Row y of a file in memory, whose header wbmpParseHeader read: the header->bytesPerRow bytes
// of it, as wbmpReadRow would give them.
//   bytes, size: the whole file, from its first byte; only read.
//   Returns a pointer into bytes; null for a null header or bytes, y not below header->height,
//   or a row that does not end within size (the file is truncated there).
const std::uint8_t* wbmpRowAt(const WbmpHeader* header, const std::uint8_t* bytes, std::size_t size,
                              std::uint32_t y);

// Reads the next row of pixel data, exactly header->bytesPerRow bytes, into row. The caller
// counts the rows; the bits past the width in the last byte are what the file holds there.
//   header: from wbmpReadHeader on this stream.
//   row: at least header->bytesPerRow bytes, the caller's.
//   Returns wbmpRowOk; wbmpRowNoArgument; wbmpRowTruncated when the stream ended first, or
//   wbmpRowReadFailed after a read error (row then holds what was read, the rest unspecified).
int wbmpReadRow(const WbmpHeader* header, std::FILE* stream, std::uint8_t* row);

// Writes one multi-byte integer. Returns bitmapOk or wbmpWriteFailed.
int wbmpWriteMultiByte(std::FILE* stream, std::uint32_t value);

// Reads one multi-byte integer; at end of file it answers what it has gathered so far.
std::uint32_t wbmpReadMultiByte(std::FILE* stream);

#endif  // RASTERQUILL_BITMAP_H
