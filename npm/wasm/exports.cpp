// The functions the npm package calls: the conversions over memory behind a C interface of
// plain numbers and addresses, the way JavaScript reaches a WebAssembly module. Each call
// answers a code (0 or one of refusalCodes) and leaves what it made in the one result record;
// the caller copies the block out and gives it back with rq_release.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rasterquill/bitmap.h"
#include "rasterquill/conversion.h"
#include "rasterquill/wbmptotext.h"

namespace {

// The codes the package turns into its errors, one a reason.
enum RefusalCode : std::int32_t {
  done = 0,
  cantRead = 1,
  cantCreateImage = 2,
  notWbmp = 3,
  truncated = 4,
  outOfMemory = 5,
  tooLarge = 6,
  badArgument = 7,
};

struct Result {
  std::uint8_t* data = nullptr;  // the block made, from malloc
  std::uint32_t size = 0;        // its bytes
  std::uint32_t width = 0;       // decodeWbmp: the image's size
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

// wbmptotext's drawing of the size bytes at bytes; crlf non-zero for CR LF line ends.
__attribute__((export_name("rq_wbmp_to_text"))) std::int32_t rq_wbmp_to_text(
    const std::uint8_t* bytes, std::size_t size, std::int32_t ink, std::int32_t paper,
    std::int32_t crlf) {
  result = Result{};
  const DrawingCharacters characters{static_cast<char>(ink), static_cast<char>(paper)};
  Drawing drawing;
  const int status =
      drawImageBytes(bytes, size, characters, crlf != 0 ? "\r\n" : "\n", allocate, &drawing);
  if (status != drawingMade) return imageRefusal(status);
  result.data = reinterpret_cast<std::uint8_t*>(drawing.text);
  result.size = static_cast<std::uint32_t>(drawing.length);
  return done;
}

// The pixels of the size bytes at bytes, one byte a pixel (1 white, 0 black), row by row;
// tooLarge for more than maxPixels of them.
__attribute__((export_name("rq_decode"))) std::int32_t rq_decode(const std::uint8_t* bytes,
                                                                 std::size_t size,
                                                                 std::uint32_t maxPixels) {
  result = Result{};
  WbmpHeader header;
  if (const int status = wbmpParseHeader(&header, bytes, size); status != wbmpHeaderOk) {
    return imageRefusal(status);
  }
  if (size < header.dataOffset + header.byteCount) return truncated;
  if (std::uint64_t{header.width} * header.height > maxPixels) return tooLarge;
  const auto count = static_cast<std::size_t>(std::uint64_t{header.width} * header.height);
  auto* pixels = static_cast<std::uint8_t*>(allocate(count));
  if (pixels == nullptr) return outOfMemory;
  std::uint8_t* out = pixels;
  for (std::uint32_t y = 0; y < header.height; ++y) {
    const std::uint8_t* row = wbmpRowAt(&header, bytes, size, y);
    for (std::uint32_t x = 0; x < header.width; ++x) {
      *out++ = static_cast<std::uint8_t>(row[x / 8] >> (7 - x % 8) & 1);
    }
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
