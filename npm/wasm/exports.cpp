// The functions the npm package calls: the conversions over memory behind a C interface of
// plain numbers and addresses, the way JavaScript reaches a WebAssembly module. Each call
// answers a code (0 or one of refusalCodes) and leaves what it made in the one result record;
// the caller copies the block out and gives it back with rq_release.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rasterquill/bitmap.h"
#include "rasterquill/conversion.h"
#include "rasterquill/wbmptotext.h"

namespace {

// The codes the package turns into its errors, one a reason. Its limits (too large) are the
// package's own: it checks them before it calls.
enum RefusalCode : std::int32_t {
  done = 0,
  cantRead = 1,
  cantCreateImage = 2,
  notWbmp = 3,
  truncated = 4,
  outOfMemory = 5,
  badArgument = 6,
};

struct Result {
  std::uint8_t* data = nullptr;  // the block made, from malloc
  std::uint32_t size = 0;        // its bytes; rq_image_header: the bytes the conversions read
  std::uint32_t width = 0;       // rq_decode, rq_image_header: the image's size
  std::uint32_t height = 0;
  std::int32_t headerStatus = 0;  // notWbmp: what wbmpParseHeader answered
};

Result result;

void* allocate(std::size_t byteCount) {
  return std::malloc(byteCount);
}

void release(void* block) {
  std::free(block);
}

// The code of a refusal of drawImageBytes or wbmpParseHeader, noting the header's status.
RefusalCode imageRefusal(int status) {
  switch (status) {
    case drawingTruncated:
      return truncated;
    case drawingNoMemory:
      return outOfMemory;
    case drawingBadArgument:
      return badArgument;
    default:
      result.headerStatus = status;
      return notWbmp;
  }
}

// The longest header: type, fixed header and two sizes of up to wbmpMaxNumberBytes each.
constexpr std::size_t longestHeader = 2 + 2 * std::size_t{wbmpMaxNumberBytes};

// Each byte's eight pixels, the first in its top bit: 1 white, 0 black.
constexpr auto pixelsOfByte = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    for (std::size_t bit = 0; bit < 8; ++bit) {
      table[byte][bit] = static_cast<std::uint8_t>(byte >> (7 - bit) & 1);
    }
  }
  return table;
}();

// The room rq_decode leaves after the pixels, for a row's last byte written whole.
constexpr std::size_t slack = 8;

// rq_wbmp_to_text's count for every row from the first on.
constexpr std::uint32_t allRows = UINT32_MAX;

// Room for the longest reason.
char reasonText[160];

}  // namespace

extern "C" {

__attribute__((export_name("rq_alloc"))) void* rq_alloc(std::size_t byteCount) {
  return allocate(byteCount);
}

__attribute__((export_name("rq_release"))) void rq_release(void* block) {
  release(block);
}

__attribute__((export_name("rq_result"))) const Result* rq_result() {
  return &result;
}

// The WBMP file that rasterQuill writes for a file holding the length bytes at text.
//   text: length + 1 bytes from rq_alloc, changed in place; still the caller's after.
__attribute__((export_name("rq_text_to_wbmp"))) std::int32_t rq_text_to_wbmp(char* text,
                                                                             std::size_t length) {
  result = Result{};
  MonoBitmap image;
  const int status = convertText(text, length, &image, allocate, release);
  if (status == conversionCantRead) return cantRead;
  if (status != conversionOk) return cantCreateImage;
  const std::uint64_t size = wbmpFileSize(&image);
  auto* file = size <= SIZE_MAX
                   ? static_cast<std::uint8_t*>(allocate(static_cast<std::size_t>(size)))
                   : nullptr;
  if (file == nullptr) {
    bitmapRelease(&image, release);
    return outOfMemory;
  }
  wbmpStore(&image, file, size);
  bitmapRelease(&image, release);
  result.data = file;
  result.size = static_cast<std::uint32_t>(size);
  return done;
}

// wbmptotext's drawing of rows first .. first + count - 1 of the image in the size bytes at
// bytes: the drawing of an image of those rows alone, so that a tall image is drawn a slice at
// a time and the memory holds one slice's drawing; count allRows for every row from first on
// (a small file, drawn in one). crlf non-zero for CR LF line ends.
//   bytes: the caller's block, only read (wbmpStore reads the slice's rows).
__attribute__((export_name("rq_wbmp_to_text"))) std::int32_t rq_wbmp_to_text(
    std::uint8_t* bytes, std::size_t size, std::int32_t ink, std::int32_t paper, std::int32_t crlf,
    std::uint32_t first, std::uint32_t count) {
  result = Result{};
  WbmpHeader header;
  if (const int status = wbmpParseHeader(&header, bytes, size); status != wbmpHeaderOk) {
    return imageRefusal(status);
  }
  if (size < header.dataOffset + header.byteCount) return truncated;
  if (count == allRows && first <= header.height) count = header.height - first;
  // The slice as an image of its own, within the sizes of a MonoBitmap.
  if (count == 0 || first > header.height || count > header.height - first ||
      header.width > INT32_MAX || std::uint64_t{header.bytesPerRow} * count > INT32_MAX) {
    return badArgument;
  }
  const DrawingCharacters characters{static_cast<char>(ink), static_cast<char>(paper)};
  const char* const lineEnd = crlf != 0 ? "\r\n" : "\n";
  Drawing drawing;
  // The whole image: drawn from the caller's bytes as they are.
  if (first == 0 && count == header.height) {
    const int status = drawImageBytes(bytes, size, characters, lineEnd, allocate, &drawing);
    if (status != drawingMade) return imageRefusal(status);
    result.data = reinterpret_cast<std::uint8_t*>(drawing.text);
    result.size = static_cast<std::uint32_t>(drawing.length);
    return done;
  }
  MonoBitmap slice;
  slice.width = static_cast<std::int32_t>(header.width);
  slice.height = static_cast<std::int32_t>(count);
  slice.bytesPerRow = static_cast<std::int32_t>(header.bytesPerRow);
  slice.byteCount = slice.bytesPerRow * slice.height;
  slice.pixels = bytes + header.dataOffset + std::uint64_t{header.bytesPerRow} * first;
  const std::uint64_t fileSize = wbmpFileSize(&slice);
  auto* file = static_cast<std::uint8_t*>(allocate(static_cast<std::size_t>(fileSize)));
  if (file == nullptr) return outOfMemory;
  wbmpStore(&slice, file, fileSize);
  const int status = drawImageBytes(file, static_cast<std::size_t>(fileSize), characters, lineEnd,
                                    allocate, &drawing);
  release(file);
  if (status != drawingMade) return imageRefusal(status);
  result.data = reinterpret_cast<std::uint8_t*>(drawing.text);
  result.size = static_cast<std::uint32_t>(drawing.length);
  return done;
}

// The bytes of a file that rq_image_header needs: a copy of its first ones is enough.
__attribute__((export_name("rq_longest_header"))) std::size_t rq_longest_header() {
  return longestHeader;
}

// The header of a file of size bytes whose first available bytes are at bytes (at least
// longestHeader of them, or the whole file): the image's width and height and the bytes the
// conversions read of it (header and pixel data) in the result record; or the refusal the
// conversions give the whole file (notWbmp, truncated). The caller weighs what the image
// makes before it copies the file in, and then copies only what is read.
__attribute__((export_name("rq_image_header"))) std::int32_t rq_image_header(
    const std::uint8_t* bytes, std::size_t available, std::size_t size) {
  result = Result{};
  WbmpHeader header;
  if (const int status = wbmpParseHeader(&header, bytes, available); status != wbmpHeaderOk) {
    return imageRefusal(status);
  }
  // The header's sums cannot overflow (at most 12 + 2^61), and what is read is at most size.
  if (size < header.dataOffset + header.byteCount) return truncated;
  result.size = static_cast<std::uint32_t>(header.dataOffset + header.byteCount);
  result.width = header.width;
  result.height = header.height;
  return done;
}

// The pixels of the size bytes at bytes, one byte a pixel (1 white, 0 black), row by row. The
// caller keeps the count within its limit; one past an object's size is outOfMemory.
__attribute__((export_name("rq_decode"))) std::int32_t rq_decode(const std::uint8_t* bytes,
                                                                 std::size_t size) {
  result = Result{};
  WbmpHeader header;
  if (const int status = wbmpParseHeader(&header, bytes, size); status != wbmpHeaderOk) {
    return imageRefusal(status);
  }
  if (size < header.dataOffset + header.byteCount) return truncated;
  const std::uint64_t count = std::uint64_t{header.width} * header.height;
  // Eight bytes of room after the pixels: a row's last byte is written as eight pixels too.
  if (count > PTRDIFF_MAX - slack) return outOfMemory;
  auto* pixels = static_cast<std::uint8_t*>(allocate(static_cast<std::size_t>(count) + slack));
  if (pixels == nullptr) return outOfMemory;
  // The bytes a row's pixels take, whole or in part: each gives eight pixels, and the next row
  // starts where the width ends, over the last one's extra pixels.
  const std::size_t rowBytes = header.bytesPerRow;
  const std::uint8_t* row = bytes + header.dataOffset;
  std::uint8_t* out = pixels;
  for (std::uint32_t y = 0; y < header.height; ++y, row += rowBytes) {
    for (std::size_t i = 0; i < rowBytes; ++i) {
      std::memcpy(out + 8 * i, pixelsOfByte[row[i]].data(), 8);
    }
    out += header.width;
  }
  result.data = pixels;
  result.size = static_cast<std::uint32_t>(count);
  result.width = header.width;
  result.height = header.height;
  return done;
}

__attribute__((export_name("rq_valid_ink"))) std::int32_t rq_valid_ink(std::int32_t c) {
  return c >= 0 && c < 128 && validInk(static_cast<char>(c)) ? 1 : 0;
}

__attribute__((export_name("rq_valid_paper"))) std::int32_t rq_valid_paper(std::int32_t c) {
  return c >= 0 && c < 128 && validPaper(static_cast<char>(c)) ? 1 : 0;
}

// What the programs say for code, of an image or a text held by the caller: a 0-terminated
// text that stays until the next call.
__attribute__((export_name("rq_reason"))) const char* rq_reason(std::int32_t code) {
  const char* parts[3] = {"", "", ""};
  switch (code) {
    case cantRead:
      parts[0] = cantReadReason, parts[1] = " the text";
      break;
    case cantCreateImage:
      parts[0] = cantCreateImageReason;
      break;
    case notWbmp:
      parts[0] = "the image", parts[1] = imageNotWbmpReason,
      parts[2] = imageHeaderFault(result.headerStatus);
      break;
    case truncated:
      parts[0] = "the image", parts[1] = imageTruncatedReason;
      break;
    default:
      parts[0] = outOfMemoryReason;
      break;
  }
  std::size_t length = 0;
  for (const char* part : parts) {
    const std::size_t partLength = std::strlen(part);
    std::memcpy(reasonText + length, part, partLength);
    length += partLength;
  }
  reasonText[length] = '\0';
  return reasonText;
}

}  // extern "C"
