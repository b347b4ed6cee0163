// The whole conversion of an arbitrary source. The image, decoded here by a reader of its own,
// must hold exactly the pixels the source lines ask for; a source with no pixels must fail and
// leave no image. Converted from memory, the same bytes give the same file or refusal.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "pixelpack.h"
#include "rasterquill/converter.h"
#include "rasterquill/textutil.h"

namespace {

std::size_t readNumber(const std::vector<std::uint8_t>& file, std::size_t& place) {
  std::size_t value = 0;
  do {
    FUZZ_CHECK(place < file.size());
    value = value << 7 | (file[place] & 0x7Fu);
  } while (file[place++] & 0x80u);
  return value;
}

// Every pixel path the processor runs draws the same pixel bytes as the portable one from the
// lines of text, which sits in a block of exactly its size so that a read past it is caught.
void comparePixelPaths(const std::string& text, std::size_t width) {
  auto block = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  StringTable lines = splitText(fuzzAlloc, block.get(), '\n');
  FUZZ_CHECK(lines != nullptr);
  std::size_t count = countEntries(lines);
  const char* textEnd = lines[count - 1] + std::strlen(lines[count - 1]);
  const std::size_t height = lines[count - 1][0] == '\0' ? count - 1 : count;
  std::vector<std::uint8_t> reference;
  for (const PixelPath& path : pixelPaths()) {
    MonoBitmap image;
    FUZZ_CHECK(bitmapCreate(&image, static_cast<std::int32_t>(width),
                            static_cast<std::int32_t>(height), fuzzAlloc) == bitmapOk);
    path.drawRows(&image, lines, count, textEnd);
    const std::vector<std::uint8_t> pixels(image.pixels, image.pixels + image.byteCount);
    if (reference.empty()) reference = pixels;  // the portable path comes first
    FUZZ_CHECK(pixels == reference);
    bitmapRelease(&image, fuzzRelease);
  }
  std::free(lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source = scratchPath("source.txt");
  const std::string destination = scratchPath("image.wbmp");
  writeScratch(source, data, size);
  std::remove(destination.c_str());
  const int status = convertFile(source.c_str(), destination.c_str(), fuzzAlloc, fuzzRelease);
  // The same bytes in memory: refused exactly when the file is, else the very same file.
  std::vector<char> inMemory(data, data + size);
  inMemory.push_back('\0');
  MonoBitmap stored;
  const int memoryStatus = convertText(inMemory.data(), size, &stored, fuzzAlloc, fuzzRelease);
  FUZZ_CHECK((memoryStatus == conversionOk) == (status == exitConverted));
  std::vector<std::uint8_t> storedFile;
  if (memoryStatus == conversionOk) {
    storedFile.resize(static_cast<std::size_t>(wbmpFileSize(&stored)));
    FUZZ_CHECK(wbmpStore(&stored, storedFile.data(), storedFile.size()) == bitmapOk);
    bitmapRelease(&stored, fuzzRelease);
  }

  std::vector<std::string> lines;
  const std::string text = referenceText(data, size);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  if (lines.back().empty()) lines.pop_back();  // the line a final LF leaves
  std::size_t width = 0;
  for (const std::string& line : lines)
    width = std::max(width, line.size());

  if (size == 0 || width == 0) {
    FUZZ_CHECK(status == exitFailed);
    std::FILE* none = std::fopen(destination.c_str(), "rb");
    FUZZ_CHECK(none == nullptr);
    return 0;
  }
  FUZZ_CHECK(status == exitConverted);
  comparePixelPaths(text, width);
  const std::vector<std::uint8_t> file = readScratch(destination);
  FUZZ_CHECK(file == storedFile);
  FUZZ_CHECK(file.size() >= 4 && file[0] == 0 && file[1] == 0);
  std::size_t place = 2;
  FUZZ_CHECK(readNumber(file, place) == width);
  FUZZ_CHECK(readNumber(file, place) == lines.size());
  const std::size_t rowBytes = (width + 7) / 8;
  FUZZ_CHECK(file.size() == place + rowBytes * lines.size());
  for (std::size_t y = 0; y < lines.size(); ++y) {
    for (std::size_t x = 0; x < rowBytes * 8; ++x) {
      const bool white = (file[place + y * rowBytes + x / 8] >> (7 - x % 8) & 1) != 0;
      bool expected = false;  // the bits past the width are 0
      if (x < width) {
        expected = x >= lines[y].size() || lines[y][x] == ' ' || lines[y][x] == '.';
      }
      FUZZ_CHECK(white == expected);
    }
  }
  return 0;
}
