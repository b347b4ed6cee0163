// Every pixel path the processor runs, over the same tables, against one bitmapSetPixel a pixel:
// every byte value at every place of a line, lines of every length modulo 32 and beyond one
// run, images of every width up to 40 pixels, the last byte of every row in ink and in
// background, a last line that ends the text.
// Each text is drawn twice: from a heap block of exactly its size, where the sanitizer build
// catches a read past either end, and ending right before an unreadable page, where a read past
// its end faults in every build.
#include "pixelpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "rasterquill/textutil.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// The image as the converter must draw it, one pixel at a time.
Bytes referenceImage(const std::string& text) {
  const std::vector<std::string> lines = linesOf(text);
  std::size_t width = 0;
  for (const std::string& line : lines)
    width = std::max(width, line.size());
  MonoBitmap image;
  EXPECT_EQ(bitmapCreate(&image, static_cast<std::int32_t>(width),
                         static_cast<std::int32_t>(lines.size()), testAlloc),
            bitmapOk);
  for (std::size_t y = 0; y < lines.size(); ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const bool white = x >= lines[y].size() || lines[y][x] == ' ' || lines[y][x] == '.';
      bitmapSetPixel(&image, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                     white ? 1 : 0);
    }
  }
  Bytes pixels(image.pixels, image.pixels + image.byteCount);
  bitmapRelease(&image, testRelease);
  return pixels;
}

enum class Placement { exactBlock, beforeUnreadablePage };
constexpr Placement placements[] = {Placement::exactBlock, Placement::beforeUnreadablePage};

// The image one path draws from the text and its 0 byte, placed as asked and split the way the
// converter splits it.
Bytes drawnImage(const PixelPath& path, const std::string& text, Placement placement) {
  std::unique_ptr<char[]> own;
  char* block = nullptr;
  if (placement == Placement::exactBlock) {
    own = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(own.get(), text.c_str(), text.size() + 1);
    block = own.get();
  } else {
    static GuardedBlock guarded;
    block = guarded.place(text.c_str(), text.size() + 1);
  }
  StringTable lines = splitText(testAlloc, block, '\n');
  const std::size_t count = countEntries(lines);
  const char* textEnd = lines[count - 1] + std::strlen(lines[count - 1]);
  const std::vector<std::string> expectedLines = linesOf(text);
  std::size_t width = 0;
  for (const std::string& line : expectedLines)
    width = std::max(width, line.size());
  MonoBitmap image;
  EXPECT_EQ(bitmapCreate(&image, static_cast<std::int32_t>(width),
                         static_cast<std::int32_t>(expectedLines.size()), testAlloc),
            bitmapOk);
  path.drawRows(&image, lines, count, textEnd);
  Bytes pixels(image.pixels, image.pixels + image.byteCount);
  bitmapRelease(&image, testRelease);
  testRelease(lines);
  return pixels;
}

void expectSameImage(const std::string& text, const char* what) {
  const Bytes expected = referenceImage(text);
  for (const PixelPath& path : pixelPaths()) {
    for (const Placement placement : placements) {
      EXPECT_TRUE(sameBytes(drawnImage(path, text, placement), expected))
          << path.name
          << (placement == Placement::exactBlock ? " in an exact block: "
                                                 : " before an unreadable page: ")
          << what;
    }
  }
}

TEST(PixelPaths, TheConverterUsesTheLastRunnablePath) {
  ASSERT_FALSE(pixelPaths().empty());
  EXPECT_STREQ(pixelPaths().front().name, "portable");
  EXPECT_EQ(&pixelPath(), &pixelPaths().back());
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  EXPECT_STREQ(pixelPath().name, "neon");  // in every 64-bit ARM processor
#endif
}

TEST(PixelPaths, EveryByteValueAtEveryPlaceOfALine) {
  // Line i holds the byte at place i, among ink and background, in lines of 70 bytes (two
  // 32-byte chunks and a tail) and of 20 (an image drawn a row in one word), one text per byte
  // value and size.
  const std::string base = "#. x.. #  #@..%% ";
  for (int value = 1; value < 256; ++value) {
    if (value == '\n') continue;
    for (const std::size_t size : {std::size_t{70}, std::size_t{20}}) {
      std::string text;
      for (std::size_t place = 0; place < size; ++place) {
        std::string line;
        while (line.size() < size)
          line += base;
        line.resize(size);
        line[place] = static_cast<char>(value);
        text += line + '\n';
      }
      expectSameImage(
          text, ("byte " + std::to_string(value) + " in lines of " + std::to_string(size)).c_str());
    }
    if (testing::Test::HasFailure()) return;
  }
}

TEST(PixelPaths, LinesOfEveryLengthEndingInInkOrBackground) {
  // The longest line of each text: 1 to 40 pixels, around the images drawn a row in one word,
  // so that the rows of an image of 2 rows or of 80 meet the block's end at every place; and
  // 100, so that every length modulo 32 meets every other one's width.
  std::vector<std::size_t> longestLines(40);
  std::iota(longestLines.begin(), longestLines.end(), std::size_t{1});
  longestLines.push_back(100);
  for (const char last : {'#', '.', ' ', 'x'}) {
    for (const bool finalLineFeed : {true, false}) {
      // Lengths 0 to the longest up and down, each line ending in the given byte, the text's
      // last line at its very end.
      for (const std::size_t longest : longestLines) {
        std::string up;
        std::string down;
        for (std::size_t length = 0; length <= longest; ++length) {
          std::string line(length, length % 3 == 0 ? '.' : '#');
          if (length > 0) line.back() = last;
          up += line + '\n';
          down.insert(0, line + '\n');
        }
        if (!finalLineFeed) {
          up.pop_back();
          down.pop_back();
        }
        expectSameImage(up, ("lengths up to " + std::to_string(longest)).c_str());
        expectSameImage(down, ("lengths down from " + std::to_string(longest)).c_str());
      }
      // Each length alone: the line is the whole text, so no chunk may be read in place past it.
      for (std::size_t length = 1; length <= 70; ++length) {
        std::string line(length, ' ');
        line.back() = last;
        expectSameImage(finalLineFeed ? line + '\n' : line, "one line");
      }
      if (testing::Test::HasFailure()) return;
    }
  }
}

TEST(PixelPaths, RowsLongerThanOneRun) {
  std::string text;
  for (const std::size_t length :
       {rowRunPixels - 1, rowRunPixels, rowRunPixels + 1, 2 * rowRunPixels + 37, std::size_t{5}}) {
    std::string line;
    for (std::size_t i = 0; i < length; ++i)
      line += (i * 7 % 11 < 5) ? '.' : '#';
    text += line + '\n';
  }
  expectSameImage(text, "long rows");
}

}  // namespace
