// The conversions over memory, as the WebAssembly library calls them: a text's bytes to the
// image file a file of those bytes gives (the loader's rules included), and an image file's
// bytes to wbmptotext's drawing, each with its refusals and a failure at each allocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rasterquill/bitmap.h"
#include "rasterquill/conversion.h"
#include "rasterquill/wbmptotext.h"
#include "support/test_support.h"

namespace {

// The image file convertText makes of the bytes, or none with its status.
struct Converted {
  int status = conversionOk;
  Bytes file;
};

Converted convertBytes(const std::string& bytes, AllocFn alloc = testAlloc) {
  std::string text = bytes + '?';  // the one byte of room after the bytes
  Converted converted;
  MonoBitmap image;
  converted.status = convertText(text.data(), bytes.size(), &image, alloc, testRelease);
  if (converted.status != conversionOk) {
    EXPECT_EQ(image.pixels, nullptr) << "a refusal holds no image";
    return converted;
  }
  converted.file.resize(static_cast<std::size_t>(wbmpFileSize(&image)));
  EXPECT_EQ(wbmpStore(&image, converted.file.data(), converted.file.size()), bitmapOk);
  bitmapRelease(&image, testRelease);
  return converted;
}

TEST(MemoryConversion, TextGivesTheImageOfAFileOfItsBytes) {
  const std::string utf16Little("\xFF\xFE#\0.\0\r\0\n\0\xE9\0", 12);
  const std::string utf16Big("\xFE\xFF\0#\0.\0\n\0\x1A\0#", 12);
  const Converted cases[] = {
      {conversionOk, {0, 0, 3, 2, 0x40, 0x60}}, {conversionOk, {0, 0, 3, 2, 0x40, 0x60}},
      {conversionOk, {0, 0, 3, 1, 0x00}},       {conversionOk, {0, 0, 1, 1, 0x00}},
      {conversionOk, {0, 0, 2, 2, 0x00, 0x00}}, {conversionOk, {0, 0, 2, 1, 0x40}},
      {conversionOk, {0, 0, 2, 2, 0x40, 0x40}}, {conversionOk, {0, 0, 2, 1, 0x40}},
      {conversionOk, {0, 0, 9, 1, 0xFF, 0x80}}, {conversionCantRead, {}},
      {conversionCantCreateImage, {}},          {conversionCantCreateImage, {}},
      {conversionCantCreateImage, {}},
  };
  const std::string sources[] = {
      "#.#\n#\n",
      "#.#\r\n#\r\n",
      "a\rb\n",  // a lone CR is ink
      "#\x1A\n#\n",
      std::string("ab\ncd\0ef\n", 9),  // the first 0 byte ends the text
      "\xEF\xBB\xBF#.\r\n",
      utf16Little,
      utf16Big,  // a whole Ctrl-Z character ends it
      ".........\n",
      "",
      "\n",
      "\x1A#",
      "\xEF\xBB\xBF",
  };
  static_assert(std::size(cases) == std::size(sources));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::PrintToString(sources[i]));
    testAllocReset();
    const Converted converted = convertBytes(sources[i]);
    EXPECT_EQ(converted.status, cases[i].status);
    EXPECT_TRUE(sameBytes(converted.file, cases[i].file));
    EXPECT_EQ(testAllocState.live, 0u) << "a block was left allocated";
  }
}

TEST(MemoryConversion, EachFailedAllocationFailsCleanly) {
  // The line table, then the pixel block: the text is the caller's.
  const int statuses[] = {conversionCantRead, conversionCantCreateImage, conversionOk};
  for (std::size_t k = 1; k <= std::size(statuses); ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
    testAllocReset(k);
    const Converted converted = convertBytes("#.#\n#\n");
    EXPECT_EQ(converted.status, statuses[k - 1]);
    EXPECT_EQ(testAllocState.live, 0u);
  }
}

struct DrawingCase {
  Bytes file;
  DrawingCharacters characters;
  const char* lineEnd;
  int status;
  std::string text;
};

TEST(MemoryDrawing, DrawsEachRowAndRefusesWhatIsNoImage) {
  const DrawingCharacters plain;
  const DrawingCase cases[] = {
      // 10 x 2: the padding bits of each row's last byte are no pixels.
      {{0, 0, 10, 2, 0x5A, 0x7F, 0xFF, 0xC0}, plain, "\n", drawingMade, "#.#..#.##.\n..........\n"},
      {{0, 0, 10, 2, 0x5A, 0x7F, 0xFF, 0xC0},
       {'X', ' '},
       "\r\n",
       drawingMade,
       "X X  X XX \r\n          \r\n"},
      {{0, 0, 8, 1, 0x0F, 0xEE, 0xEE}, plain, "\n", drawingMade, "####....\n"},  // trailing bytes
      {{0, 0, 0x80, 0x80, 0x80, 0x80, 0x01, 0x01, 0x80}, plain, "\n", drawingMade, ".\n"},
      {{0, 0, 17, 1, 0xFF, 0x00, 0x7F}, {'~', '.'}, "\n", drawingMade, "........~~~~~~~~~\n"},
      {{1, 0, 1, 1, 0x00}, plain, "\n", wbmpHeaderOtherType, ""},
      {{0, 1, 1, 1, 0x00}, plain, "\n", wbmpHeaderExtended, ""},
      {{0, 0, 0x90, 0x80, 0x80, 0x80, 0x00, 0x01}, plain, "\n", wbmpHeaderBadNumber, ""},
      {{0, 0, 1, 0}, plain, "\n", wbmpHeaderZeroSize, ""},
      {{0, 0, 1}, plain, "\n", wbmpHeaderCutShort, ""},
      {{}, plain, "\n", wbmpHeaderCutShort, ""},
      {{0, 0, 9, 2, 0x00, 0x00, 0x00}, plain, "\n", drawingTruncated, ""},
      {{0, 0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x02}, plain, "\n", drawingTruncated, ""},
      {{0, 0, 1, 1, 0x00}, {'.', '.'}, "\n", drawingBadArgument, ""},
      {{0, 0, 1, 1, 0x00}, {'#', '#'}, "\n", drawingBadArgument, ""},
      {{0, 0, 1, 1, 0x00}, plain, "", drawingBadArgument, ""},
      {{0, 0, 1, 1, 0x00}, plain, nullptr, drawingBadArgument, ""},
  };
  for (const DrawingCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    testAllocReset();
    Drawing drawing;
    EXPECT_EQ(
        drawImageBytes(c.file.data(), c.file.size(), c.characters, c.lineEnd, testAlloc, &drawing),
        c.status);
    if (c.status != drawingMade) {
      EXPECT_EQ(drawing.text, nullptr);
      EXPECT_EQ(testAllocState.calls, 0u) << "a refusal allocates nothing";
      continue;
    }
    ASSERT_NE(drawing.text, nullptr);
    EXPECT_EQ(std::string(drawing.text, drawing.length + 1), c.text + std::string(1, '\0'));
    testRelease(drawing.text);
  }
  Drawing drawing;
  EXPECT_EQ(drawImageBytes(nullptr, 1, plain, "\n", testAlloc, &drawing), drawingBadArgument);
  const Bytes file = {0, 0, 1, 1, 0x00};
  EXPECT_EQ(drawImageBytes(file.data(), file.size(), plain, "\n", testAlloc, nullptr),
            drawingBadArgument);
  testAllocReset(1);
  EXPECT_EQ(drawImageBytes(file.data(), file.size(), plain, "\n", testAlloc, &drawing),
            drawingNoMemory);
  EXPECT_EQ(drawing.text, nullptr);
}

}  // namespace
