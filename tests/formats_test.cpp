// The formats: each writer's bytes for small fixtures (the 5 x 3 example, widths 1, 7, 8, 9, 17,
// two pages, three ESC/POS bands), the readers on our files and on files of other writers, the
// refusals of malformed and hostile files, the limits refused before any allocation, failed
// allocations, the table and its lookups, the names and the reasons; then the real consumers
// reading our files pixel for pixel: netpbm, ImageMagick, Pillow, Qt, libX11, pngcheck, gcc and
// g++ compiling the C and XBM outputs into the display libraries' drawers.
#include "rasterquill/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

#ifdef RASTERQUILL_FORMATS_ZLIB
#include <zlib.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using Drawing = std::vector<std::string>;  // '#' ink (black), anything else white

// Each byte takes two hexadecimal digits and one separator, hence the step of 3: "50 34 0A" is
// read at places 0, 3 and 6. The separator is not looked at, so a literal split over several
// source lines must keep the space that ends each part, or the digits after the join are read
// shifted. An empty text gives no bytes.
Bytes hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 3)
    bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A MonoBitmap of a drawing, released at the end.
struct Image {
  MonoBitmap bitmap;
  // The width is taken from the first row, so a drawing needs at least one row (at(0) throws on
  // none) and each later row must be at least as long, because its characters are indexed without
  // a check.
  explicit Image(const Drawing& drawing) {
    const auto width = static_cast<std::int32_t>(drawing.at(0).size());
    const auto height = static_cast<std::int32_t>(drawing.size());
    // A constructor cannot use ASSERT, which returns from its function, so a failed creation is
    // recorded and the code goes on. The pixels come from std::malloc rather than testAlloc, so
    // building an image does not move the counters that tests compare or the allocation they
    // choose to fail.
    EXPECT_EQ(bitmapCreate(&bitmap, width, height, std::malloc), bitmapOk);
    // A pixel of 1 is white and 0 is ink, so the comparison with '#' is passed on as the pixel's
    // value. The writers that print 1 for ink have to invert these bits.
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < width; ++x)
        bitmapSetPixel(&bitmap, x, y,
                       drawing[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != '#');
  }
  // The destructor frees the pixels, so a copied Image would release the same block twice.
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { bitmapRelease(&bitmap, std::free); }
};

// The drawing a bitmap holds, and whether its padding bits are all 0.
Drawing drawingOf(const MonoBitmap& bitmap) {
  Drawing drawing;
  for (std::int32_t y = 0; y < bitmap.height; ++y) {
    std::string row;
    // White comes back as '.', whatever character stood for it in the source drawing. A drawing to
    // be compared with this result must therefore use '.' for its white pixels.
    for (std::int32_t x = 0; x < bitmap.width; ++x)
      row += bitmapGetPixel(&bitmap, x, y) != 0 ? '.' : '#';
    drawing.push_back(row);
  }
  return drawing;
}
bool paddingClear(const MonoBitmap& bitmap) {
  // The count of pixels in a row's last byte, leftmost in the high bits. For width 5 it is 5, and
  // the mask 0xFF >> 5 = 0x07 picks the three padding bits. For a multiple of 8 it is 0: there is
  // no padding, and the mask 0xFF would test real pixels, so the function answers before the loop.
  const int used = bitmap.width % 8;
  if (used == 0) return true;
  for (std::int32_t y = 0; y < bitmap.height; ++y) {
    const std::uint8_t last = bitmap.pixels[(y + 1) * bitmap.bytesPerRow - 1];
    if ((last & (0xFF >> used)) != 0) return false;
  }
  return true;
}

// A pseudo-random drawing, the same on every run.
Drawing patterned(int width, int height, unsigned seed) {
  Drawing drawing;
  // A linear congruential generator whose unsigned arithmetic wraps modulo 2^32 by definition, so
  // each platform draws the same picture. The low bits of such a generator repeat after short
  // periods, which is why the pixel is taken from bit 16 upward. Seed 1 gives 1103527590 first,
  // then 16838 after the shift, and 16838 % 3 = 2 makes the first pixel white. About a third of
  // the pixels are ink.
  std::uint32_t state = seed;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      row += (state >> 16) % 3 == 0 ? '#' : '.';
    }
    drawing.push_back(row);
  }
  return drawing;
}

// Runs a writer and copies its block into a Bytes, freeing the block. With no status pointer a
// refusal counts as a test failure; with one, the caller judges the status itself and gets empty
// bytes on a refusal. The writer is given std::malloc and std::free, so a call here leaves the
// testAlloc counters as they were.
Bytes written(const Format& format, const MonoBitmap& bitmap,
              const FormatOptions* options = nullptr, int* status = nullptr) {
  FormatOutput output;
  const int answer = format.write(&bitmap, options, std::malloc, std::free, &output);
  if (status != nullptr) *status = answer;
  EXPECT_TRUE(status != nullptr || answer == formatOk) << formatReason(answer);
  if (answer != formatOk) return {};
  Bytes bytes(output.bytes, output.bytes + output.size);
  std::free(output.bytes);
  return bytes;
}

// Looks up a format whose name must be in formatTable. The reference is to the table's own entry,
// so it stays good for the whole test.
const Format& row(const char* name) {
  const Format* format = formatByName(name);
  EXPECT_NE(format, nullptr) << name;
  return *format;
}

// A little-endian field of 2 or 4 bytes.
void putLittle(Bytes* bytes, std::uint32_t value, int size) {
  // The lowest byte goes first: 62 in 4 bytes becomes 3E 00 00 00. Bits above the asked size are
  // dropped, as the cast keeps 8 bits of each shifted value.
  for (int i = 0; i < size; ++i)
    bytes->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A BMP as the writer must make it: the frame laid out field by field from the format's
// definition, around the given rows (bottom-up, padded).
Bytes bmpFile(std::uint32_t width, std::uint32_t height, const Bytes& rows) {
  // The frame takes 62 bytes: a file header of 14, an info header of 40 and two palette entries of
  // 4. The 5 x 3 example has three rows of 4 bytes, so its file size is 62 + 12 = 74, the 4A at
  // the start of the literal bytes expected below. The rows must already be padded to a multiple
  // of 4 bytes.
  Bytes file = {'B', 'M'};
  putLittle(&file, static_cast<std::uint32_t>(62 + rows.size()), 4);
  putLittle(&file, 0, 4);
  // The offset of the rows from the start of the file; it must equal the sum of the headers and
  // the palette.
  putLittle(&file, 62, 4);
  putLittle(&file, 40, 4);
  putLittle(&file, width, 4);
  putLittle(&file, height, 4);
  // One plane, then one bit a pixel, both 2-byte fields. The 0 after them means no compression.
  putLittle(&file, 1, 2);
  putLittle(&file, 1, 2);
  putLittle(&file, 0, 4);
  putLittle(&file, static_cast<std::uint32_t>(rows.size()), 4);
  // Horizontal and vertical resolution in pixels a metre, which is about 72 dots an inch.
  putLittle(&file, 2835, 4);
  putLittle(&file, 2835, 4);
  putLittle(&file, 2, 4);
  putLittle(&file, 2, 4);
  // Entry 0 is black and entry 1 is white, each as blue, green, red and a zero byte. With this
  // order a set bit means white, as in the bitmap itself, so rows go into the file without
  // inversion.
  const Bytes palette = hex("00 00 00 00 FF FF FF 00");
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), rows.begin(), rows.end());
  return file;
}

// The C header the writer must make for the default name, around its lines of values.
std::string cHeader(bool vertical, int width, int height, const std::string& lines) {
  // The comment text differs between the two layouts because the bytes do: horizontal rows have
  // the leftmost pixel in the most significant bit, vertical pages have the top row in the least
  // significant bit. Both start right after "// image:", hence the leading space.
  const std::string layout =
      vertical
          ? " pages of 8 rows top to bottom, each image_width bytes, one a column left to right\n"
            "// with the page's top row in the least significant bit, 1 = ink: SSD1306 and "
            "SH1106 pages,\n// u8g2 tiles.\n"
          : " rows top to bottom of (image_width + 7) / 8 bytes, the leftmost pixel in the\n"
            "// most significant bit, 1 = ink: Adafruit GFX drawBitmap.\n";
  std::string text = "// image:" + layout +
                     "#ifndef image_H\n#define image_H\n\n"
                     "#ifndef RASTERQUILL_PROGMEM\n#if defined(__AVR__)\n"
                     "#include <avr/pgmspace.h>\n#define RASTERQUILL_PROGMEM PROGMEM\n#else\n"
                     "#define RASTERQUILL_PROGMEM\n#endif\n#endif\n\n"
                     "#define image_width " +
                     std::to_string(width) + "\n#define image_height " + std::to_string(height) +
                     "\n";
  // Pages are whole groups of 8 rows, rounded up: 3 rows need (3 + 7) / 8 = 1 page and 9 rows need
  // 2. The horizontal layout has no such define.
  if (vertical) text += "#define image_pages " + std::to_string((height + 7) / 8) + "\n";
  return text + "\nstatic const unsigned char image_bits[] RASTERQUILL_PROGMEM = {\n" + lines +
         "};\n\n#endif\n";
}

// The values are put in as given, so the caller supplies the three spaces that start a line. No
// line break is added after them: the closing brace follows the last value on its line. The
// malformed cases further down use the same frame with other values.
std::string xbmFile(const std::string& name, int width, int height, const std::string& values) {
  return "#define " + name + "_width " + std::to_string(width) + "\n#define " + name + "_height " +
         std::to_string(height) + "\nstatic unsigned char " + name + "_bits[] = {\n" + values +
         "};\n";
}

// A named drawing. Tests look fixtures up by name, so a name must be unique among them.
struct Fixture {
  const char* name;
  Drawing drawing;
};
// Some tests take entries by index, 0 for the 5 x 3 example and 5 for width 17, so a new drawing
// belongs at the end. The widths surround the byte boundaries: 7, 8 and 9 pixels leave one padding
// bit, none, and seven bits in a second byte.
const Fixture fixtures[] = {
    {"5 x 3", {"###.#", "#....", "##.##"}},
    {"width 1", {"#", "."}},
    {"width 7", {"#.#.#.#", ".##...#"}},
    {"width 8", {"########", "#......."}},
    {"width 9", {"#.......#", ".#######."}},
    {"width 17", {"#...............#", "##.#.#.#.#.#.#.##"}},
    {"two pages", {"#..", ".#.", "..#", "#..", ".#.", "..#", "#..", ".#.", "###"}},
};

class FormatsTest : public ::testing::Test {
 protected:
  // Starts each test with fresh counters, so that counts of calls and live blocks are the test's
  // own.
  void SetUp() override { testAllocReset(); }
  // Checks the blocks handed out by testAlloc and not yet given to testRelease. Blocks from
  // std::malloc, as in Image and written(), are outside this count, so a test that wants a leak
  // noticed has to pass testAlloc.
  void TearDown() override { EXPECT_EQ(testAllocState.live, 0u) << "a block was left allocated"; }
};

// Expected bytes are written out or built by the helpers above, never taken from a writer. The
// first row of the 5 x 3 example, ###.#, shows the conventions: ink as 1 from the high bit gives
// 11101000 = E8 in PBM and ESC/POS, white as 1 gives 00010000 = 10 in WBMP, and ink from the low
// bit gives 10111 = 0x17 in XBM.
TEST_F(FormatsTest, WritesEachFixtureByteForByte) {
  struct Case {
    const char* fixture;
    const char* format;
    // Matters for the C header alone; the rows of the other formats carry 0.
    int layout;
    Bytes expected;
  };
  const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // In the vertical C layout each value is one column. The columns of the 5 x 3 example hold ink
  // in rows 0, 1, 2, then 0 and 2, then 0, then 2, then 0 and 2, which gives 07, 05, 01, 04, 05.
  // BMP rows run from the bottom, so its first row byte, 20, belongs to the last line of the
  // drawing, ##.##.
  const Case cases[] = {
      // The 5 x 3 example, whole files.
      {"5 x 3", "wbmp", 0, hex("00 00 05 03 10 78 20")},
      {"5 x 3", "pbm", 0, hex("50 34 0A 35 20 33 0A E8 80 D8")},
      {"5 x 3", "xbm", 0, text(xbmFile("image", 5, 3, "   0x17, 0x01, 0x1b"))},
      {"5 x 3", "c", cLayoutHorizontal, text(cHeader(false, 5, 3, "  0xe8,\n  0x80,\n  0xd8,\n"))},
      {"5 x 3", "c", cLayoutVertical,
       text(cHeader(true, 5, 3, "  0x07, 0x05, 0x01, 0x04, 0x05,\n"))},
      {"5 x 3", "bmp", 0,
       hex("42 4D 4A 00 00 00 00 00 00 00 3E 00 00 00 28 00 00 00 05 00 00 00 03 00 00 00 01 00 "
           "01 00 00 00 00 00 0C 00 00 00 13 0B 00 00 13 0B 00 00 02 00 00 00 02 00 00 00 00 00 "
           "00 00 FF FF FF 00 20 00 00 00 78 00 00 00 10 00 00 00")},
      {"5 x 3", "escpos", 0, hex("1D 76 30 00 01 00 03 00 E8 80 D8")},
      // The awkward widths: padding in the last byte, or none, or a whole byte of it.
      {"width 1", "wbmp", 0, hex("00 00 01 02 00 80")},
      {"width 1", "pbm", 0, hex("50 34 0A 31 20 32 0A 80 00")},
      {"width 1", "xbm", 0, text(xbmFile("image", 1, 2, "   0x01, 0x00"))},
      {"width 1", "c", cLayoutHorizontal, text(cHeader(false, 1, 2, "  0x80,\n  0x00,\n"))},
      {"width 1", "c", cLayoutVertical, text(cHeader(true, 1, 2, "  0x01,\n"))},
      {"width 1", "bmp", 0, bmpFile(1, 2, hex("80 00 00 00 00 00 00 00"))},
      {"width 1", "escpos", 0, hex("1D 76 30 00 01 00 02 00 80 00")},
      {"width 7", "wbmp", 0, hex("00 00 07 02 54 9C")},
      {"width 7", "pbm", 0, hex("50 34 0A 37 20 32 0A AA 62")},
      {"width 7", "xbm", 0, text(xbmFile("image", 7, 2, "   0x55, 0x46"))},
      {"width 7", "c", cLayoutHorizontal, text(cHeader(false, 7, 2, "  0xaa,\n  0x62,\n"))},
      {"width 7", "c", cLayoutVertical,
       text(cHeader(true, 7, 2, "  0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x03,\n"))},
      {"width 7", "bmp", 0, bmpFile(7, 2, hex("9C 00 00 00 54 00 00 00"))},
      {"width 7", "escpos", 0, hex("1D 76 30 00 01 00 02 00 AA 62")},
      {"width 8", "pbm", 0, hex("50 34 0A 38 20 32 0A FF 80")},
      {"width 8", "xbm", 0, text(xbmFile("image", 8, 2, "   0xff, 0x01"))},
      {"width 8", "c", cLayoutHorizontal, text(cHeader(false, 8, 2, "  0xff,\n  0x80,\n"))},
      {"width 8", "c", cLayoutVertical,
       text(cHeader(true, 8, 2, "  0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,\n"))},
      {"width 8", "bmp", 0, bmpFile(8, 2, hex("7F 00 00 00 00 00 00 00"))},
      {"width 8", "escpos", 0, hex("1D 76 30 00 01 00 02 00 FF 80")},
      {"width 9", "wbmp", 0, hex("00 00 09 02 7F 00 80 80")},
      {"width 9", "pbm", 0, hex("50 34 0A 39 20 32 0A 80 80 7F 00")},
      {"width 9", "xbm", 0, text(xbmFile("image", 9, 2, "   0x01, 0x01, 0xfe, 0x00"))},
      {"width 9", "c", cLayoutHorizontal,
       text(cHeader(false, 9, 2, "  0x80, 0x80,\n  0x7f, 0x00,\n"))},
      {"width 9", "bmp", 0, bmpFile(9, 2, hex("80 80 00 00 7F 00 00 00"))},
      {"width 9", "escpos", 0, hex("1D 76 30 00 02 00 02 00 80 80 7F 00")},
      {"width 17", "pbm", 0, hex("50 34 0A 31 37 20 32 0A 80 00 80 D5 55 80")},
      {"width 17", "xbm", 0,
       text(xbmFile("image", 17, 2, "   0x01, 0x00, 0x01, 0xab, 0xaa, 0x01"))},
      {"width 17", "c", cLayoutHorizontal,
       text(cHeader(false, 17, 2, "  0x80, 0x00, 0x80,\n  0xd5, 0x55, 0x80,\n"))},
      {"width 17", "c", cLayoutVertical,
       text(cHeader(true, 17, 2,
                    "  0x03, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, "
                    "0x00, 0x02, 0x00, 0x02, 0x03,\n"))},
      {"width 17", "bmp", 0, bmpFile(17, 2, hex("2A AA 00 00 7F FF 00 00"))},
      {"width 17", "escpos", 0, hex("1D 76 30 00 03 00 02 00 80 00 80 D5 55 80")},
      // Nine rows: two pages, the second holding one row; XBM's twelve values a line.
      {"two pages", "c", cLayoutVertical,
       text(cHeader(true, 3, 9, "  0x49, 0x92, 0x24,\n  0x01, 0x01, 0x01,\n"))},
      {"two pages", "xbm", 0,
       text(xbmFile("image", 3, 9, "   0x01, 0x02, 0x04, 0x01, 0x02, 0x04, 0x01, 0x02, 0x07"))},
      {"two pages", "bmp", 0,
       bmpFile(3, 9,
               hex("00 00 00 00 A0 00 00 00 60 00 00 00 C0 00 00 00 A0 00 00 00 60 00 00 00 C0 "
                   "00 00 00 A0 00 00 00 60 00 00 00"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fixture << ", " << c.format << " layout " << c.layout);
    const Fixture* fixture = nullptr;
    for (const Fixture& f : fixtures)
      if (std::strcmp(f.name, c.fixture) == 0) fixture = &f;
    // Stops the test at a case whose fixture name matches none, before the pointer is used.
    ASSERT_NE(fixture, nullptr);
    const Image image(fixture->drawing);
    // The name is left at its default, for which the expected XBM and C texts say "image".
    FormatOptions options;
    options.cLayout = c.layout;
    EXPECT_TRUE(sameBytes(written(row(c.format), image.bitmap, &options), c.expected));
  }
}

TEST_F(FormatsTest, XbmBreaksItsValuesTwelveALine) {
  // Eight pixels make one byte a row, so 25 rows are exactly 25 values. That is one more than two
  // full lines, which shows where the writer breaks.
  const Image image(patterned(8, 25, 1));
  const Bytes bytes = written(row("xbm"), image.bitmap);
  const std::string text(bytes.begin(), bytes.end());
  // Skips the opening brace and its line break, so that the defines, which hold no values, are not
  // counted.
  const std::size_t start = text.find("{\n") + 2;
  const std::string values = text.substr(start);
  // 25 values: two full lines, then one of one value.
  std::istringstream lines(values);
  std::string line;
  std::vector<std::size_t> counts;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.rfind("   0x", 0), 0u) << line;
    // Each value has one x, in its 0x, and its digits have none, so counting x counts values. The
    // closing brace shares the last line with the final value; on a line of its own it would fail
    // the prefix check and add a count of 0.
    counts.push_back(static_cast<std::size_t>(std::count(line.begin(), line.end(), 'x')));
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{12, 12, 1}));
  EXPECT_EQ(values.substr(values.size() - 3), "};\n");
}

TEST_F(FormatsTest, EscposSplitsTallImagesIntoBandsOf255Rows) {
  // 511 rows: bands of 255, 255 and 1, each row 2 bytes.
  Drawing drawing = patterned(9, 2 * escposBandRows + 1, 7);
  const Image image(drawing);
  const Bytes bytes = written(row("escpos"), image.bitmap);
  // Three headers of 8 bytes and 511 rows of 2 bytes: 24 + 1022 = 1046.
  ASSERT_EQ(bytes.size(), 3 * 8 + 511 * 2u);
  // A full band takes 8 + 255 * 2 = 518 bytes, so the headers stand at 0, 518 and 1036.
  const std::size_t starts[] = {0, 8 + 255 * 2, 2 * (8 + 255 * 2)};
  const unsigned rows[] = {255, 255, 1};
  for (int band = 0; band < 3; ++band) {
    SCOPED_TRACE(band);
    // The header's last four bytes are two little-endian counts: 2 bytes across, then the band's
    // rows. A band of at most 255 rows keeps the high byte of the row count at 0.
    const Bytes head(bytes.begin() + static_cast<long>(starts[band]),
                     bytes.begin() + static_cast<long>(starts[band]) + 8);
    EXPECT_TRUE(sameBytes(
        head, {0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, static_cast<unsigned char>(rows[band]), 0x00}));
  }
}

// An ESC/POS printer's reading of GS v 0, from the command's reference: GS v 0 m xL xH yL yH,
// then (xL + 256 xH) x (yL + 256 yH) bytes, rows top to bottom, MSB leftmost, 1 = printed;
// blocks one under the other. Answers the printed drawing; false on any other byte.
bool printEscpos(const Bytes& bytes, Drawing* printed) {
  // The reader shares no code with the writer, so a mistake in the writer's layout is not repeated
  // here. Blocks are read one after the other until the bytes are used up; empty input answers
  // true with no rows. On false, printed may already hold the rows of earlier blocks.
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The remaining length is tested first, so the bytes after it are read only when a whole
    // header is there. The subtraction cannot wrap, because at never passes the size.
    if (bytes.size() - at < 8 || bytes[at] != 0x1D || bytes[at + 1] != 0x76 ||
        bytes[at + 2] != 0x30 || bytes[at + 3] != 0) {
      return false;
    }
    const std::size_t x = bytes[at + 4] + 256u * bytes[at + 5];
    const std::size_t y = bytes[at + 6] + 256u * bytes[at + 7];
    // The reference's ranges: 1 <= x, 1 <= y <= 2303 (Epson, yH <= 8).
    if (x < 1 || y < 1 || y > 2303) return false;
    at += 8;
    // The rows promised by the header must all be present. Within the ranges checked above, x * y
    // stays below 65536 * 2304, so the product fits in 32 bits.
    if (bytes.size() - at < x * y) return false;
    for (std::size_t r = 0; r < y; ++r) {
      std::string line;
      for (std::size_t dot = 0; dot < 8 * x; ++dot)
        line += (bytes[at + r * x + dot / 8] >> (7 - dot % 8) & 1) != 0 ? '#' : '.';
      printed->push_back(line);
    }
    at += x * y;
  }
  return true;
}

TEST_F(FormatsTest, EscposPrintsTheDrawing) {
  // 13 x 600 runs over three bands (255, 255 and 90 rows) with three padding dots a row. 576 x 40
  // has 72 whole bytes a row, and the single pixel is the smallest image.
  for (const Drawing& drawing : {patterned(13, 600, 3), patterned(576, 40, 4), Drawing{"#"}}) {
    SCOPED_TRACE(drawing[0].size());
    const Image image(drawing);
    Drawing printed;
    ASSERT_TRUE(printEscpos(written(row("escpos"), image.bitmap), &printed));
    // The printer prints whole bytes: the padding dots must be blank.
    ASSERT_EQ(printed.size(), drawing.size());
    for (std::size_t y = 0; y < drawing.size(); ++y) {
      std::string expected = drawing[y];
      // The printed row is a whole number of bytes wide: a drawing of 13 pixels comes back as 16
      // dots. The drawing's row is lengthened with white to match, so ink in the padding shows as
      // a difference.
      expected.resize(printed[y].size(), '.');
      ASSERT_EQ(printed[y], expected) << "row " << y;
    }
  }
}

#ifdef RASTERQUILL_FORMATS_ZLIB
// The chunks of a PNG: type and data, each CRC checked with zlib's crc32.
struct Chunk {
  // The four letters that name the chunk. The length and the CRC are not kept, since chunksOf uses
  // them while it reads.
  std::string type;
  Bytes data;
};
std::uint32_t big32(const unsigned char* bytes) {
  // Each byte is widened before its shift. Without the cast a first byte of 0x80 or more would be
  // shifted into the sign bit of an int.
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}
std::vector<Chunk> chunksOf(const Bytes& png) {
  std::vector<Chunk> chunks;
  EXPECT_TRUE(sameBytes(Bytes(png.begin(), png.begin() + 8), hex("89 50 4E 47 0D 0A 1A 0A")));
  // Reading starts after the 8-byte signature. A chunk is 12 bytes besides its data: 4 of length,
  // 4 of type and 4 of CRC. The loop ends when fewer than 12 bytes remain.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = big32(png.data() + at);
    Chunk chunk{std::string(png.begin() + static_cast<long>(at) + 4,
                            png.begin() + static_cast<long>(at) + 8),
                Bytes(png.begin() + static_cast<long>(at) + 8,
                      png.begin() + static_cast<long>(at + 8 + length))};
    const std::uint32_t crc = big32(png.data() + at + 8 + length);
    // A PNG chunk's CRC covers the type and the data but not the length, so it starts at at + 4
    // and runs over 4 + length bytes.
    EXPECT_EQ(crc, crc32(0, png.data() + at + 4, static_cast<uInt>(4 + length))) << chunk.type;
    chunks.push_back(chunk);
    at += 12 + length;
  }
  return chunks;
}

Bytes inflated(const Bytes& stream, std::size_t size) {
  // One byte more than expected, so that a stream that holds too much is noticed: one extra byte
  // gives a longer result for the caller to compare, and more than that makes uncompress fail for
  // lack of room. uncompress also checks the stream's closing checksum.
  Bytes out(size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())),
            Z_OK);
  out.resize(length);
  return out;
}

TEST_F(FormatsTest, PngHoldsTheRowsUnfilteredAfterItsHeader) {
  struct Case {
    const char* fixture;
    Bytes header;     // IHDR's data
    Bytes scanlines;  // the IDAT stream inflated
  };
  // The 13 header bytes are width and height as big-endian fields, bit depth 1, colour type 0
  // (grey), and three zeros. Each scanline starts with filter byte 0, then the row with 1 for
  // white. For width 9 the row #.......# is 01111111 0, giving 7F 00.
  const Case cases[] = {
      {"5 x 3", hex("00 00 00 05 00 00 00 03 01 00 00 00 00"), hex("00 10 00 78 00 20")},
      {"width 1", hex("00 00 00 01 00 00 00 02 01 00 00 00 00"), hex("00 00 00 80")},
      {"width 9", hex("00 00 00 09 00 00 00 02 01 00 00 00 00"), hex("00 7F 00 00 80 80")},
      {"width 17", hex("00 00 00 11 00 00 00 02 01 00 00 00 00"), hex("00 7F FF 00 00 2A AA 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    for (const Fixture& f : fixtures) {
      if (std::strcmp(f.name, c.fixture) != 0) continue;
      const Image image(f.drawing);
      const std::vector<Chunk> chunks = chunksOf(written(row("png"), image.bitmap));
      // One header, one data chunk and one end chunk: these streams are far too short to be split.
      ASSERT_EQ(chunks.size(), 3u);
      EXPECT_EQ(chunks[0].type, "IHDR");
      EXPECT_TRUE(sameBytes(chunks[0].data, c.header));
      EXPECT_EQ(chunks[1].type, "IDAT");
      EXPECT_TRUE(sameBytes(inflated(chunks[1].data, c.scanlines.size()), c.scanlines));
      EXPECT_EQ(chunks[2].type, "IEND");
      EXPECT_TRUE(chunks[2].data.empty());
    }
  }
}

TEST_F(FormatsTest, PngSplitsItsStreamIntoIdatChunks) {
  // Incompressible rows: the stream runs past one chunk.
  const Image image(patterned(3000, 3000, 11));
  const std::vector<Chunk> chunks = chunksOf(written(row("png"), image.bitmap));
  // IHDR, two IDAT chunks and IEND. The scanlines alone are 3000 * (1 + 375) = 1,128,000 bytes
  // before deflate, and the noise in the rows keeps the stream longer than one chunk.
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[1].data.size(), pngIdatChunkBytes);
  EXPECT_EQ(chunks[2].type, "IDAT");
  EXPECT_GT(chunks[2].data.size(), 0u);
  // The data chunks are pieces of one zlib stream, cut at any byte, so they must be joined in
  // order before inflating. Neither piece is a stream of its own.
  Bytes stream = chunks[1].data;
  stream.insert(stream.end(), chunks[2].data.begin(), chunks[2].data.end());
  FormatOutput scanlines;
  ASSERT_EQ(pngStoreScanlines(&image.bitmap, std::malloc, &scanlines), formatOk);
  const Bytes expected(scanlines.bytes, scanlines.bytes + scanlines.size);
  std::free(scanlines.bytes);
  EXPECT_TRUE(sameBytes(inflated(stream, expected.size()), expected));
}
#endif

TEST_F(FormatsTest, PngInTwoStepsWrapsAStreamFromOutside) {
  const Image image(fixtures[0].drawing);
  FormatOutput scanlines;
  // testAlloc counts this as the first call and pngStoreFile below as the second; the refusals at
  // the end rely on that number.
  ASSERT_EQ(pngStoreScanlines(&image.bitmap, testAlloc, &scanlines), formatOk);
  EXPECT_TRUE(sameBytes(Bytes(scanlines.bytes, scanlines.bytes + scanlines.size),
                        hex("00 10 00 78 00 20")));
  testRelease(scanlines.bytes);
  // Those scanlines as a zlib stream of one stored block, as any deflate may make them.
  const Bytes stream = hex("78 01 01 06 00 F9 FF 00 10 00 78 00 20 01 DE 00 A9");
  FormatOutput file;
  ASSERT_EQ(pngStoreFile(5, 3, stream.data(), stream.size(), testAlloc, &file), formatOk);
  const Bytes expected = hex(
      "89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 05 00 00 00 03 01 00 00 00 00 "
      "73 4D F8 55 00 00 00 11 49 44 41 54 78 01 01 06 00 F9 FF 00 10 00 78 00 20 01 DE 00 A9 FD "
      "79 8E F4 00 00 00 00 49 45 4E 44 AE 42 60 82");
  EXPECT_TRUE(sameBytes(Bytes(file.bytes, file.bytes + file.size), expected));
  // The block is asked for at the file's exact size, with no room left over.
  EXPECT_EQ(file.capacity, file.size);
  testRelease(file.bytes);

  struct Refusal {
    std::int32_t width, height;
    Bytes stream;
    int status;
  };
  // Sizes, input and stream header each have a case. The two header bytes, read as one big-endian
  // number, must be a multiple of 31: 0x7801 = 31 * 991 is, 0x7802 is not. 0x78BB = 31 * 997
  // passes that check and is refused for its dictionary bit alone.
  const Refusal refusals[] = {
      {0, 3, stream, formatNoBitmap},
      {5, 0, stream, formatNoBitmap},
      {5, 3, {}, formatNoInput},
      {5, 3, hex("79 01 01 06 00 F9 FF 00"), pngBadStream},  // method 9
      {5, 3, hex("78 02 01 06 00 F9 FF 00"), pngBadStream},  // check bits
      {5, 3, hex("77 01 01 06 00 F9 FF 00"), pngBadStream},  // method 7
      {5, 3, hex("78 BB 01 06 00 F9 FF 00"), pngBadStream},  // a preset dictionary
      {5, 3, hex("78 01 01 00 00 00"), pngBadStream},        // too short for any stream
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(testing::Message() << r.width << " x " << r.height << ", " << r.stream.size());
    FormatOutput untouched;
    // An empty stream is passed as a null pointer with size 0.
    EXPECT_EQ(pngStoreFile(r.width, r.height, r.stream.empty() ? nullptr : r.stream.data(),
                           r.stream.size(), testAlloc, &untouched),
              r.status);
    EXPECT_EQ(untouched.bytes, nullptr);
    // The count has not moved since the two successful steps, so each refusal comes before any
    // request for memory.
    EXPECT_EQ(testAllocState.calls, 2u);  // the two above
  }
}

TEST_F(FormatsTest, NeverWritesThePaddingBits) {
  // The bits past the width set, as a file read may leave them: every format writes the same
  // bytes as for a clean bitmap.
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    const Image clean(fixture.drawing);
    // Built a second time rather than copied, so that setting its bits leaves the clean image
    // alone.
    const Image dirty(fixture.drawing);
    const int used = dirty.bitmap.width % 8;
    // With a width that is a multiple of 8 the loop must not run at all: the mask would be 0xFF
    // and would turn eight real pixels white. For width 5 it sets the low three bits of each row's
    // last byte.
    for (std::int32_t y = 0; used != 0 && y < dirty.bitmap.height; ++y)
      dirty.bitmap.pixels[(y + 1) * dirty.bitmap.bytesPerRow - 1] |=
          static_cast<std::uint8_t>(0xFF >> used);
    for (const Format& format : formatTable) {
      if (format.write == nullptr) continue;
      SCOPED_TRACE(format.name);
      FormatOptions vertical;
      vertical.cLayout = cLayoutVertical;
      // Null options stand for the defaults. The second round sends the C header through its
      // vertical layout, which gathers the pixels by columns instead of by rows; the formats that
      // take no layout write the same file twice.
      for (const FormatOptions* options : {static_cast<const FormatOptions*>(nullptr),
                                           static_cast<const FormatOptions*>(&vertical)}) {
        Bytes cleanBytes = written(format, clean.bitmap, options);
        Bytes dirtyBytes = written(format, dirty.bitmap, options);
        if (std::strcmp(format.name, "png") == 0) {
          // Only the stream may differ, not what it holds; compare the scanlines instead.
          FormatOutput a, b;
          ASSERT_EQ(pngStoreScanlines(&clean.bitmap, std::malloc, &a), formatOk);
          ASSERT_EQ(pngStoreScanlines(&dirty.bitmap, std::malloc, &b), formatOk);
          cleanBytes.assign(a.bytes, a.bytes + a.size);
          dirtyBytes.assign(b.bytes, b.bytes + b.size);
          std::free(a.bytes);
          std::free(b.bytes);
        }
        EXPECT_TRUE(sameBytes(dirtyBytes, cleanBytes));
      }
    }
  }
}

TEST_F(FormatsTest, ReadersGiveBackWhatTheWritersWrote) {
  std::vector<Drawing> drawings;
  for (const Fixture& fixture : fixtures)
    drawings.push_back(fixture.drawing);
  drawings.push_back(patterned(77, 131, 5));
  // A width of 256 needs two size bytes in WBMP, 82 00, because each byte there carries 7 bits.
  // The height of 131 just above does too, as 81 03.
  drawings.push_back(patterned(256, 3, 6));
  for (const Drawing& drawing : drawings) {
    SCOPED_TRACE(testing::Message() << drawing[0].size() << " x " << drawing.size());
    const Image image(drawing);
    for (const Format& format : formatTable) {
      if (format.read == nullptr) continue;
      SCOPED_TRACE(format.name);
      const Bytes bytes = written(format, image.bitmap);
      MonoBitmap back;
      const Format* found = nullptr;
      // Reading goes through the content lookup rather than format.read, so the test also shows
      // that the file was taken for its own format: found must be this very table entry.
      ASSERT_EQ(formatReadImage(bytes.data(), bytes.size(), &back, testAlloc, testRelease, &found),
                formatOk);
      EXPECT_EQ(found, &format);
      EXPECT_EQ(drawingOf(back), drawing);
      EXPECT_TRUE(paddingClear(back));
      // Gives the pixels back through testRelease; otherwise TearDown reports them as left.
      bitmapRelease(&back, testRelease);
    }
  }
}

TEST_F(FormatsTest, ReadsTheFilesOtherWritersMake) {
  struct Case {
    const char* what;
    std::string file;
    Drawing drawing;
  };
  const Drawing example = fixtures[0].drawing;
  const auto bytes = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  // A BMP of the example with another header or palette: header fields, palette, rows.
  const auto bmp = [&](std::uint32_t headerSize, std::int32_t height, const Bytes& palette,
                       const Bytes& rows) {
    Bytes file = {'B', 'M'};
    // The rows start after the 14-byte file header, the info header and the palette, so the offset
    // changes with the variant: 14 + 12 + 6 = 32 for the core header, 14 + 40 + 8 = 62 for the
    // usual one.
    const auto offset = static_cast<std::uint32_t>(14 + headerSize + palette.size());
    putLittle(&file, static_cast<std::uint32_t>(offset + rows.size()), 4);
    putLittle(&file, 0, 4);
    putLittle(&file, offset, 4);
    putLittle(&file, headerSize, 4);
    // The 12-byte core header has 2-byte sizes and ends after the planes and the bits a pixel. Its
    // palette entries have three bytes, with no fourth zero byte.
    if (headerSize == 12) {
      putLittle(&file, 5, 2);
      putLittle(&file, static_cast<std::uint32_t>(height), 2);
      putLittle(&file, 1, 2);
      putLittle(&file, 1, 2);
    } else {
      putLittle(&file, 5, 4);
      // A negative height means rows from the top. The cast keeps its two's complement bits, so -3
      // is written as FD FF FF FF.
      putLittle(&file, static_cast<std::uint32_t>(height), 4);
      putLittle(&file, 1, 2);
      putLittle(&file, 1, 2);
      // Sixteen header bytes are written by now. Zeros for the rest mean no compression and, in
      // the count of colours, the default of two for one bit a pixel.
      for (std::uint32_t at = 16; at < headerSize; ++at)
        file.push_back(0);
    }
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), rows.begin(), rows.end());
    return std::string(file.begin(), file.end());
  };
  const Bytes blackWhite = hex("00 00 00 00 FF FF FF 00");
  const Bytes bottomUp = hex("20 00 00 00 78 00 00 00 10 00 00 00");
  // Several cases set bits or colours that must not show in the result. The palette of white then
  // black comes with inverted rows (DF for 20), so a reader that ignored the palette would give
  // the negative. Dark blue counts as ink and yellow as white, while two light entries make both
  // bit values white. In the WBMP size 80 05, the first byte adds nothing: 0 * 128 + 5 = 5.
  const Case cases[] = {
      {"plain PBM, packed digits, comments", "P1\n# made by hand\n5 3\n11101\n10000\n11011\n",
       example},
      {"plain PBM, spaced digits, CR LF", "P1\r\n5 3\r\n1 1 1 0 1\r\n1 0 0 0 0\r\n1 1 0 1 1\r\n",
       example},
      {"plain PBM, a comment between sizes", "P1 5 #w\n 3 1110110000 # row\n11011", example},
      {"raw PBM, a comment, a tab", "P4\n#c\n5\t3\n" + bytes(hex("E8 80 D8")), example},
      {"raw PBM, bytes after the image", "P4 5 3 " + bytes(hex("E8 80 D8 FF FF")), example},
      {"raw PBM, padding bits set", "P4\n5 3\n" + bytes(hex("EF 87 DF")), example},
      {"XBM as GIMP writes it",
       "/* Created with GIMP */\n#define image_width 5\n#define image_height 3\n"
       "static unsigned char image_bits[] = {\n   0x17, 0x01, 0x1b };\n",
       example},
      {"XBM as ImageMagick writes it",
       "#define image_width 5\n#define image_height 3\nstatic char image_bits[] = {\n"
       "  0x17, 0x01, 0x1B, };\n",
       example},
      {"XBM with a hot spot, const, PROGMEM and decimal values",
       "// icon\n#define logo_width 5\n#define logo_height 3\n#define logo_x_hot 1\n"
       "#define logo_y_hot 2\nstatic const unsigned char logo_bits[3] U8X8_PROGMEM = {23,1,\n"
       "0X1B};",
       example},
      {"XBM with padding bits set", xbmFile("i", 5, 3, "0xf7, 0xe1, 0xfb"), example},
      {"BMP top-down", bmp(40, -3, blackWhite, hex("10 00 00 00 78 00 00 00 20 00 00 00")),
       example},
      {"BMP palette white, black",
       bmp(40, 3, hex("FF FF FF 00 00 00 00 00"), hex("DF 00 00 00 87 00 00 00 EF 00 00 00")),
       example},
      {"BMP palette of colours: dark blue, yellow",
       bmp(40, 3, hex("80 00 00 00 00 FF FF 00"), bottomUp), example},
      {"BMP core header", bmp(12, 3, hex("00 00 00 FF FF FF"), bottomUp), example},
      {"BMP V5 header", bmp(124, 3, blackWhite, bottomUp), example},
      {"BMP V4 header", bmp(108, 3, blackWhite, bottomUp), example},
      {"BMP of one colour, white twice",
       bmp(40, 3, hex("FF FF FF 00 F0 F0 F0 00"), bottomUp),
       {".....", ".....", "....."}},
      {"WBMP with padding bits set", bytes(hex("00 00 05 03 17 7F 27")), example},
      {"WBMP with a redundant size byte", bytes(hex("00 00 80 05 03 10 78 20")), example},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MonoBitmap back;
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.file.data());
    // The last argument is null: a caller that does not want to know the format may leave it out.
    ASSERT_EQ(formatReadImage(data, c.file.size(), &back, testAlloc, testRelease, nullptr),
              formatOk);
    EXPECT_EQ(drawingOf(back), c.drawing);
    EXPECT_TRUE(paddingClear(back));
    bitmapRelease(&back, testRelease);
  }
}

TEST_F(FormatsTest, RefusesEachMalformedFileNamingWhatItReads) {
  struct Case {
    const char* what;
    std::string file;
    int status;
  };
  const auto bytes = [](const std::string& h) {
    const Bytes b = hex(h);
    return std::string(b.begin(), b.end());
  };
  // A 40-byte BMP header of the example with one field changed.
  const auto bmp = [&](std::size_t at, const std::string& field, std::size_t cut = 0) {
    // Starts from a good file of 74 bytes, overwrites the field at the given offset, then drops
    // cut bytes from the end. Replacing byte 0 by its own value 42 changes nothing and serves the
    // cases that are cut alone: a cut of 74 - 30 leaves 30 bytes.
    std::string file = bytes(
        "42 4D 4A 00 00 00 00 00 00 00 3E 00 00 00 28 00 00 00 05 00 00 00 03 00 00 00 01 00 "
        "01 00 00 00 00 00 0C 00 00 00 13 0B 00 00 13 0B 00 00 02 00 00 00 02 00 00 00 00 00 "
        "00 00 FF FF FF 00 20 00 00 00 78 00 00 00 10 00 00 00");
    const std::string value = bytes(field);
    file.replace(at, value.size(), value);
    file.resize(file.size() - cut);
    return file;
  };
  // The files that promise huge images expect the status of a cut file or a wrong count, not
  // formatNoMemory or formatImageTooLarge: what the file holds is held against what it promises
  // first. 3A in the BMP offset field is 58, four bytes before the palette ends at 62.
  const Case cases[] = {
      {"nothing", "", formatUnknown},
      {"a text", "hello\n", formatUnknown},
      {"a PNG", bytes("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D"), formatNotRead},
      {"ESC/POS", bytes("1D 76 30 00 01 00 01 00 80"), formatNotRead},
      // WBMP
      {"WBMP with extension headers", bytes("00 80 05 03 10 78 20"), wbmpBadHeaderBytes},
      {"WBMP of width 0", bytes("00 00 00 03"), wbmpBadHeaderBytes},
      {"WBMP with a size of six bytes", bytes("00 00 81 80 80 80 80 00 01 00"), wbmpBadHeaderBytes},
      {"WBMP cut in its header", bytes("00 00 85"), wbmpCutShort},
      {"WBMP cut in its rows", bytes("00 00 05 03 10 78"), wbmpCutShort},
      {"WBMP promising 4 GB", bytes("00 00 8F FF FF FF 7F 8F FF FF FF 7F 00"), wbmpCutShort},
      // PBM
      {"PGM", "P5\n5 3\n255\n", pbmNotBitmap},
      {"PPM plain", "P3\n1 1\n255\n0 0 0\n", pbmNotBitmap},
      {"PAM", "P7\nWIDTH 1\n", pbmNotBitmap},
      {"PBM of width 0", "P4\n0 3\n", pbmBadHeader},
      {"PBM without height", "P4\n5\n", pbmBadHeader},
      {"PBM with a negative size", "P1\n-5 3\n", pbmBadHeader},
      {"PBM over 32 bits wide", "P4\n99999999999 1\n", pbmBadHeader},
      {"PBM raw without the space before its rows", "P4\n5 3", pbmCutShort},
      {"PBM raw cut in its rows", "P4\n5 3\n" + bytes("E8 80"), pbmCutShort},
      {"PBM raw promising 2^62 pixels", "P4\n2147483647 2147483647\n\x01", pbmCutShort},
      {"PBM plain cut in its rows", "P1\n5 3\n11101 10000 1101", pbmCutShort},
      {"PBM plain with a 2", "P1\n5 3\n11101 10000 11021", pbmBadPixel},
      {"PBM plain promising 2^62 pixels", "P1\n2147483647 2147483647\n1", pbmCutShort},
      // XBM
      {"XBM without height", "#define i_width 5\nstatic char i_bits[] = {0x17};", xbmBadHeader},
      {"XBM of width 0", "#define i_width 0\n#define i_height 3\n", xbmBadHeader},
      {"XBM with a define of no number", "#define i_width five\n", xbmBadHeader},
      {"XBM with an open comment", "#define i_width 5 /* and", xbmBadHeader},
      {"X10 bitmap", "#define i_width 5\n#define i_height 3\nstatic short i_bits[] = {0x17};",
       xbmShortValues},
      {"XBM of ints", "#define i_width 5\n#define i_height 3\nstatic int i_bits[] = {0x17};",
       xbmBadArray},
      {"XBM array not named _bits",
       "#define i_width 5\n#define i_height 1\nstatic char i_data[] = {0x17};", xbmBadArray},
      {"XBM value over a byte", xbmFile("i", 5, 3, "0x17, 0x101, 0x1b"), xbmBadArray},
      {"XBM value of no digits", xbmFile("i", 5, 3, "0x17, 0x, 0x1b"), xbmBadArray},
      {"XBM values without commas", xbmFile("i", 5, 3, "0x17 0x01 0x1b"), xbmBadArray},
      {"XBM with too few values", xbmFile("i", 5, 3, "0x17, 0x01"), xbmWrongCount},
      {"XBM with too many values", xbmFile("i", 5, 3, "0x17, 0x01, 0x1b, 0x00"), xbmWrongCount},
      {"XBM cut in its values",
       "#define i_width 5\n#define i_height 3\nstatic char i_bits[] = "
       "{0x17, 0x01, 0x1b",
       xbmWrongCount},
      {"XBM promising 2^61 values",
       "#define i_width 2147483647\n#define i_height 2147483647\nstatic char i_bits[] = {1};",
       xbmWrongCount},
      // BMP
      {"BMP header cut", bytes("42 4D 4A 00 00 00"), bmpBadHeader},
      {"BMP of an unknown header size", bmp(14, "20 00 00 00"), bmpBadHeader},
      {"BMP of width 0", bmp(18, "00 00 00 00"), bmpBadHeader},
      {"BMP of height 0", bmp(22, "00 00 00 00"), bmpBadHeader},
      {"BMP of height INT32_MIN", bmp(22, "00 00 00 80"), bmpBadHeader},
      {"BMP of two planes", bmp(26, "02 00"), bmpBadHeader},
      {"BMP of 4 bits a pixel", bmp(28, "04 00"), bmpNotOneBit},
      {"BMP of 24 bits a pixel", bmp(28, "18 00"), bmpNotOneBit},
      {"BMP with RLE", bmp(30, "01 00 00 00"), bmpCompressed},
      {"BMP with bit fields", bmp(30, "03 00 00 00"), bmpCompressed},
      {"BMP of 3 colours", bmp(46, "03 00 00 00"), bmpBadHeader},
      {"BMP of 1 colour", bmp(46, "01 00 00 00"), bmpBadHeader},
      {"BMP rows inside the palette", bmp(10, "3A 00 00 00"), bmpBadHeader},
      {"BMP cut in its rows", bmp(0, "42", 1), bmpCutShort},
      {"BMP cut in its header", bmp(0, "42", 74 - 30), bmpCutShort},
      {"BMP promising 800 MB", bmp(18, "FF FF FF 7F"), bmpCutShort},
  };
  std::set<int> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MonoBitmap untouched;
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.file.data());
    EXPECT_EQ(formatReadImage(data, c.file.size(), &untouched, testAlloc, testRelease, nullptr),
              c.status)
        << formatReason(c.status);
    // A refused file must leave the caller's record as it was, so that nobody reads or releases
    // pixels that were never given.
    EXPECT_EQ(untouched.pixels, nullptr);
    EXPECT_EQ(untouched.width, 0);
    seen.insert(c.status);
  }
  // Every refusal of a reader has a case above.
  for (int status = formatUnknown; status <= formatLastStatus; ++status) {
    if (status != formatImageTooLarge) {
      EXPECT_EQ(seen.count(status), 1u) << formatReason(status);
    }
  }
}

TEST_F(FormatsTest, RefusesLimitsBeforeAllocatingAnything) {
  // Records whose sizes alone are read: their one pixel byte is never touched before a
  // refusal, and an allowed size gets exactly its block asked for (and refused here).
  std::uint8_t pixel = 0;
  const auto record = [&](std::int32_t width, std::int32_t height) {
    // Rounds up without adding 7 to the width, which could pass INT32_MAX. 524280 pixels give
    // 65535 bytes and 524281 give 65536. The product with the height has to fit in 32 bits as
    // well, which holds for each size in the table.
    const std::int32_t bytesPerRow = width / 8 + (width % 8 != 0);
    return MonoBitmap{width, height, bytesPerRow, bytesPerRow * height, &pixel};
  };
  struct Case {
    const char* what;
    const char* format;
    MonoBitmap bitmap;
    int layout;
    int status;
    // 0 where the size is not checked.
    std::uint64_t request;  // the block asked for when allowed
  };
  const bool narrow = sizeof(std::size_t) < 8;
  // A BMP row of one pixel takes 4 bytes, so 62 + 4 * 536870896 = 2147483646 still fits in a
  // signed 32-bit size and one row more does not. With 64 pixels a row the pixels alone are 2^31 -
  // 8 bytes and the 62 bytes of frame go past the limit. An ESC/POS row count of bytes has two
  // bytes in the header, hence 65535 as its largest value.
  const Case cases[] = {
      {"BMP at 2^31 - 2 bytes", "bmp", record(1, 536870896), 0, formatNoMemory, 2147483646u},
      {"BMP a row more", "bmp", record(1, 536870897), 0, bmpTooLarge, 0},
      {"BMP of 2^31 - 8 bytes of pixels", "bmp", record(64, 268435455), 0, bmpTooLarge, 0},
      {"ESC/POS rows of 65535 bytes", "escpos", record(524280, 1), 0, formatNoMemory, 8 + 65535},
      {"ESC/POS rows of 65536 bytes", "escpos", record(524281, 1), 0, escposTooWide, 0},
      {"C array of 4 MiB", "c", record(8, 4 << 20), cLayoutHorizontal, formatNoMemory,
       0 /* the text's size */},
      {"C array a byte more", "c", record(8, (4 << 20) + 1), cLayoutHorizontal, cArrayTooLarge, 0},
      {"C pages of 4 MiB and one byte", "c", record((4 << 20) + 1, 8), cLayoutVertical,
       cArrayTooLarge, 0},
      {"XBM of 2^31 - 1 bytes", "xbm", record(8, INT32_MAX), 0,
       narrow ? formatOutputTooLarge : formatNoMemory, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Makes the first allocation fail. An allowed size therefore ends in formatNoMemory after one
    // call and no huge block is ever filled, while a refused size must end with no call at all.
    testAllocReset(1);
    FormatOptions options;
    options.cLayout = c.layout;
    FormatOutput untouched;
    EXPECT_EQ(row(c.format).write(&c.bitmap, &options, testAlloc, testRelease, &untouched),
              c.status)
        << formatReason(c.status);
    EXPECT_EQ(untouched.bytes, nullptr);
    EXPECT_EQ(testAllocState.calls, c.status == formatNoMemory ? 1u : 0u);
    if (c.request != 0) {
      EXPECT_EQ(testAllocState.lastRequest, c.request);
    }
  }
}

TEST_F(FormatsTest, EachFailedAllocationLeavesNothing) {
  const Image image(patterned(40, 30, 9));
  for (const Format& format : formatTable) {
    if (format.write == nullptr) continue;
    SCOPED_TRACE(format.name);
    // The reference file, made with std::malloc so that it cannot fail by the counter.
    const Bytes bytes = written(format, image.bitmap);
    // The writer and (where there is one) the reader, failing at each allocation in turn.
    for (std::size_t failAt = 1;; ++failAt) {
      SCOPED_TRACE(failAt);
      testAllocReset(failAt);
      FormatOutput output;
      // failAt grows until the writer makes fewer allocations than that and succeeds, which ends
      // the loop. So the test needs no knowledge of how many blocks a writer asks for, and a
      // writer with one more is covered without a change here.
      const int status = format.write(&image.bitmap, nullptr, testAlloc, testRelease, &output);
      if (status == formatOk) {
        EXPECT_TRUE(sameBytes(Bytes(output.bytes, output.bytes + output.size), bytes));
        testRelease(output.bytes);
        break;
      }
      EXPECT_EQ(status, formatNoMemory);
      EXPECT_EQ(output.bytes, nullptr);
      // A writer that fails at its second block or later must have released the earlier ones
      // itself, since the caller gets a null pointer and has nothing to free.
      EXPECT_EQ(testAllocState.live, 0u);
    }
    if (format.read == nullptr) continue;
    // The reader is tried with its first allocation failing, and must leave the record untouched.
    testAllocReset(1);
    MonoBitmap untouched;
    EXPECT_EQ(format.read(bytes.data(), bytes.size(), &untouched, testAlloc, testRelease),
              formatNoMemory);
    EXPECT_EQ(untouched.pixels, nullptr);
  }
}

TEST_F(FormatsTest, RefusesWhatItCannotWrite) {
  const Image image(fixtures[0].drawing);
  // Both variants are plain copies of the record. wrongSizes still points at the pixels of image,
  // which alone releases them.
  MonoBitmap noPixels = image.bitmap;
  noPixels.pixels = nullptr;
  MonoBitmap wrongSizes = image.bitmap;
  wrongSizes.byteCount += 1;
  struct Case {
    const char* what;
    const char* format;
    const MonoBitmap* bitmap;
    // Null takes the default name; an empty string is a name, and a refused one.
    const char* name;
    int layout;
    bool output;
    int status;
  };
  const Case cases[] = {
      {"no record", "pbm", nullptr, nullptr, 0, true, formatNoBitmap},
      {"no pixels", "bmp", &noPixels, nullptr, 0, true, formatNoBitmap},
      {"sizes that disagree", "escpos", &wrongSizes, nullptr, 0, true, formatNoBitmap},
      {"no output", "wbmp", &image.bitmap, nullptr, 0, false, formatNoOutput},
      {"a name with a dash", "xbm", &image.bitmap, "my-icon", 0, true, formatBadName},
      {"an empty name", "c", &image.bitmap, "", 0, true, formatBadName},
      {"a layout of 2", "c", &image.bitmap, nullptr, 2, true, formatBadLayout},
      {"a layout of -1", "c", &image.bitmap, nullptr, -1, true, formatBadLayout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormatOptions options;
    options.name = c.name;
    options.cLayout = c.layout;
    FormatOutput output;
    const Format& format = row(c.format);
    EXPECT_EQ(
        format.write(c.bitmap, &options, testAlloc, testRelease, c.output ? &output : nullptr),
        c.status);
    EXPECT_EQ(output.bytes, nullptr);
    // Arguments are checked before any memory is asked for, so none of these refusals needs a
    // release.
    EXPECT_EQ(testAllocState.calls, 0u);
  }
  // The formats that take no name or layout ignore them.
  FormatOptions ignored;
  ignored.name = "my-icon";
  ignored.cLayout = 7;
  EXPECT_TRUE(
      sameBytes(written(row("pbm"), image.bitmap, &ignored), written(row("pbm"), image.bitmap)));
}

TEST_F(FormatsTest, TheTableListsEachFormatOnceAndFindsIt) {
  // The order is part of the check: entry i of the table must have name i. A new format needs its
  // name here at the same place.
  const char* const names[] = {"wbmp", "pbm", "xbm", "c", "bmp", "png", "escpos"};
  ASSERT_EQ(formatCount, std::size(names));
  std::set<std::string> extensions;
  for (std::size_t i = 0; i < formatCount; ++i) {
    const Format& format = formatTable[i];
    SCOPED_TRACE(format.name);
    EXPECT_STREQ(format.name, names[i]);
    EXPECT_EQ(formatByName(names[i]), &format);
    EXPECT_TRUE(extensions.insert(format.extension).second);
    EXPECT_GT(std::strlen(format.description), 0u);
    EXPECT_EQ((format.options & formatTakesName) != 0,
              std::strcmp(format.name, "xbm") == 0 || std::strcmp(format.name, "c") == 0);
    EXPECT_EQ((format.options & formatTakesLayout) != 0, std::strcmp(format.name, "c") == 0);
    // Content lookup goes through the sniff functions, so a reader without one could not be
    // reached by formatReadImage.
    if (format.read != nullptr) {
      EXPECT_NE(format.sniff, nullptr);
    }
  }
  // Names are matched exactly, with no folding of case and no trimming. An empty or null name
  // finds nothing and does no harm.
  EXPECT_EQ(formatByName("XBM"), nullptr);
  EXPECT_EQ(formatByName("xbm "), nullptr);
  EXPECT_EQ(formatByName(""), nullptr);
  EXPECT_EQ(formatByName(nullptr), nullptr);
#ifdef RASTERQUILL_FORMATS_ZLIB
  EXPECT_NE(row("png").write, nullptr);
#else
  {
    // Without zlib the table still lists PNG, with a null writer, so callers must test write
    // before using it. Calling pngWrite directly answers pngNoDeflate.
    EXPECT_EQ(row("png").write, nullptr);
    FormatOutput output;
    const Image image(fixtures[0].drawing);
    EXPECT_EQ(pngWrite(&image.bitmap, nullptr, testAlloc, testRelease, &output), pngNoDeflate);
  }
#endif

  // Each writer's file is found as its own format by content, and by no other sniff.
  const Image image(patterned(19, 5, 2));
  for (const Format& format : formatTable) {
    if (format.write == nullptr) continue;
    SCOPED_TRACE(format.name);
    const Bytes bytes = written(format, image.bitmap);
    for (const Format& other : formatTable) {
      if (other.sniff == nullptr) continue;
      // Each sniff must accept its own format's file and refuse the others, so the lookup does not
      // depend on the table's order. A format without a sniff is found by none, and
      // formatByContent then answers null.
      EXPECT_EQ(other.sniff(bytes.data(), bytes.size()), &other == &format) << other.name;
    }
    EXPECT_EQ(formatByContent(bytes.data(), bytes.size()),
              format.sniff != nullptr ? &format : nullptr);
  }
  EXPECT_EQ(formatByContent(nullptr, 0), nullptr);
}

TEST_F(FormatsTest, EachStatusHasAReasonOfItsOwn) {
  std::set<std::string> reasons;
  // Relies on the statuses being consecutive from formatOk to formatLastStatus. Inserting the
  // reason in a set also catches two statuses that share a text.
  for (int status = formatOk; status <= formatLastStatus; ++status) {
    const std::string reason = formatReason(status);
    EXPECT_NE(reason, "unknown status") << status;
    EXPECT_TRUE(reasons.insert(reason).second) << reason;
    EXPECT_NE(reason.back(), '.') << reason;
  }
  EXPECT_STREQ(formatReason(formatLastStatus + 1), "unknown status");
  EXPECT_STREQ(formatReason(-1), "unknown status");
  // The limits they name are the constants'.
  EXPECT_NE(std::string(formatReason(formatBadName)).find(std::to_string(formatMaxNameBytes)),
            std::string::npos);
  // The limit is kept in bytes but the reason names it in pixels, so it is multiplied by 8.
  EXPECT_NE(std::string(formatReason(escposTooWide)).find(std::to_string(8 * escposMaxBytesPerRow)),
            std::string::npos);
  EXPECT_NE(
      std::string(formatReason(cArrayTooLarge)).find(std::to_string(cArrayMaxBytes >> 20) + " MiB"),
      std::string::npos);
  // What the refusals of formatReadImage say it reads is the table's readers.
  for (const Format& format : formatTable) {
    // The reasons write format names in capitals. For the entry "c" the text searched for is the
    // single letter C, so a capital C anywhere in either reason counts as naming that format.
    std::string upper = format.name;
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const int status : {formatUnknown, formatNotRead}) {
      const std::string reason = formatReason(status);
      EXPECT_EQ(reason.find(upper) != std::string::npos, format.read != nullptr)
          << format.name << " in: " << reason;
    }
  }
}

TEST_F(FormatsTest, NamesAreCIdentifiers) {
  struct Case {
    const char* name;
    bool ok;
  };
  // The cases keep pointers into this string and the next, so both must outlive the table.
  const std::string longest(formatMaxNameBytes, 'a');
  const std::string tooLong(formatMaxNameBytes + 1, 'a');
  const Case cases[] = {
      {"icon", true},           {"_8x8", true},   {"Logo_2", true},
      {longest.c_str(), true},  {"", false},      {"8x8", false},
      {"my-icon", false},       {"a b", false},   {"caf\xC3\xA9", false},
      {tooLong.c_str(), false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "null" : c.name);
    EXPECT_EQ(formatCheckName(c.name), c.ok ? formatOk : formatBadName);
  }
  // Built without operator+, whose inlined copy GCC 12 takes for an overlapping one.
  const auto longName = [](char c) { return std::string(70, c).append(".h"); };
  // A name may not begin with a digit, so an underscore is put in front. The limit counts the
  // underscore: what remains is one underscore and formatMaxNameBytes - 1 nines.
  std::string underscoreThenNines(formatMaxNameBytes, '9');
  underscoreThenNines[0] = '_';
  struct File {
    std::string fileName;
    std::string name;
  };
  // The folder goes first, with either kind of slash, then the last extension only, so a.b.c keeps
  // a.b. Each byte that cannot stand in an identifier becomes an underscore, hence two for the two
  // UTF-8 bytes of one accented letter. When nothing is left, the name is "image".
  const File files[] = {
      {"icon.xbm", "icon"},
      {"icons/Logo-2.xbm", "Logo_2"},
      {"C:\\art\\8x8.h", "_8x8"},
      {"a.b.c", "a_b"},
      {"no extension", "no_extension"},
      {"caf\xC3\xA9.h", "caf__"},
      {".xbm", "image"},
      {"dir/", "image"},
      {"", "image"},
      {longName('x'), std::string(formatMaxNameBytes, 'x')},
      {longName('9'), underscoreThenNines},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.fileName);
    const FormatName made = formatNameFromFile(f.fileName.c_str());
    EXPECT_EQ(made.text, f.name);
    // What is made from a file name must itself pass the check, whatever the file was called.
    EXPECT_EQ(formatCheckName(made.text), formatOk);
  }
  EXPECT_STREQ(formatNameFromFile(nullptr).text, "image");
}

#ifdef _WIN32
// Windows' own BMP decoder (under wine, wine's): the file loaded by LoadImageW as a DIB section
// and its pixels asked back by GetDIBits as 32-bit top-down rows.
TEST_F(FormatsTest, WindowsLoadsTheBmp) {
  TempDir dir;
  for (const Drawing& drawing :
       {fixtures[0].drawing, fixtures[5].drawing, patterned(100, 70, 21)}) {
    SCOPED_TRACE(testing::Message() << drawing[0].size() << " x " << drawing.size());
    const Image image(drawing);
    const std::filesystem::path path = dir / "image.bmp";
    writeFileBytes(path, written(row("bmp"), image.bitmap));
    // LR_CREATEDIBSECTION keeps the bitmap in the file's own depth instead of converting it to the
    // screen's colours.
    const auto bitmap =
        static_cast<HBITMAP>(LoadImageW(nullptr, path.wstring().c_str(), IMAGE_BITMAP, 0, 0,
                                        LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr) << "LoadImageW: error " << GetLastError();
    const auto width = static_cast<LONG>(drawing[0].size());
    const auto height = static_cast<LONG>(drawing.size());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel each row is already a multiple of 4 bytes, so rows follow one another
    // without padding and y * width + x finds a pixel.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info,
                               DIB_RGB_COLORS);
    // The device context and the bitmap are released before the check of rows, which may leave the
    // test.
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    ASSERT_EQ(rows, height);
    Drawing seen;
    for (LONG y = 0; y < height; ++y) {
      std::string line;
      for (LONG x = 0; x < width; ++x) {
        const std::uint32_t bgr = pixels[static_cast<std::size_t>(y * width + x)];
        // A pixel counts as ink when all three colour bytes are in the lower half; the fourth byte
        // is ignored.
        line += (bgr & 0xFFu) < 128 && (bgr >> 8 & 0xFFu) < 128 && (bgr >> 16 & 0xFFu) < 128 ? '#'
                                                                                             : '.';
      }
      seen.push_back(line);
    }
    EXPECT_EQ(seen, drawing);
  }
}
#endif

#ifdef RASTERQUILL_FORMATS_CONSUMERS
// The real consumers, run on this machine: each must see exactly the drawing.

// Reads a plain PBM (P1), digits packed or spaced; 1 = black. false when it is none.
bool parsePlainPbm(const std::string& text, Drawing* drawing) {
  // Reading with >> skips white space, so digits may be packed or spaced and lines may break
  // anywhere. Comments are not understood, and text after the last pixel is not looked at. On
  // false the drawing may hold the rows read so far.
  std::istringstream in(text);
  std::string magic;
  std::size_t width = 0, height = 0;
  in >> magic >> width >> height;
  if (!in || magic != "P1") return false;
  for (std::size_t y = 0; y < height; ++y) {
    std::string row;
    for (std::size_t x = 0; x < width; ++x) {
      char c = 0;
      if (!(in >> c) || (c != '0' && c != '1')) return false;
      row += c == '1' ? '#' : '.';
    }
    drawing->push_back(row);
  }
  return true;
}

// A tool found at configure time, or the reason its tests cannot run.
bool haveTool(const char* path, const char* what) {
  // An empty path means the tool was not found when the build was configured. With
  // RASTERQUILL_REQUIRE_TOOLS set, a failure is recorded before the answer false; the test then
  // skips its work but still counts as failed.
  if (path[0] != '\0') return true;
  if (std::getenv("RASTERQUILL_REQUIRE_TOOLS") != nullptr) {
    ADD_FAILURE() << what << " is required but was not found at configure time";
  }
  return false;
}
// A macro rather than a function, because GTEST_SKIP returns from the function it stands in, and
// that must be the test's body.
#define REQUIRE_TOOL(path, what) \
  if (!haveTool(path, what)) GTEST_SKIP() << what << " not found at configure time"

std::vector<Drawing> consumerDrawings() {
  std::vector<Drawing> drawings;
  for (const Fixture& fixture : fixtures)
    drawings.push_back(fixture.drawing);
  drawings.push_back(patterned(100, 70, 21));
  return drawings;
}

class FormatsConsumerTest : public ::testing::Test {
 protected:
  // Writes drawing as format into dir/image.<extension>; answers the file's path.
  std::string writeImage(const Drawing& drawing, const char* format, int layout = 0) {
    // The file name depends on the extension alone, so a later image of the same format replaces
    // the earlier one. A path must be used before the next call for that format.
    const Image image(drawing);
    FormatOptions options;
    options.cLayout = layout;
    const Format& f = row(format);
    const std::string path = (dir / (std::string("image.") + f.extension)).string();
    writeFileBytes(path, written(f, image.bitmap, &options));
    return path;
  }
  // Runs a shell command line (a pipeline fails when any of its programs does) and checks
  // that it printed the drawing as a plain PBM.
  void expectDrawing(const std::string& command, const Drawing& drawing) {
    // Without pipefail the shell would answer the status of the last program alone, and a consumer
    // that failed before the pipe could go unnoticed.
    const RunResult run = runProgram({"/bin/bash", "-o", "pipefail", "-c", command}, dir.path());
    // A failed ASSERT leaves this method only; the calling test goes on to its next drawing.
    ASSERT_EQ(run.status, 0) << command << "\n" << run.err;
    Drawing seen;
    ASSERT_TRUE(parsePlainPbm(run.out, &seen)) << command << " printed:\n" << run.out;
    ASSERT_EQ(seen.size(), drawing.size()) << command;
    for (std::size_t y = 0; y < drawing.size(); ++y)
      ASSERT_EQ(seen[y], drawing[y]) << command << ", row " << y;
  }
  TempDir dir;
};

std::string quoted(const std::string& word) {
  // Keeps spaces and other special characters from the shell. The word itself must hold no single
  // quote, which would end the quoting.
  return "'" + word + "'";
}

TEST_F(FormatsConsumerTest, NetpbmReadsPbmPngBmpAndXbm) {
  REQUIRE_TOOL(PNMTOPLAINPNM, "netpbm (pnmtoplainpnm, pnmfile, pngtopam, bmptopnm, xbmtopbm)");
  struct Case {
    const char* format;
    std::string toPbm;  // the netpbm program that turns the file into a PBM
  };
  // The PBM goes through cat unchanged, so pnmtoplainpnm reads our file itself; the others are
  // converted first. In each case the pipeline ends in a plain PBM for expectDrawing.
  const Case cases[] = {{"pbm", "cat"}, {"png", PNGTOPAM}, {"bmp", BMPTOPNM}, {"xbm", XBMTOPBM}};
  for (const Drawing& drawing : consumerDrawings()) {
    SCOPED_TRACE(testing::Message() << drawing[0].size() << " x " << drawing.size());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.format);
      const std::string path = writeImage(drawing, c.format);
      expectDrawing(quoted(c.toPbm) + " " + quoted(path) + " | " + quoted(PNMTOPLAINPNM), drawing);
      // The PBM netpbm reads is ours as it is, not a conversion of it.
      if (std::strcmp(c.format, "pbm") == 0) {
        const RunResult run = runProgram({PNMFILE, path}, dir.path());
        EXPECT_NE(run.out.find("PBM raw, " + std::to_string(drawing[0].size()) + " by " +
                               std::to_string(drawing.size())),
                  std::string::npos)
            << run.out;
      }
    }
  }
}

TEST_F(FormatsConsumerTest, ImageMagickReadsPbmXbmBmpAndPng) {
  REQUIRE_TOOL(CONVERT, "ImageMagick's convert");
  for (const Drawing& drawing : consumerDrawings()) {
    SCOPED_TRACE(testing::Message() << drawing[0].size() << " x " << drawing.size());
    for (const char* format : {"pbm", "xbm", "bmp", "png"}) {
      SCOPED_TRACE(format);
      const std::string path = writeImage(drawing, format);
      // -compress none makes ImageMagick write the plain form with digits, P1, the one
      // parsePlainPbm accepts.
      expectDrawing(quoted(CONVERT) + " " + quoted(path) + " -compress none pbm:-", drawing);
    }
  }
}

TEST_F(FormatsConsumerTest, PillowAndQtReadPbmXbmBmpAndPng) {
  REQUIRE_TOOL(SYSTEM_PYTHON, "Debian's python3");
  const std::string script = std::string(CONSUMERS_DIR) + "/read_image.py";
  std::vector<std::string> missing;
  for (const char* library : {"pillow", "qt"}) {
    SCOPED_TRACE(library);
    // Asks for a file that does not exist, to learn whether the library loads: status 3 stands for
    // a missing library, and any other status lets the real images run.
    const RunResult probe = runProgram(
        {SYSTEM_PYTHON, script, library, std::string(CONSUMERS_DIR) + "/no-such-file"}, dir.path());
    if (probe.status == 3) {
      if (std::getenv("RASTERQUILL_REQUIRE_TOOLS") != nullptr) {
        ADD_FAILURE() << library << " is required (Debian: python3-pil, python3-pyqt5)";
      }
      std::printf("skipped: %s not installed for %s\n", library, SYSTEM_PYTHON);
      missing.push_back(library);
      // One missing library does not stop the other from being tested. The test is reported as
      // skipped only when both are missing.
      continue;
    }
    for (const Drawing& drawing : consumerDrawings()) {
      SCOPED_TRACE(testing::Message() << drawing[0].size() << " x " << drawing.size());
      for (const char* format : {"pbm", "xbm", "bmp", "png"}) {
        SCOPED_TRACE(format);
        const std::string path = writeImage(drawing, format);
        expectDrawing(
            quoted(SYSTEM_PYTHON) + " " + quoted(script) + " " + library + " " + quoted(path),
            drawing);
      }
    }
  }
  if (missing.size() == 2) GTEST_SKIP() << "neither Pillow nor PyQt5 is installed";
}

TEST_F(FormatsConsumerTest, LibX11ReadsTheXbm) {
  REQUIRE_TOOL(HOST_CC, "a C compiler for the build machine");
  const std::string program = (dir / "x11_read_xbm").string();
  const RunResult built =
      runProgram({HOST_CC, "-std=c11", "-Wall", "-Wextra", "-Werror", "-o", program,
                  std::string(CONSUMERS_DIR) + "/x11_read_xbm.c", "-lX11"},
                 dir.path());
  // A build that fails for want of the header is a missing package and is skipped, or fails when
  // tools are required. Any other build error is a failure of the test.
  if (built.status != 0 && built.err.find("X11/Xlib.h") != std::string::npos) {
    if (std::getenv("RASTERQUILL_REQUIRE_TOOLS") != nullptr) {
      FAIL() << "libX11's headers are required (Debian: libx11-dev)";
    }
    GTEST_SKIP() << "libX11's headers not installed (Debian: libx11-dev)";
  }
  ASSERT_EQ(built.status, 0) << built.err;
  for (const Drawing& drawing : consumerDrawings()) {
    SCOPED_TRACE(testing::Message() << drawing[0].size() << " x " << drawing.size());
    expectDrawing(quoted(program) + " " + quoted(writeImage(drawing, "xbm")), drawing);
  }
}

TEST_F(FormatsConsumerTest, PngcheckFindsNothingToSay) {
  REQUIRE_TOOL(PNGCHECK, "pngcheck");
  std::vector<Drawing> drawings = consumerDrawings();
  drawings.push_back(patterned(3000, 3000, 11));  // two IDAT chunks
  for (const Drawing& drawing : drawings) {
    SCOPED_TRACE(testing::Message() << drawing[0].size() << " x " << drawing.size());
    // With -q pngcheck reports problems only, so silence together with status 0 means it found
    // none.
    const RunResult run = runProgram({PNGCHECK, "-q", writeImage(drawing, "png")}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
  }
}

TEST_F(FormatsConsumerTest, CompilersBuildTheDrawersOfTheCAndXbmOutputs) {
  REQUIRE_TOOL(HOST_CC, "gcc");
  REQUIRE_TOOL(HOST_CXX, "g++");
  struct Case {
    const char* format;
    int layout;
    const char* drawer;  // the drawer's macro
  };
  const Case cases[] = {
      {"c", cLayoutHorizontal, "DRAW_BITMAP"},
      {"c", cLayoutVertical, "DRAW_PAGES"},
      {"xbm", 0, "DRAW_XBITMAP"},
  };
  struct Language {
    const char* compiler;
    std::vector<std::string> options;
  };
  // -x c++ makes g++ take the .c sources as C++. It applies to the files after it on the command
  // line, so these options have to come before them.
  const Language languages[] = {
      {HOST_CC, {"-std=c11"}},
      {HOST_CXX, {"-x", "c++", "-std=c++17"}},
  };
  const std::string consumers = CONSUMERS_DIR;
  for (const Drawing& drawing : consumerDrawings()) {
    SCOPED_TRACE(testing::Message() << drawing[0].size() << " x " << drawing.size());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.drawer);
      // The returned path is not needed: the drawer finds the image under its fixed name through
      // -I. below.
      writeImage(drawing, c.format, c.layout);
      for (const Language& language : languages) {
        SCOPED_TRACE(language.compiler);
        std::vector<std::string> command = {language.compiler};
        command.insert(command.end(), language.options.begin(), language.options.end());
        const std::string program = (dir / "drawer").string();
        for (const char* option : {"-Wall", "-Wextra", "-Werror", "-pedantic", "-I."})
          command.push_back(option);
        // Selects the part of draw.c that matches the layout just written; a wrong pair would
        // print another drawing.
        command.push_back(std::string("-D") + c.drawer);
        command.push_back(consumers + "/draw.c");
        // The C header again, in a unit that uses none of it: no warning, no second definition.
        if (std::strcmp(c.format, "c") == 0) command.push_back(consumers + "/unused.c");
        // The same program file is built anew for each case and language, so it has to be run
        // before the next build replaces it.
        command.insert(command.end(), {"-o", program});
        const RunResult built = runProgram(command, dir.path());
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_EQ(built.err, "");
        expectDrawing(quoted(program), drawing);
      }
    }
  }
}
#endif

}  // namespace
