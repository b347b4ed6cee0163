// The formats of the formats table through the npm package: the table itself, a text written
// as any format, png's two steps around the platform's deflate, and any image wbmptotext reads
// made a WBMP, which the package then draws and decodes as it draws and decodes a WBMP. As in
// exports.cpp, each call answers a code (0 or one of FormatsCode) and leaves what it made in
// one result record of its own; the caller copies the block out and gives it back with
// rq_release.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rasterquill/bitmap.h"
#include "rasterquill/conversion.h"
#include "rasterquill/formats.h"
#include "rasterquill/wbmptotext.h"

namespace {

// The codes the package turns into its errors, each with its reason (rq_formats_reason).
enum FormatsCode : std::int32_t {
  done = 0,
  cantRead = 1,         // convertText: no text
  cantCreateImage = 2,  // convertText: no image
  writerRefused = 3,    // a format's writer: one of its limits, the status in the record
  outOfMemory = 4,
  imageUnknown = 5,  // no reader's sniff took the image
  imageNotRead = 6,  // a format written, not read (png, escpos): the row in the record
  imageRefused = 7,  // the reader's refusal: the row and the status in the record
  badArgument = 8,   // a row that is none, or one without a writer (png here)
};

struct FormatsResult {
  std::uint8_t* data = nullptr;  // the block made, from malloc
  std::uint32_t size = 0;        // the file's bytes in it
  std::uint32_t width = 0;       // rq_text_to_scanlines, rq_image_to_wbmp: the image's size
  std::uint32_t height = 0;
  std::int32_t status = 0;  // writerRefused, imageRefused: what the formats library answered
  std::int32_t row = -1;    // imageNotRead, imageRefused: the row the image was told as
};

FormatsResult result;

// One row of the table as the package reads it: addresses of 0-terminated texts and numbers.
struct FormatRow {
  const char* name;
  const char* extension;
  const char* description;
  std::uint32_t options;  // formatTakesName | formatTakesLayout
  std::uint32_t written;  // 1: a writer here; 0: png, written by rq_png_file around a deflate
  std::uint32_t read;     // 1: read back
};

FormatRow row;

// The package gives a layout by its index in its list ["horizontal", "vertical"].
static_assert(cLayoutHorizontal == 0 && cLayoutVertical == 1);

void* allocate(std::size_t byteCount) {
  return std::malloc(byteCount);
}

void release(void* block) {
  std::free(block);
}

// The code of a convertText refusal.
FormatsCode conversionRefusal(int status) {
  return status == conversionCantRead ? cantRead : cantCreateImage;
}

// The code of a writer's (or png's step's) refusal, noting its status.
FormatsCode writerRefusal(int status) {
  if (status == formatNoMemory) return outOfMemory;
  result.status = status;
  return writerRefused;
}

// Hands a made block to the record; the sizes are below the module's 4 GiB of addresses.
void keep(const FormatOutput& output) {
  result.data = output.bytes;
  result.size = static_cast<std::uint32_t>(output.size);
}

// Room for the longest reason: the image's refusal with the longest formatReason.
char reasonText[256];

// Appends text to reasonText from used on; answers the new length, the text cut to the room.
std::size_t append(std::size_t used, const char* text) {
  const std::size_t length = std::min(std::strlen(text), sizeof reasonText - 1 - used);
  std::memcpy(reasonText + used, text, length);
  return used + length;
}

// "wbmp, pbm, xbm, bmp": the formats read, as wbmptotext lists them.
std::size_t appendReadFormats(std::size_t used) {
  bool first = true;
  for (const Format& format : formatTable) {
    if (format.read == nullptr) continue;
    if (!first) used = append(used, ", ");
    used = append(used, format.name);
    first = false;
  }
  return used;
}

}  // namespace

extern "C" {

__attribute__((export_name("rq_formats_result"))) const FormatsResult* rq_formats_result() {
  return &result;
}

__attribute__((export_name("rq_format_count"))) std::uint32_t rq_format_count() {
  return formatCount;
}

// Row index of the table, in the record rq_format_row answers; null past the last row.
__attribute__((export_name("rq_format_row"))) const FormatRow* rq_format_row(std::uint32_t index) {
  if (index >= formatCount) return nullptr;
  const Format& format = formatTable[index];
  row = FormatRow{format.name,
                  format.extension,
                  format.description,
                  format.options,
                  format.write != nullptr ? 1u : 0u,
                  format.read != nullptr ? 1u : 0u};
  return &row;
}

// The longest name formatCheckName takes, and whether the 0-terminated name is one.
__attribute__((export_name("rq_max_name_bytes"))) std::uint32_t rq_max_name_bytes() {
  return formatMaxNameBytes;
}

__attribute__((export_name("rq_check_name"))) std::int32_t rq_check_name(const char* name) {
  return formatCheckName(name) == formatOk ? 1 : 0;
}

// The file of format row index that rasterQuill --format writes for a file holding the length
// bytes at text.
//   text: length + 1 bytes from rq_alloc, changed in place; still the caller's after.
//   name: the array's 0-terminated name, or null for the default; layout: a cLayout.
__attribute__((export_name("rq_text_to_format"))) std::int32_t rq_text_to_format(
    char* text, std::size_t length, std::uint32_t index, const char* name, std::int32_t layout) {
  result = FormatsResult{};
  if (index >= formatCount || formatTable[index].write == nullptr) return badArgument;
  MonoBitmap image;
  if (const int status = convertText(text, length, &image, allocate, release);
      status != conversionOk) {
    return conversionRefusal(status);
  }
  FormatOptions options;
  options.name = name;
  options.cLayout = layout;
  FormatOutput output;
  const int status = formatTable[index].write(&image, &options, allocate, release, &output);
  bitmapRelease(&image, release);
  if (status != formatOk) return writerRefusal(status);
  keep(output);
  return done;
}

// png's first step: the scanlines of the image of the text (as rq_text_to_format takes it),
// with its width and height, for the caller's deflate.
__attribute__((export_name("rq_text_to_scanlines"))) std::int32_t rq_text_to_scanlines(
    char* text, std::size_t length) {
  result = FormatsResult{};
  MonoBitmap image;
  if (const int status = convertText(text, length, &image, allocate, release);
      status != conversionOk) {
    return conversionRefusal(status);
  }
  FormatOutput output;
  const int status = pngStoreScanlines(&image, allocate, &output);
  result.width = static_cast<std::uint32_t>(image.width);
  result.height = static_cast<std::uint32_t>(image.height);
  bitmapRelease(&image, release);
  if (status != formatOk) return writerRefusal(status);
  keep(output);
  return done;
}

// png's second step: the file of a width x height image around the zlib stream of its
// scanlines, the size bytes at zlib (the caller's, only read).
__attribute__((export_name("rq_png_file"))) std::int32_t rq_png_file(std::int32_t width,
                                                                     std::int32_t height,
                                                                     const std::uint8_t* zlib,
                                                                     std::size_t size) {
  result = FormatsResult{};
  FormatOutput output;
  const int status = pngStoreFile(width, height, zlib, size, allocate, &output);
  if (status != formatOk) return writerRefusal(status);
  keep(output);
  return done;
}

// The WBMP of the image in the size bytes at bytes (the caller's, only read), of any format
// with a reader, told by its content as wbmptotext tells it; its width and height beside.
__attribute__((export_name("rq_image_to_wbmp"))) std::int32_t rq_image_to_wbmp(
    const std::uint8_t* bytes, std::size_t size) {
  result = FormatsResult{};
  MonoBitmap image;
  const Format* format = nullptr;
  const int status = formatReadImage(bytes, size, &image, allocate, release, &format);
  if (format != nullptr) result.row = static_cast<std::int32_t>(format - formatTable);
  if (status != formatOk) {
    if (status == formatNoMemory) return outOfMemory;
    if (status == formatUnknown || format == nullptr) return imageUnknown;
    if (status == formatNotRead) return imageNotRead;
    result.status = status;
    return imageRefused;
  }
  // A MonoBitmap's pixels are at most bitmapMaxBytes, so its WBMP fits the module's memory
  // or is no memory.
  const std::uint64_t fileSize = wbmpFileSize(&image);
  auto* file = static_cast<std::uint8_t*>(allocate(static_cast<std::size_t>(fileSize)));
  if (file == nullptr) {
    bitmapRelease(&image, release);
    return outOfMemory;
  }
  wbmpStore(&image, file, fileSize);
  result.data = file;
  result.size = static_cast<std::uint32_t>(fileSize);
  result.width = static_cast<std::uint32_t>(image.width);
  result.height = static_cast<std::uint32_t>(image.height);
  bitmapRelease(&image, release);
  return done;
}

// What the programs say for code, of the last call's text or image: a 0-terminated text that
// stays until the next call. The programs' file names are the package's "the text" and
// "the image".
__attribute__((export_name("rq_formats_reason"))) const char* rq_formats_reason(std::int32_t code) {
  std::size_t used = 0;
  const char* rowName = result.row >= 0 && static_cast<std::size_t>(result.row) < formatCount
                            ? formatTable[result.row].name
                            : "";
  switch (code) {
    case cantRead:
      used = append(append(used, cantReadReason), " the text");
      break;
    case cantCreateImage:
      used = append(used, cantCreateImageReason);
      break;
    case writerRefused:
      used = append(append(append(used, cantCreateImageReason), ": "), formatReason(result.status));
      break;
    case imageUnknown:
      used = appendReadFormats(append(append(used, "the image"), imageUnknownReason));
      break;
    case imageNotRead:
      used = append(append(used, "the image is "), rowName);
      used = appendReadFormats(append(used, imageNotReadReason));
      break;
    case imageRefused:
      used = append(append(append(used, "the image"), imageRefusedReason), rowName);
      used = append(append(used, ": "), formatReason(result.status));
      break;
    case badArgument:
      used = append(used, "the module was asked for a format it does not write");
      break;
    default:
      used = append(used, outOfMemoryReason);
      break;
  }
  reasonText[used] = '\0';
  return reasonText;
}

}  // extern "C"
