// wbmptotext over arbitrary bytes as an image. A reader of its own decides what the bytes are:
// an image wbmptotext must draw, pixel for pixel, or anything else, which it must refuse
// leaving no drawing; drawn from memory, the same bytes give the same drawing or refusal. Bytes
// that do not start as a WBMP type 0 does are another format's: the formats library's reader
// decides, and its image, stored as a WBMP, stands for them in every check. Every
// drawing converts back through rasterQuill's conversion to the same pixels, and the preview of any
// image never grows wider than its columns.
#include <vector>

#include "fuzz_support.h"
#include "rasterquill/converter.h"
#include "rasterquill/formats.h"
#include "rasterquill/wbmptotext.h"

namespace {

// One size of the header: 1 to 5 bytes, a value that fits 32 bits; false otherwise.
bool readSize(const std::uint8_t* data, std::size_t size, std::size_t& place,
              std::uint64_t& value) {
  value = 0;
  for (int count = 0; count < 5; ++count) {
    if (place >= size) return false;
    const std::uint8_t byte = data[place++];
    value = value << 7 | (byte & 0x7Fu);
    if (value > UINT32_MAX) return false;
    if ((byte & 0x80u) == 0) return true;
  }
  return false;
}

// The pixels of a valid image: width, height, and where the rows start.
struct Image {
  std::uint64_t width = 0, height = 0;
  std::size_t offset = 0;
};

bool decode(const std::uint8_t* data, std::size_t size, Image& image) {
  if (size < 2 || data[0] != 0 || data[1] != 0) return false;
  std::size_t place = 2;
  if (!readSize(data, size, place, image.width) || !readSize(data, size, place, image.height)) {
    return false;
  }
  if (image.width == 0 || image.height == 0) return false;
  image.offset = place;
  return (image.width + 7) / 8 * image.height <= size - place;
}

bool white(const std::uint8_t* data, const Image& image, std::uint64_t x, std::uint64_t y) {
  const std::uint64_t rowBytes = (image.width + 7) / 8;
  return (data[image.offset + y * rowBytes + x / 8] >> (7 - x % 8) & 1) != 0;
}

// The number of characters on each line of a UTF-8 text, none wider than columns.
void checkWidths(const std::vector<std::uint8_t>& text, int columns) {
  int characters = 0;
  for (const std::uint8_t byte : text) {
    if (byte == '\n') {
      characters = 0;
    } else if ((byte & 0xC0) != 0x80) {
      FUZZ_CHECK(++characters <= columns);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string image = scratchPath("image.wbmp");
  const std::string drawing = scratchPath("drawing.txt");
  const std::string again = scratchPath("again.wbmp");
  writeScratch(image, data, size);
  std::remove(drawing.c_str());
  const int status = drawImageFile(image.c_str(), drawing.c_str(), DrawingCharacters{});
  // Another format's image as the WBMP of the same pixels; none when the reader refuses it.
  std::vector<std::uint8_t> stored;
  if (size > 0 && data[0] != 0) {
    MonoBitmap bitmap;
    if (formatReadImage(data, size, &bitmap, fuzzAlloc, fuzzRelease, nullptr) == formatOk) {
      stored.resize(wbmpFileSize(&bitmap));
      FUZZ_CHECK(wbmpStore(&bitmap, stored.data(), stored.size()) == bitmapOk);
      bitmapRelease(&bitmap, fuzzRelease);
    }
    data = stored.data();
    size = stored.size();
  }
  // The same bytes in memory: refused exactly when the file is, else the very same drawing.
  Drawing inMemory;
  const int memoryStatus =
      drawImageBytes(data, size, DrawingCharacters{}, drawingLineEnd, fuzzAlloc, &inMemory);
  FUZZ_CHECK((memoryStatus == drawingMade) == (status == wbmptotextDone));
  const std::vector<std::uint8_t> drawnInMemory(inMemory.text, inMemory.text + inMemory.length);
  fuzzRelease(inMemory.text);

  Image expected;
  if (!decode(data, size, expected)) {
    FUZZ_CHECK(status == wbmptotextFailed);
    std::FILE* none = std::fopen(drawing.c_str(), "rb");
    FUZZ_CHECK(none == nullptr);
    return 0;
  }
  FUZZ_CHECK(status == wbmptotextDone);
  const std::vector<std::uint8_t> text = readScratch(drawing);
  FUZZ_CHECK(text == drawnInMemory);
  FUZZ_CHECK(text.size() == (expected.width + 1) * expected.height);
  for (std::uint64_t y = 0; y < expected.height; ++y) {
    for (std::uint64_t x = 0; x < expected.width; ++x) {
      FUZZ_CHECK(text[y * (expected.width + 1) + x] == (white(data, expected, x, y) ? '.' : '#'));
    }
    FUZZ_CHECK(text[y * (expected.width + 1) + expected.width] == '\n');
  }

  // Back through rasterQuill's conversion: the same pixels, 0 in the bits past the width.
  FUZZ_CHECK(convertFile(drawing.c_str(), again.c_str(), fuzzAlloc, fuzzRelease) == exitConverted);
  const std::vector<std::uint8_t> back = readScratch(again);
  Image converted;
  FUZZ_CHECK(decode(back.data(), back.size(), converted));
  FUZZ_CHECK(converted.width == expected.width && converted.height == expected.height);
  const std::uint64_t rowBytes = (expected.width + 7) / 8;
  FUZZ_CHECK(back.size() == converted.offset + rowBytes * expected.height);
  for (std::uint64_t y = 0; y < expected.height; ++y) {
    for (std::uint64_t x = 0; x < rowBytes * 8; ++x) {
      const bool pixel = x < expected.width && white(data, expected, x, y);
      FUZZ_CHECK(white(back.data(), converted, x, y) == pixel);
    }
  }

  for (const int columns : {1, 7, 80}) {
    char* preview = nullptr;
    std::size_t previewSize = 0;
    std::FILE* out = open_memstream(&preview, &previewSize);
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(previewImageFile(image.c_str(), out, columns) == wbmptotextDone);
    FUZZ_CHECK(std::fclose(out) == 0);
    checkWidths(std::vector<std::uint8_t>(preview, preview + previewSize), columns);
    std::free(preview);
  }
  return 0;
}
