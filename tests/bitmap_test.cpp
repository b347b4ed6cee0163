// The bitmap and its WBMP file: creating one (arguments refused in order, sizes, the cleared
// block, no memory), single pixels and pixel runs against each other, the multi-byte integers,
// the writer's bytes and a failed write, the reader against hostile, truncated and padded
// files, and the forms over memory against the stream forms.
#include "rasterquill/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Steps three characters at a time, two hex digits and one separator, so "FF 80" gives 0xFF from
// index 0 and 0x80 from index 3. The groups must be parted by exactly one character, since a
// double space would shift the later pairs. An empty text skips the loop and gives no bytes.
Bytes hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Leak check shared by the bitmap tests. SetUp resets the counting allocator and TearDown expects
// no live block. A test may leave its block in image, but a bitmap it declares locally must be
// released before the test ends, or the live count fails.
class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override { testAllocReset(); }
  void TearDown() override {
    // Relies on bitmapRelease clearing the pointer and on a failed create leaving it null, so a
    // test that released image itself, or never filled it, gets no second release here.
    if (image.pixels != nullptr) bitmapRelease(&image, testRelease);
    EXPECT_EQ(testAllocState.live, 0u) << "a pixel block was left allocated";
  }
  MonoBitmap image;
};

TEST_F(BitmapTest, CreateRefusesBadArgumentsInOrderAndAllocatesNothing) {
  struct Case {
    bool record;
    std::int32_t width, height;
    int status;
  };
  // The size limit falls on the product, not on one side. 8 x INT32_MAX is 1 byte a row, INT32_MAX
  // bytes in all, and gets as far as the allocator. INT32_MAX x 8 is 268435456 bytes a row times
  // 8, which is 2147483648, one byte too many. 9 x (INT32_MAX / 2 + 1) reaches the same total as 2
  // x 1073741824. The 0 x 0 case shows that the width is judged before the height.
  const Case cases[] = {
      {false, 1, 1, bitmapNoRecord},
      {true, 0, 0, bitmapBadWidth},
      {true, -1, 5, bitmapBadWidth},
      {true, 5, 0, bitmapBadHeight},
      {true, 5, -1, bitmapBadHeight},
      {true, INT32_MAX, 8, bitmapTooLarge},
      {true, 8, INT32_MAX, bitmapNoMemory},  // exactly the limit: allowed
      {true, 9, INT32_MAX / 2 + 1, bitmapTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    testAllocReset(1);  // the first allocation fails, so a size that passes allocates nothing
    MonoBitmap record;
    EXPECT_EQ(bitmapCreate(c.record ? &record : nullptr, c.width, c.height, testAlloc), c.status);
    EXPECT_EQ(record.pixels, nullptr);
    // The two outcomes leave different records. When the allocator refuses, the computed sizes are
    // already stored. When the arguments are refused, the defaults of the new record are still
    // there.
    if (c.status == bitmapNoMemory) {
      EXPECT_EQ(testAllocState.lastRequest, static_cast<std::size_t>(INT32_MAX));
      EXPECT_EQ(record.byteCount, INT32_MAX);
    } else {
      EXPECT_EQ(testAllocState.calls, 0u) << "refused sizes must not reach the allocator";
      EXPECT_EQ(record.width, 0) << "a refused create leaves the record untouched";
    }
  }
}

TEST_F(BitmapTest, CreateComputesSizesAndClearsTheBlock) {
  struct Case {
    std::int32_t width, height, bytesPerRow;
  };
  // Rows are rounded up to whole bytes, so the widths sit on both sides of a byte boundary: 7 and
  // 8 need 1 byte, 9 needs 2, 17 needs 3, and 1000 divides evenly into 125.
  for (const Case c : {Case{1, 1, 1}, Case{7, 3, 1}, Case{8, 2, 1}, Case{9, 5, 2}, Case{17, 7, 3},
                       Case{1000, 1000, 125}}) {
    MonoBitmap record;
    ASSERT_EQ(bitmapCreate(&record, c.width, c.height, testAlloc), bitmapOk);
    EXPECT_EQ(record.width, c.width);
    EXPECT_EQ(record.height, c.height);
    EXPECT_EQ(record.bytesPerRow, c.bytesPerRow);
    EXPECT_EQ(record.byteCount, c.bytesPerRow * c.height);
    EXPECT_EQ(testAllocState.lastRequest, static_cast<std::size_t>(record.byteCount));
    for (std::int32_t i = 0; i < record.byteCount; ++i)
      ASSERT_EQ(record.pixels[i], 0);
    EXPECT_EQ(bitmapRelease(&record, testRelease), bitmapOk);
  }
}

// A create that fails for memory leaves a record with sizes but no block: 9 pixels need 2 bytes,
// times 4 rows is 8. Code holding such a record must go by the status or the pointer, not by the
// sizes, and the pixel call and the release both answer bitmapNoPixels for it.
TEST_F(BitmapTest, CreateWithoutMemoryKeepsSizesAndNoBlock) {
  testAllocReset(1);
  EXPECT_EQ(bitmapCreate(&image, 9, 4, testAlloc), bitmapNoMemory);
  EXPECT_EQ(image.bytesPerRow, 2);
  EXPECT_EQ(image.byteCount, 8);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(bitmapSetPixel(&image, 0, 0, 1), bitmapNoPixels);
  EXPECT_EQ(bitmapRelease(&image, testRelease), bitmapNoPixels);
}

TEST_F(BitmapTest, PixelsUseMostSignificantBitFirstAndLeaveThePaddingAlone) {
  ASSERT_EQ(bitmapCreate(&image, 9, 2, testAlloc), bitmapOk);
  for (std::int32_t x = 0; x < 9; ++x)
    ASSERT_EQ(bitmapSetPixel(&image, x, 0, 1), bitmapOk);
  ASSERT_EQ(bitmapSetPixel(&image, 1, 1, 7), bitmapOk);  // any non-zero value is white
  ASSERT_EQ(bitmapSetPixel(&image, 8, 1, 1), bitmapOk);
  // At width 9 a row takes two bytes. Row 0 is FF for x 0 to 7, then 80 for x 8. In row 1, x 1 is
  // 40 and x 8 is 80. The seven low bits of the second byte in a row are padding and stay 0.
  EXPECT_TRUE(sameBytes(Bytes(image.pixels, image.pixels + 4), hex("FF 80 40 80")));
  EXPECT_EQ(bitmapGetPixel(&image, 8, 0), 1);
  EXPECT_EQ(bitmapGetPixel(&image, 0, 1), 0);

  // Clearing must take out one bit and keep its neighbours: FF becomes 7F at x 0, and the lone 80
  // at x 8 becomes 00.
  ASSERT_EQ(bitmapSetPixel(&image, 0, 0, 0), bitmapOk);
  ASSERT_EQ(bitmapSetPixel(&image, 8, 1, 0), bitmapOk);
  EXPECT_TRUE(sameBytes(Bytes(image.pixels, image.pixels + 4), hex("7F 80 40 00")));
}

TEST_F(BitmapTest, PixelOperationsRefuseWhatIsNotThere) {
  ASSERT_EQ(bitmapCreate(&image, 9, 2, testAlloc), bitmapOk);
  image.pixels[1] = 0x7F;  // bits past the width, as a file read may leave them
  const Bytes before(image.pixels, image.pixels + image.byteCount);
  // The pair 9,0 lies inside the block, on a padding bit that the 0x7F above has set. A read
  // bounded by the block instead of by the width would answer 1 there, so the expected 0 shows
  // that the width is checked.
  for (const auto& [x, y] : {std::pair{9, 0}, std::pair{0, 2}, std::pair{-1, 0}, std::pair{0, -1},
                             std::pair{INT32_MAX, 0}, std::pair{INT32_MIN, INT32_MIN}}) {
    EXPECT_EQ(bitmapSetPixel(&image, x, y, 1), bitmapOutOfRange) << x << "," << y;
    EXPECT_EQ(bitmapGetPixel(&image, x, y), 0) << x << "," << y;
  }
  EXPECT_TRUE(sameBytes(Bytes(image.pixels, image.pixels + image.byteCount), before));
  EXPECT_EQ(bitmapSetPixel(nullptr, 0, 0, 1), bitmapNoRecord);
  EXPECT_EQ(bitmapGetPixel(nullptr, 0, 0), 0);

  EXPECT_EQ(bitmapRelease(nullptr, testRelease), bitmapNoRecord);
  EXPECT_EQ(bitmapRelease(&image, testRelease), bitmapOk);
  EXPECT_EQ(image.byteCount, 4) << "release keeps the sizes";
  // The second release finds no block, so the first one must have cleared the pointer. That keeps
  // a double release from reaching the allocator and lets TearDown skip this image.
  EXPECT_EQ(bitmapRelease(&image, testRelease), bitmapNoPixels);
  EXPECT_EQ(bitmapGetPixel(&image, 0, 0), 0);
}

TEST_F(BitmapTest, PixelRunsEqualSinglePixels) {
  // Against one bitmapSetPixel a pixel, for every run that starts a byte and every length that
  // fits, on widths that end inside and on a byte boundary, over rows that start out patterned
  // (padding included, as a file read may leave it), so that any pixel touched outside the run
  // shows.
  Bytes bits;
  // The multiplier is odd, so the 32 bytes all differ (A5, 9E, ...) and a run that copies from the
  // wrong source byte shows. The widest run, 207 pixels, reads 26 of them.
  for (int i = 0; i < 32; ++i)
    bits.push_back(static_cast<std::uint8_t>(0xA5 ^ (i * 0x3B)));
  // Widths whose runs copy every number of whole bytes from 0 to 25.
  for (const std::int32_t width : {1, 7, 8, 9, 17, 24, 40, 72, 129, 136, 207}) {
    // Runs may start on byte boundaries only, hence the step of 8. Other starts are refused, as
    // the next test checks.
    for (std::int32_t x = 0; x < width; x += 8) {
      for (std::int32_t count = 1; count <= width - x; ++count) {
        MonoBitmap run;
        MonoBitmap single;
        ASSERT_EQ(bitmapCreate(&run, width, 3, testAlloc), bitmapOk);
        ASSERT_EQ(bitmapCreate(&single, width, 3, testAlloc), bitmapOk);
        // Both bitmaps need the same starting pattern, because the whole blocks are compared. The
        // run goes into the middle one of three rows, so a write that strays before or after that
        // row changes a byte of row 0 or row 2.
        std::memset(run.pixels, 0x5A, static_cast<std::size_t>(run.byteCount));
        std::memset(single.pixels, 0x5A, static_cast<std::size_t>(single.byteCount));
        ASSERT_EQ(bitmapSetPixelRun(&run, x, 1, bits.data(), count), bitmapOk);
        for (std::int32_t i = 0; i < count; ++i) {
          // Takes bit i of the source, most significant first. For i = 11 that is byte 1, 0x9E,
          // shifted right by 7 - 3 = 4, which gives 9, whose low bit is 1.
          ASSERT_EQ(bitmapSetPixel(&single, x + i, 1,
                                   bits[static_cast<std::size_t>(i / 8)] >> (7 - i % 8) & 1),
                    bitmapOk);
        }
        EXPECT_TRUE(sameBytes(Bytes(run.pixels, run.pixels + run.byteCount),
                              Bytes(single.pixels, single.pixels + single.byteCount)))
            << "width " << width << ", x " << x << ", count " << count;
        bitmapRelease(&run, testRelease);
        bitmapRelease(&single, testRelease);
      }
    }
  }
}

TEST_F(BitmapTest, PixelRunsRefuseWhatIsNotInsideTheImage) {
  ASSERT_EQ(bitmapCreate(&image, 12, 2, testAlloc), bitmapOk);
  // As many bytes as the largest run the copy reads in fixed-size moves, so that the compiler,
  // which does not follow the refusals, sees no read past them.
  std::uint8_t bits[16];
  // All ones against a cleared block, so that a refused run that still wrote something would leave
  // a set bit for the check after the loop.
  std::memset(bits, 0xFF, sizeof bits);
  struct Case {
    std::int32_t x, y, count;
  };
  // A row of 12 pixels has room for 16 bits, so 13 from x 0 or 5 from x 8 would still fit in its
  // bytes, yet they are refused because the width is the limit. Starts 1 and 4 are not on a byte,
  // while 16 and -8 are but lie outside. With x 8 and count INT32_MAX, a check that added the two
  // in 32 bits would overflow.
  for (const Case& c :
       {Case{1, 0, 1}, Case{4, 0, 1}, Case{16, 0, 1}, Case{-8, 0, 1}, Case{0, 2, 1}, Case{0, -1, 1},
        Case{0, 0, 0}, Case{0, 0, -1}, Case{0, 0, 13}, Case{8, 0, 5}, Case{8, 0, INT32_MAX}}) {
    EXPECT_EQ(bitmapSetPixelRun(&image, c.x, c.y, bits, c.count), bitmapOutOfRange)
        << c.x << "," << c.y << " count " << c.count;
  }
  EXPECT_EQ(bitmapSetPixelRun(&image, 0, 0, nullptr, 1), bitmapNoBits);
  EXPECT_TRUE(sameBytes(Bytes(image.pixels, image.pixels + image.byteCount), Bytes(4, 0)));
  EXPECT_EQ(bitmapSetPixelRun(nullptr, 0, 0, bits, 1), bitmapNoRecord);
  MonoBitmap empty;
  EXPECT_EQ(bitmapSetPixelRun(&empty, 0, 0, bits, 1), bitmapNoPixels);
}

TEST(WbmpMultiByte, WritesSevenBitGroupsMostSignificantFirst) {
  struct Case {
    std::uint32_t value;
    const char* bytes;
  };
  // Each byte carries seven bits, and its top bit says that another byte follows. 200 is 1 * 128 +
  // 72, so 81 48; 1000 is 7 * 128 + 104, so 87 68. The pairs 127/128, 16383/16384 and
  // 2097151/2097152 are the last value of one length and the first of the next. UINT32_MAX needs
  // five bytes, the first holding just the top four bits.
  const Case cases[] = {
      {0, "00"},
      {1, "01"},
      {127, "7F"},
      {128, "81 00"},
      {200, "81 48"},
      {1000, "87 68"},
      {16383, "FF 7F"},
      {16384, "81 80 00"},
      {2097151, "FF FF 7F"},
      {2097152, "81 80 80 00"},
      {UINT32_MAX, "8F FF FF FF 7F"},
  };
  for (const Case& c : cases) {
    std::FILE* stream = streamOf({});
    EXPECT_EQ(wbmpWriteMultiByte(stream, c.value), bitmapOk);
    EXPECT_TRUE(sameBytes(streamBytes(stream), hex(c.bytes))) << c.value;
    std::fclose(stream);
  }
}

TEST(WbmpMultiByte, ReadsAnyLengthAndKeepsTheLow32Bits) {
  struct Case {
    const char* bytes;
    std::uint32_t value;
    const char* rest;  // what stays unread in the stream
  };
  // Leading 80 bytes add zero bits, so 80 80 01 is still 1. In 90 80 80 80 01 the first group
  // would land on bit 32 and is lost, leaving 1. An end of the stream ends the number too: 81
  // alone gives 1 and no bytes give 0, so a caller cannot tell a cut number from a whole one by
  // the value.
  const Case cases[] = {
      {"01 05", 1, "05"},
      {"81 00 05", 128, "05"},
      {"81 80 00", 16384, ""},
      {"80 80 01", 1, ""},
      {"90 80 80 80 01", 1, ""},
      {"8F FF FF FF 7F", UINT32_MAX, ""},
      {"81", 1, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    std::FILE* stream = streamOf(c.bytes[0] != '\0' ? hex(c.bytes) : Bytes{});
    EXPECT_EQ(wbmpReadMultiByte(stream), c.value) << c.bytes;
    Bytes rest;
    // Drains what is left, to show that the reader stopped right after the byte with a clear top
    // bit and did not take the one behind it.
    for (int b = std::fgetc(stream); b != EOF; b = std::fgetc(stream)) {
      rest.push_back(static_cast<unsigned char>(b));
    }
    EXPECT_TRUE(sameBytes(rest, c.rest[0] != '\0' ? hex(c.rest) : Bytes{})) << c.bytes;
    std::fclose(stream);
  }
}

// The expected file is built here from the layout, not by our writer, so that writer and reader
// cannot agree on a shared mistake.
Bytes expectedFile(const MonoBitmap& image, const char* header) {
  Bytes file = hex(header);
  // The block goes in as it stands, padding bits included, since the rows lie in the file as they
  // do in memory. The image must still hold its pixels.
  file.insert(file.end(), image.pixels, image.pixels + image.byteCount);
  return file;
}

TEST_F(BitmapTest, WriteGivesHeaderThenTheBlockAndReadGivesItBack) {
  struct Case {
    std::int32_t width, height;
    const char* header;
  };
  // Two zero bytes, then width and height as multi-byte integers: 17 is 11, 128 is 81 00, and 999
  // is 7 * 128 + 103, so 87 67. The 1000 x 1000 case is the largest that wbmpRead takes, as 1001
  // on either side is refused.
  const Case cases[] = {{1, 1, "00 00 01 01"},          {7, 3, "00 00 07 03"},
                        {9, 5, "00 00 09 05"},          {17, 7, "00 00 11 07"},
                        {128, 2, "00 00 81 00 02"},     {1000, 1000, "00 00 87 68 87 68"},
                        {200, 999, "00 00 81 48 87 67"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    MonoBitmap written;
    ASSERT_EQ(bitmapCreate(&written, c.width, c.height, testAlloc), bitmapOk);
    // An asymmetric pattern: every row and column differs from its mirror image.
    for (std::int32_t y = 0; y < c.height; ++y) {
      for (std::int32_t x = 0; x < c.width; ++x) {
        ASSERT_EQ(bitmapSetPixel(&written, x, y, (x * 7 + y * 3) % 5 < 2 || x == y), bitmapOk);
      }
    }
    std::FILE* stream = streamOf({});
    ASSERT_EQ(wbmpWrite(&written, stream), bitmapOk);
    const Bytes file = streamBytes(stream);
    EXPECT_EQ(file, expectedFile(written, c.header));

    // The stream has just been written. C requires a repositioning between writing and reading on
    // the same stream, and the reader has to start at the header.
    std::rewind(stream);
    MonoBitmap read;
    ASSERT_EQ(wbmpRead(&read, stream, testAlloc), bitmapOk);
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
    ASSERT_EQ(read.byteCount, written.byteCount);
    EXPECT_TRUE(sameBytes(Bytes(read.pixels, read.pixels + read.byteCount),
                          Bytes(written.pixels, written.pixels + written.byteCount)));
    std::fclose(stream);
    bitmapRelease(&written, testRelease);
    bitmapRelease(&read, testRelease);
  }
}

TEST_F(BitmapTest, WriteRefusesWhatIsMissingAndReportsAFailedWrite) {
  std::FILE* stream = streamOf({});
  EXPECT_EQ(wbmpWrite(nullptr, stream), bitmapNoRecord);
  EXPECT_EQ(wbmpWrite(&image, stream), bitmapNoPixels);
  ASSERT_EQ(bitmapCreate(&image, 1, 1, testAlloc), bitmapOk);
  EXPECT_EQ(wbmpWrite(&image, nullptr), wbmpNoStream);
  EXPECT_TRUE(streamBytes(stream).empty()) << "a refused write writes nothing";
  std::fclose(stream);

  // In memory: the block must be there and of exactly the file's size; a refusal stores nothing.
  Bytes block(8, 0xAA);
  // A 1 x 1 image makes 5 bytes, four of header and one of pixels. The 8-byte block therefore has
  // room even for size + 1, and that refusal comes from the size given, not from a lack of space.
  const std::uint64_t size = wbmpFileSize(&image);
  EXPECT_EQ(wbmpStore(nullptr, block.data(), size), bitmapNoRecord);
  MonoBitmap empty;
  EXPECT_EQ(wbmpStore(&empty, block.data(), size), bitmapNoPixels);
  EXPECT_EQ(wbmpStore(&image, nullptr, size), wbmpNoBlock);
  EXPECT_EQ(wbmpStore(&image, block.data(), size - 1), wbmpNoBlock);
  EXPECT_EQ(wbmpStore(&image, block.data(), size + 1), wbmpNoBlock);
  EXPECT_EQ(block, Bytes(8, 0xAA));

  std::FILE* full = std::fopen("/dev/full", "wb");
  // The skip leaves the test at this point, so the device check has to stay last, after the
  // refusals that need no such device.
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  std::setvbuf(full, nullptr, _IONBF, 0);  // unbuffered, so the first byte already fails
  EXPECT_EQ(wbmpWrite(&image, full), wbmpWriteFailed);
  std::fclose(full);
}

TEST_F(BitmapTest, ReadAnswersEachHostileHeaderWithItsStatus) {
  struct Case {
    Bytes file;
    int status;
  };
  Bytes longNumber = hex("00 00");
  // A number of 100000 continuation bytes that never ends. The groups are all zero, so the width
  // comes out as 0 and the file is refused like another zero width.
  longNumber.insert(longNumber.end(), 100000, 0x80);
  // The bytes are judged in file order: type, fixed header, then the two dimensions together. An
  // empty file fails at the type, because its end is not the expected 0. Width and height have one
  // status between them, whether zero, negative, above 1000 or cut short.
  const std::vector<Case> cases = {
      {{}, wbmpBadType},
      {hex("00"), wbmpBadFixedHeader},
      {hex("00 00"), wbmpBadDimensions},
      {hex("00 00 01"), wbmpBadDimensions},
      {hex("00 00 81"), wbmpBadDimensions},  // ends inside the width: width 1, height 0
      {hex("01 00 01 01 00"), wbmpBadType},
      {hex("00 80 00 01 01 00"), wbmpBadFixedHeader},
      {hex("00 00 00 01 00"), wbmpBadDimensions},
      {hex("00 00 01 00"), wbmpBadDimensions},
      {hex("00 00 87 69 01"), wbmpBadDimensions},           // width 1001
      {hex("00 00 01 87 69"), wbmpBadDimensions},           // height 1001
      {hex("00 00 90 80 80 80 00 01"), wbmpBadDimensions},  // 2^32 keeps its low bits: 0
      {hex("00 00 8F FF FF FF 7F 01"), wbmpBadDimensions},  // -1 as a signed 32-bit value
      {longNumber, wbmpBadDimensions},
  };
  for (const Case& c : cases) {
    std::FILE* stream = streamOf(c.file);
    MonoBitmap record;
    EXPECT_EQ(wbmpRead(&record, stream, testAlloc), c.status) << c.file.size() << " bytes";
    EXPECT_EQ(record.width, 0) << "the record stays untouched";
    // The refusals come before bitmapCreate is reached, so a header that claims a huge image costs
    // no memory.
    EXPECT_EQ(testAllocState.calls, 0u);
    std::fclose(stream);
  }
}

// The header says 16 x 16, 2 bytes a row and 32 in all, but 10 follow. The status is an error and
// the record still owns a block, so a caller must release it after wbmpTruncated as well.
TEST_F(BitmapTest, ReadOfATruncatedFileKeepsWhatArrived) {
  Bytes file = hex("00 00 10 10");
  for (unsigned char b = 1; b <= 10; ++b)
    file.push_back(b);
  std::FILE* stream = streamOf(file);
  EXPECT_EQ(wbmpRead(&image, stream, testAlloc), wbmpTruncated);
  std::fclose(stream);
  ASSERT_NE(image.pixels, nullptr);
  ASSERT_EQ(image.byteCount, 32);
  Bytes expected(file.begin() + 4, file.end());
  // The 22 bytes that did not arrive are expected as 0, because the block was cleared when it was
  // created and the read stopped short of them.
  expected.resize(32, 0);
  EXPECT_TRUE(sameBytes(Bytes(image.pixels, image.pixels + 32), expected));

  // The extreme case, a whole header with no pixel byte behind it, still allocates: the release
  // below answers bitmapOk.
  stream = streamOf(hex("00 00 01 01"));
  MonoBitmap empty;
  EXPECT_EQ(wbmpRead(&empty, stream, testAlloc), wbmpTruncated);
  EXPECT_EQ(bitmapRelease(&empty, testRelease), bitmapOk);
  std::fclose(stream);
}

TEST_F(BitmapTest, ReadKeepsPaddingBitsAndIgnoresTrailingBytes) {
  struct Case {
    const char* file;
    const char* written;
  };
  // Pixel bytes pass through unchanged, so the seven padding bits of FF survive at width 1, while
  // bytes beyond the computed block are dropped. The header is not kept but written anew: width 80
  // 80 01 comes back as the single byte 01.
  for (const Case c :
       {Case{"00 00 01 01 FF", "00 00 01 01 FF"}, Case{"00 00 01 01 80 00 00", "00 00 01 01 80"},
        Case{"00 00 80 80 01 01 40", "00 00 01 01 40"}}) {
    std::FILE* in = streamOf(hex(c.file));
    MonoBitmap read;
    ASSERT_EQ(wbmpRead(&read, in, testAlloc), bitmapOk) << c.file;
    std::fclose(in);
    std::FILE* out = streamOf({});
    ASSERT_EQ(wbmpWrite(&read, out), bitmapOk);
    EXPECT_TRUE(sameBytes(streamBytes(out), hex(c.written))) << c.file;
    std::fclose(out);
    bitmapRelease(&read, testRelease);
  }
}

TEST_F(BitmapTest, ReadKeepsCarriageReturnAndLineFeedBytesOfTheHeader) {
  // 0D and 0A are the width 13 and the height 10 here, and 2 bytes a row times 10 rows makes the
  // 20 pixel bytes. A stream layer that translated line ends, or a parser that skipped white
  // space, would lose some of them.
  Bytes file = hex("00 00 0D 0A");
  for (int i = 0; i < 20; ++i)
    file.push_back(static_cast<unsigned char>(i == 0 ? 0x0D : 0x0A));
  std::FILE* stream = streamOf(file);
  ASSERT_EQ(wbmpRead(&image, stream, testAlloc), bitmapOk);
  std::fclose(stream);
  EXPECT_EQ(image.width, 13);
  EXPECT_EQ(image.height, 10);
  EXPECT_TRUE(sameBytes(Bytes(image.pixels, image.pixels + image.byteCount),
                        Bytes(file.begin() + 4, file.end())));
}

TEST_F(BitmapTest, ReadWithoutRecordOrMemoryFailsAfterTheHeader) {
  std::FILE* stream = streamOf(hex("00 00 02 02 00 00"));
  // A null record is noticed when the bitmap is created, after a good header, so it shares
  // wbmpCreateFailed with a lack of memory.
  EXPECT_EQ(wbmpRead(nullptr, stream, testAlloc), wbmpCreateFailed);
  std::fclose(stream);

  testAllocReset(1);
  stream = streamOf(hex("00 00 02 02 00 00"));
  EXPECT_EQ(wbmpRead(&image, stream, testAlloc), wbmpCreateFailed);
  std::fclose(stream);
  EXPECT_EQ(image.pixels, nullptr);
  // The sizes from the header, 1 byte a row times 2, stay in the record after the failed
  // allocation, as they do after a direct bitmapCreate.
  EXPECT_EQ(image.byteCount, 2);

  // Wider than the reader takes, although the writer writes it.
  MonoBitmap wide;
  // Gets its memory although the allocator was set to fail above: that failure was for the first
  // allocation, which the read has used up.
  ASSERT_EQ(bitmapCreate(&wide, 1001, 1, testAlloc), bitmapOk);
  stream = streamOf({});
  ASSERT_EQ(wbmpWrite(&wide, stream), bitmapOk);
  std::rewind(stream);
  MonoBitmap back;
  EXPECT_EQ(wbmpRead(&back, stream, testAlloc), wbmpBadDimensions);
  std::fclose(stream);
  bitmapRelease(&wide, testRelease);
}

// The streaming reader: each refusal of the header, in the order the bytes are met, and the
// sizes and data offset of every header it takes.
TEST(WbmpStreamingReader, HeaderAnswersEachStatusAndGivesSizesAndOffset) {
  // The sizes default to 0, so a refused header needs just its bytes and its status in the table.
  struct Case {
    const char* file;
    int status;
    std::uint32_t width = 0, height = 0, bytesPerRow = 0;
    std::uint64_t byteCount = 0, dataOffset = 0;
  };
  // A number may take five bytes and must fit in 32 bits, otherwise it is wbmpHeaderBadNumber.
  // Zero sizes are judged after both numbers are read. For 128 x 16384 a row is 16 bytes, the
  // block 16 * 16384 = 262144, and the data starts at 2 + 2 + 3 = 7. At width UINT32_MAX, adding 7
  // in 32 bits would wrap, whereas the row expected is 536870912 bytes, and the block needs the
  // 64-bit count.
  const Case cases[] = {
      {"", wbmpHeaderCutShort},
      {"01 00 01 01", wbmpHeaderOtherType},
      {"00", wbmpHeaderCutShort},
      {"00 01 01 01", wbmpHeaderExtended},
      {"00 80 01 01", wbmpHeaderExtended},
      {"00 00", wbmpHeaderCutShort},
      {"00 00 81", wbmpHeaderCutShort},
      {"00 00 01", wbmpHeaderCutShort},
      {"00 00 01 81", wbmpHeaderCutShort},
      {"00 00 80 80 80 80 80 01 01", wbmpHeaderBadNumber},  // six bytes
      {"00 00 01 80 80 80 80 80 01", wbmpHeaderBadNumber},
      {"00 00 90 80 80 80 00 01", wbmpHeaderBadNumber},  // 2^32
      {"00 00 00 90 80 80 80 00", wbmpHeaderBadNumber},  // read before the zero width counts
      {"00 00 00 01", wbmpHeaderZeroSize},
      {"00 00 01 00", wbmpHeaderZeroSize},
      {"00 00 01 01", wbmpHeaderOk, 1, 1, 1, 1, 4},
      {"00 00 09 05", wbmpHeaderOk, 9, 5, 2, 10, 4},
      {"00 00 80 80 80 80 01 02", wbmpHeaderOk, 1, 2, 1, 2, 8},  // five bytes, four redundant
      {"00 00 81 00 81 80 00", wbmpHeaderOk, 128, 16384, 16, 262144, 7},
      {"00 00 8F FF FF FF 7F 8F FF FF FF 7F", wbmpHeaderOk, UINT32_MAX, UINT32_MAX, 536870912,
       std::uint64_t{536870912} * UINT32_MAX, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = hex(c.file);
    std::FILE* stream = streamOf(file);
    WbmpHeader streamed;
    EXPECT_EQ(wbmpReadHeader(&streamed, stream), c.status);
    std::fclose(stream);
    // The same bytes in memory answer the same.
    WbmpHeader parsed;
    EXPECT_EQ(wbmpParseHeader(&parsed, file.data(), file.size()), c.status);
    // Both records were new for this case, so a width of 0 after a refusal means that nothing was
    // stored, and the two readers are held to the same values.
    for (const WbmpHeader& header : {streamed, parsed}) {
      if (c.status != wbmpHeaderOk) {
        EXPECT_EQ(header.width, 0u) << "a refused header leaves the record untouched";
        continue;
      }
      EXPECT_EQ(header.width, c.width);
      EXPECT_EQ(header.height, c.height);
      EXPECT_EQ(header.bytesPerRow, c.bytesPerRow);
      EXPECT_EQ(header.byteCount, c.byteCount);
      EXPECT_EQ(header.dataOffset, c.dataOffset);
    }
  }
}

TEST(WbmpStreamingReader, ArgumentsAndReadErrorsHaveTheirStatuses) {
  WbmpHeader header;
  std::FILE* stream = streamOf(hex("00 00 03 02 40"));
  EXPECT_EQ(wbmpReadHeader(nullptr, stream), wbmpHeaderNoArgument);
  EXPECT_EQ(wbmpReadHeader(&header, nullptr), wbmpHeaderNoArgument);
  const Bytes file = hex("00 00 03 02 40");
  EXPECT_EQ(wbmpParseHeader(nullptr, file.data(), file.size()), wbmpHeaderNoArgument);
  EXPECT_EQ(wbmpParseHeader(&header, nullptr, 1), wbmpHeaderNoArgument);
  // Null with size 0 counts as an empty file rather than a missing argument. An empty vector may
  // give a null data pointer, and the table above parses one.
  EXPECT_EQ(wbmpParseHeader(&header, nullptr, 0), wbmpHeaderCutShort);
  ASSERT_EQ(wbmpReadHeader(&header, stream), wbmpHeaderOk);
  std::uint8_t row[1] = {0};
  EXPECT_EQ(wbmpReadRow(nullptr, stream, row), wbmpRowNoArgument);
  EXPECT_EQ(wbmpReadRow(&header, nullptr, row), wbmpRowNoArgument);
  EXPECT_EQ(wbmpReadRow(&header, stream, nullptr), wbmpRowNoArgument);
  EXPECT_EQ(wbmpReadRow(&header, stream, row), wbmpRowOk);
  // The header and the first row are still there after the refused calls, so those calls took no
  // byte from the stream.
  EXPECT_EQ(row[0], 0x40);
  // The image is 3 x 2 with one byte a row, but the file holds one row, so the second read meets
  // the end.
  EXPECT_EQ(wbmpReadRow(&header, stream, row), wbmpRowTruncated);
  std::fclose(stream);

#ifndef _WIN32
  // A stream open for writing only: every read is an error, not an end of file. (The Windows C
  // library answers such a read with an end of file.)
  TempDir dir;
  std::FILE* unreadable = std::fopen((dir / "out").string().c_str(), "wb");
  ASSERT_NE(unreadable, nullptr);
  EXPECT_EQ(wbmpReadHeader(&header, unreadable), wbmpHeaderReadFailed);
  // Needs the sizes read from the good stream earlier: the header read that has just failed must
  // have left them in place for a row to be asked for here.
  EXPECT_EQ(wbmpReadRow(&header, unreadable, row), wbmpRowReadFailed);
  std::fclose(unreadable);
#endif
}

// Awkward sizes both ways: what wbmpWrite wrote the streaming reader gives back row by row, and
// rows read one at a time and set into a new bitmap write the very same file again.
TEST_F(BitmapTest, StreamingRoundTripOfAwkwardSizes) {
  struct Size {
    std::int32_t width, height;
  };
  // 16384 needs a three-byte width and 70000 a three-byte height. Both are beyond the 1000 that
  // wbmpRead allows, so these files are read through the streaming calls.
  std::vector<Size> sizes = {{1, 1}, {7, 3}, {8, 1}, {9, 5}, {17, 7}, {16384, 3}, {3, 70000}};
  // Around 128 the width in the header grows from one byte to two, which moves the start of the
  // pixel data from 4 to 5.
  for (std::int32_t width = 127; width <= 129; ++width)
    sizes.push_back({width, 4});
  for (const Size& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    MonoBitmap written;
    ASSERT_EQ(bitmapCreate(&written, size.width, size.height, testAlloc), bitmapOk);
    for (std::int32_t y = 0; y < size.height; ++y) {
      for (std::int32_t x = 0; x < size.width; ++x) {
        bitmapSetPixel(&written, x, y, (x * 7 + y * 3) % 5 < 2 || x == y);
      }
    }
    std::FILE* stream = streamOf({});
    ASSERT_EQ(wbmpWrite(&written, stream), bitmapOk);
    const Bytes file = streamBytes(stream);
    std::rewind(stream);
    // The file stored in memory is the file written.
    Bytes stored(static_cast<std::size_t>(wbmpFileSize(&written)));
    // The size passed must equal wbmpFileSize exactly, as one byte more or less is refused.
    ASSERT_EQ(wbmpStore(&written, stored.data(), stored.size()), bitmapOk);
    EXPECT_TRUE(sameBytes(stored, file));

    WbmpHeader header;
    ASSERT_EQ(wbmpReadHeader(&header, stream), wbmpHeaderOk);
    EXPECT_EQ(header.width, static_cast<std::uint32_t>(size.width));
    EXPECT_EQ(header.height, static_cast<std::uint32_t>(size.height));
    ASSERT_EQ(header.byteCount, static_cast<std::uint64_t>(written.byteCount));
    EXPECT_EQ(header.dataOffset + header.byteCount, file.size());
    EXPECT_EQ(wbmpFileSize(&written), file.size());
    MonoBitmap read;
    ASSERT_EQ(bitmapCreate(&read, size.width, size.height, testAlloc), bitmapOk);
    std::vector<std::uint8_t> row(header.bytesPerRow);
    for (std::int32_t y = 0; y < size.height; ++y) {
      // No row number is passed: the stream position decides which row comes next, so the rows
      // must be read in order, straight after the header. The buffer must hold header.bytesPerRow
      // bytes.
      ASSERT_EQ(wbmpReadRow(&header, stream, row.data()), wbmpRowOk) << "row " << y;
      // Sets the width's pixels and leaves the padding of the new bitmap at 0. The blocks and
      // files compared below match in full because the padding of the written bitmap is 0 too.
      ASSERT_EQ(bitmapSetPixelRun(&read, 0, y, row.data(), size.width), bitmapOk);
      // The row in memory is the row read, and a file cut short of its end has no such row.
      const auto rowY = static_cast<std::uint32_t>(y);
      const std::uint8_t* inMemory = wbmpRowAt(&header, file.data(), file.size(), rowY);
      ASSERT_NE(inMemory, nullptr) << "row " << y;
      ASSERT_TRUE(std::equal(row.begin(), row.end(), inMemory)) << "row " << y;
      // The end of this row within the file. For 9 x 5, row 0 is bytes 4 and 5, so it ends at 6,
      // and with a size of 5 wbmpRowAt must answer null rather than point at half a row.
      const std::size_t rowEnd = static_cast<std::size_t>(inMemory - file.data()) + row.size();
      ASSERT_EQ(wbmpRowAt(&header, file.data(), rowEnd - 1, rowY), nullptr) << "row " << y;
    }
    EXPECT_EQ(wbmpReadRow(&header, stream, row.data()), wbmpRowTruncated) << "nothing follows";
    // Rows count from 0, so the height itself is the first index out of range.
    EXPECT_EQ(wbmpRowAt(&header, file.data(), file.size(), header.height), nullptr);
    EXPECT_EQ(wbmpRowAt(nullptr, file.data(), file.size(), 0), nullptr);
    EXPECT_EQ(wbmpRowAt(&header, nullptr, file.size(), 0), nullptr);
    std::fclose(stream);
    EXPECT_TRUE(sameBytes(Bytes(read.pixels, read.pixels + read.byteCount),
                          Bytes(written.pixels, written.pixels + written.byteCount)));

    std::FILE* again = streamOf({});
    ASSERT_EQ(wbmpWrite(&read, again), bitmapOk);
    EXPECT_TRUE(sameBytes(streamBytes(again), file));
    std::fclose(again);
    bitmapRelease(&written, testRelease);
    bitmapRelease(&read, testRelease);
  }
}

}  // namespace
