// png: 1-bit grey PNG. The file's frame (signature, chunks, CRCs) is ours; the rows' deflate is
// zlib's where the build has it, and the platform's otherwise (pngStoreScanlines, pngStoreFile).
#include <array>
#include <cstring>

#include "format_internal.h"
#include "rasterquill/formats.h"

#ifdef RASTERQUILL_FORMATS_ZLIB
#define ZLIB_CONST
#include <zlib.h>
#endif

using namespace formats_internal;

namespace {

constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t chunkHeadBytes = 8;  // length, type
constexpr std::size_t crcBytes = 4;
constexpr std::size_t chunkOverhead = chunkHeadBytes + crcBytes;
constexpr std::size_t headerDataBytes = 13;
// Signature and IHDR, then the IDAT chunks, then IEND.
constexpr std::size_t fileStartBytes = sizeof signature + chunkOverhead + headerDataBytes;
constexpr std::size_t fileEndBytes = chunkOverhead;
constexpr std::uint8_t filterNone = 0;
// The shortest zlib stream of any data: header, one deflate byte, Adler-32.
constexpr std::size_t zlibMinBytes = 2 + 1 + 4;

// CRC-32 (ISO 3309, the polynomial reflected), eight bytes at a time: crcTables[k][n] is the
// CRC of byte n followed by k zero bytes. The bytes are taken one by one, so the machine's byte
// order plays no part.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crcTables = [] {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t n = 0; n < 256; ++n)
      tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFFu];
  }
  return tables;
}();

std::uint32_t crcOf(const std::uint8_t* bytes, std::size_t count) {
  const auto& t = crcTables;
  std::uint32_t crc = 0xFFFFFFFFu;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint8_t* b = bytes + i;
    crc ^= static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    crc = t[7][crc & 0xFFu] ^ t[6][(crc >> 8) & 0xFFu] ^ t[5][(crc >> 16) & 0xFFu] ^
          t[4][crc >> 24] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]];
  }
  for (; i < count; ++i)
    crc = t[0][(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Starts a chunk of length data bytes at out: length and type.
void startChunk(std::uint8_t* out, std::uint32_t length, const char* type) {
  putBig32(out, length);
  std::memcpy(out + 4, type, 4);
}

// Ends the chunk at chunk, whose data are in place: its CRC, of type and data, after them.
// Answers where the next chunk starts.
std::uint8_t* endChunk(std::uint8_t* chunk, std::uint32_t length) {
  putBig32(chunk + chunkHeadBytes + length, crcOf(chunk + 4, 4 + std::size_t{length}));
  return chunk + chunkOverhead + length;
}

// Signature and IHDR at out; answers where the first IDAT starts.
std::uint8_t* putFileStart(std::uint8_t* out, std::int32_t width, std::int32_t height) {
  std::memcpy(out, signature, sizeof signature);
  std::uint8_t* chunk = out + sizeof signature;
  startChunk(chunk, headerDataBytes, "IHDR");
  std::uint8_t* data = chunk + chunkHeadBytes;
  putBig32(data, static_cast<std::uint32_t>(width));
  putBig32(data + 4, static_cast<std::uint32_t>(height));
  const std::uint8_t rest[] = {1 /* depth */, 0 /* grey */, 0 /* deflate */, 0 /* filters */,
                               0 /* not interlaced */};
  std::memcpy(data + 8, rest, sizeof rest);
  return endChunk(chunk, headerDataBytes);
}

std::uint8_t* putFileEnd(std::uint8_t* out) {
  startChunk(out, 0, "IEND");
  return endChunk(out, 0);
}

// The scanlines' size: a filter byte and the row's bytes, a row; below 2^63.
std::uint64_t scanlinesSize(const MonoBitmap* bitmap) {
  return (1 + static_cast<std::uint64_t>(bitmap->bytesPerRow)) *
         static_cast<std::uint64_t>(bitmap->height);
}

// Row y as PNG holds it after its filter byte: the bitmap's own bits, padding cleared.
void putRow(const MonoBitmap* bitmap, std::int64_t y, std::uint8_t* out) {
  const std::size_t count = rowBytes(bitmap);
  std::memcpy(out, rowAt(bitmap, y), count);
  out[count - 1] &= lastByteMask(bitmap->width);
}

#ifdef RASTERQUILL_FORMATS_ZLIB

// Run-length matching: a 1-bit image's scanlines are mostly runs of one byte, and zlib's
// Z_RLE finds them 8 times faster than its default lazy matching of level 6, for files 18 %
// larger (measured on the benchmark's 10 and 100 MB art: 20 against 204 ms, 775 against 658 KB).
constexpr int deflateLevel = 6;
constexpr int deflateStrategy = Z_RLE;
constexpr int windowBits = 15;
constexpr int memoryLevel = 8;
// Short rows are gathered into blocks of this size for deflate, each with its filter byte.
constexpr std::size_t gatherBytes = 16384;

struct Memory {
  AllocFn alloc;
  ReleaseFn release;
};

voidpf zlibAlloc(voidpf opaque, uInt items, uInt size) {
  const std::uint64_t bytes = std::uint64_t{items} * size;
  if (bytes > SIZE_MAX) return Z_NULL;
  return static_cast<Memory*>(opaque)->alloc(static_cast<std::size_t>(bytes));
}

void zlibFree(voidpf opaque, voidpf block) {
  static_cast<Memory*>(opaque)->release(block);
}

// The IDAT chunks deflate writes into, one after the other in the file's block.
struct Chunks {
  std::uint8_t* chunk;  // the current chunk's start
  std::uint8_t* limit;  // where the room for data ends: IEND and the last CRC after it

  // Opens a chunk at chunk, its data room for deflate; false when no room is left.
  bool open(z_stream* stream) {
    std::uint8_t* data = chunk + chunkHeadBytes;
    if (data >= limit) return false;
    const auto room = static_cast<std::size_t>(limit - data);
    stream->next_out = data;
    stream->avail_out = static_cast<uInt>(room < pngIdatChunkBytes ? room : pngIdatChunkBytes);
    return true;
  }
  // Ends the current chunk with what deflate put in it; answers where the next one starts.
  std::uint8_t* close(const z_stream* stream) {
    const auto length = static_cast<std::uint32_t>(stream->next_out - (chunk + chunkHeadBytes));
    startChunk(chunk, length, "IDAT");
    chunk = endChunk(chunk, length);
    return chunk;
  }
};

// Runs deflate over what next_in holds (flush Z_NO_FLUSH) or to the stream's end (Z_FINISH),
// moving to a new chunk whenever one is full. false on any failure.
bool pump(z_stream* stream, int flush, Chunks* chunks) {
  for (;;) {
    const int answer = deflate(stream, flush);
    if (answer == Z_STREAM_END) return true;
    if (answer != Z_OK && answer != Z_BUF_ERROR) return false;
    if (stream->avail_out == 0) {
      chunks->close(stream);
      if (!chunks->open(stream)) return false;
      continue;
    }
    if (flush == Z_NO_FLUSH && stream->avail_in == 0) return true;
    // Room left and input to take, and no progress: zlib's state is broken.
    if (answer == Z_BUF_ERROR) return false;
  }
}

bool feed(z_stream* stream, const std::uint8_t* bytes, std::size_t count, Chunks* chunks) {
  stream->next_in = bytes;
  stream->avail_in = static_cast<uInt>(count);
  return pump(stream, Z_NO_FLUSH, chunks);
}

// Every row into deflate with its filter byte: short rows gathered, long ones straight from the
// bitmap but for their last byte, whose padding must be cleared.
bool feedRows(z_stream* stream, const MonoBitmap* bitmap, Chunks* chunks) {
  std::uint8_t gathered[gatherBytes];
  std::size_t filled = 0;
  const std::size_t count = rowBytes(bitmap);
  for (std::int64_t y = 0; y < bitmap->height; ++y) {
    if (filled + 1 + count > gatherBytes) {
      if (!feed(stream, gathered, filled, chunks)) return false;
      filled = 0;
    }
    if (1 + count <= gatherBytes) {
      gathered[filled] = filterNone;
      putRow(bitmap, y, gathered + filled + 1);
      filled += 1 + count;
      continue;
    }
    const std::uint8_t* row = rowAt(bitmap, y);
    const std::uint8_t last = row[count - 1] & lastByteMask(bitmap->width);
    if (!feed(stream, &filterNone, 1, chunks) || !feed(stream, row, count - 1, chunks) ||
        !feed(stream, &last, 1, chunks)) {
      return false;
    }
  }
  return feed(stream, gathered, filled, chunks);
}

#endif

}  // namespace

int pngWrite(const MonoBitmap* bitmap, const FormatOptions* /*options*/, AllocFn alloc,
             ReleaseFn release, FormatOutput* output) {
  if (const int status = checkWriter(bitmap, alloc, release, output); status != formatOk) {
    return status;
  }
#ifdef RASTERQUILL_FORMATS_ZLIB
  Memory memory{alloc, release};
  z_stream stream{};
  stream.zalloc = zlibAlloc;
  stream.zfree = zlibFree;
  stream.opaque = &memory;
  switch (
      deflateInit2(&stream, deflateLevel, Z_DEFLATED, windowBits, memoryLevel, deflateStrategy)) {
    case Z_OK:
      break;
    case Z_MEM_ERROR:
      return formatNoMemory;
    default:
      return pngDeflateFailed;
  }
  // The file's block holds the most deflate can make of the scanlines, with a chunk's frame for
  // every pngIdatChunkBytes of it.
  const std::uint64_t raw = scanlinesSize(bitmap);
  int status = raw > ~uLong{0} ? formatOutputTooLarge : formatOk;
  std::uint8_t* block = nullptr;
  std::uint64_t capacity = 0;
  if (status == formatOk) {
    const std::uint64_t bound = deflateBound(&stream, static_cast<uLong>(raw));
    const std::uint64_t chunkCount = (bound + pngIdatChunkBytes - 1) / pngIdatChunkBytes;
    capacity = fileStartBytes + chunkCount * chunkOverhead + bound + fileEndBytes;
    status = takeBlock(capacity, alloc, &block);
  }
  if (status == formatOk) {
    Chunks chunks{block + fileStartBytes,
                  block + static_cast<std::size_t>(capacity) - fileEndBytes - crcBytes};
    putFileStart(block, bitmap->width, bitmap->height);
    if (!chunks.open(&stream) || !feedRows(&stream, bitmap, &chunks) ||
        !pump(&stream, Z_FINISH, &chunks)) {
      status = pngDeflateFailed;
    } else {
      const std::uint8_t* end = putFileEnd(chunks.close(&stream));
      const auto size = static_cast<std::size_t>(end - block);
      giveOutput(block, size, static_cast<std::size_t>(capacity), output);
    }
  }
  deflateEnd(&stream);
  if (status != formatOk && block != nullptr) release(block);
  return status;
#else
  return pngNoDeflate;
#endif
}

bool pngSniff(const std::uint8_t* bytes, std::size_t size) {
  return size >= sizeof signature && std::memcmp(bytes, signature, sizeof signature) == 0;
}

int pngStoreScanlines(const MonoBitmap* bitmap, AllocFn alloc, FormatOutput* output) {
  if (!validBitmap(bitmap)) return formatNoBitmap;
  if (output == nullptr || alloc == nullptr) return formatNoOutput;
  const std::uint64_t size = scanlinesSize(bitmap);
  std::uint8_t* block = nullptr;
  if (const int status = takeBlock(size, alloc, &block); status != formatOk) return status;
  const std::size_t line = 1 + rowBytes(bitmap);
  for (std::int64_t y = 0; y < bitmap->height; ++y) {
    std::uint8_t* out = block + static_cast<std::size_t>(y) * line;
    out[0] = filterNone;
    putRow(bitmap, y, out + 1);
  }
  giveOutput(block, static_cast<std::size_t>(size), static_cast<std::size_t>(size), output);
  return formatOk;
}

int pngStoreFile(std::int32_t width, std::int32_t height, const std::uint8_t* zlib,
                 std::size_t size, AllocFn alloc, FormatOutput* output) {
  if (width < 1 || height < 1) return formatNoBitmap;
  if (output == nullptr || alloc == nullptr) return formatNoOutput;
  if (zlib == nullptr || size == 0) return formatNoInput;
  // RFC 1950: deflate (method 8) with a window of at most 32 KiB, no preset dictionary, and a
  // header that is a multiple of 31.
  const unsigned method = zlib[0];
  const unsigned flags = size >= 2 ? zlib[1] : 0;
  if (size < zlibMinBytes || (method & 0x0Fu) != 8 || (method >> 4) > 7 ||
      (method * 256 + flags) % 31 != 0 || (flags & 0x20u) != 0) {
    return pngBadStream;
  }
  const std::uint64_t chunkCount =
      (std::uint64_t{size} + pngIdatChunkBytes - 1) / pngIdatChunkBytes;
  const std::uint64_t total = fileStartBytes + chunkCount * chunkOverhead + size + fileEndBytes;
  std::uint8_t* block = nullptr;
  if (const int status = takeBlock(total, alloc, &block); status != formatOk) return status;
  std::uint8_t* chunk = putFileStart(block, width, height);
  for (std::size_t done = 0; done < size;) {
    const std::size_t left = size - done;
    const auto length =
        static_cast<std::uint32_t>(left < pngIdatChunkBytes ? left : pngIdatChunkBytes);
    startChunk(chunk, length, "IDAT");
    std::memcpy(chunk + chunkHeadBytes, zlib + done, length);
    chunk = endChunk(chunk, length);
    done += length;
  }
  putFileEnd(chunk);
  giveOutput(block, static_cast<std::size_t>(total), static_cast<std::size_t>(total), output);
  return formatOk;
}
