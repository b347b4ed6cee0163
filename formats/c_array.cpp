// c: a C/C++ header for firmware, the image as one byte array in either display layout.
#include <cstring>

#include "format_internal.h"
#include "rasterquill/formats.h"

using namespace formats_internal;

namespace {

// "  0xe8, 0x80,\n": a line of values, each followed by a comma and a space or the line's end.
constexpr char lineStart[] = "  ";
constexpr std::size_t lineStartLength = sizeof lineStart - 1;
// A bitmap byte as the text of its ink byte.
constexpr auto inkTexts = valueTexts([](unsigned byte) { return ~byte; });

// Flash on AVR, where drawBitmap and drawXBMP read the array with pgm_read_byte; plain const
// data elsewhere, with no Arduino header needed. Defined once for any number of these headers.
constexpr char progmemBlock[] =
    "#ifndef RASTERQUILL_PROGMEM\n"
    "#if defined(__AVR__)\n"
    "#include <avr/pgmspace.h>\n"
    "#define RASTERQUILL_PROGMEM PROGMEM\n"
    "#else\n"
    "#define RASTERQUILL_PROGMEM\n"
    "#endif\n"
    "#endif\n\n";

// The comment on the layout, around the name of the width's define.
struct LayoutComment {
  const char* before;
  const char* after;
};
constexpr LayoutComment horizontalComment = {
    " rows top to bottom of (",
    "_width + 7) / 8 bytes, the leftmost pixel in the\n// most significant bit, 1 = ink: "
    "Adafruit GFX drawBitmap.\n"};
constexpr LayoutComment verticalComment = {
    " pages of 8 rows top to bottom, each ",
    "_width bytes, one a column left to right\n// with the page's top row in the least "
    "significant bit, 1 = ink: SSD1306 and SH1106 pages,\n// u8g2 tiles.\n"};

// The lines of values, a row or a page each; out has room for them all.
struct Lines {
  std::uint8_t* out;
  void start() {
    std::memcpy(out, lineStart, lineStartLength);
    out += lineStartLength;
  }
  // The value of ink byte; the array's end follows the last line, so every value has the
  // room of its 8-byte move.
  void value(std::uint8_t ink) {
    std::memcpy(out, inkTexts[static_cast<std::uint8_t>(~ink)].data(), 8);
    out += valueTextBytes;
  }
  // The same for a bitmap byte.
  void bitmapValue(std::uint8_t byte) {
    std::memcpy(out, inkTexts[byte].data(), 8);
    out += valueTextBytes;
  }
  void end() { out[-1] = '\n'; }
};

void writeHorizontal(const MonoBitmap* bitmap, Lines* lines) {
  const std::size_t perRow = rowBytes(bitmap);
  const std::uint8_t mask = lastByteMask(bitmap->width);
  for (std::int64_t y = 0; y < bitmap->height; ++y) {
    const std::uint8_t* row = rowAt(bitmap, y);
    lines->start();
    for (std::size_t x = 0; x + 1 < perRow; ++x)
      lines->bitmapValue(row[x]);
    lines->value(static_cast<std::uint8_t>(~row[perRow - 1] & mask));
    lines->end();
  }
}

// Eight ink bytes, one a row of a page (row k in byte k of the word), turned into the eight
// columns they hold: byte c of the answer holds bit c of every row, row k in its bit k.
std::uint64_t transposeBits(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAu;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCu;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0u;
  return x ^ t ^ (t << 28);
}

void writeVertical(const MonoBitmap* bitmap, Lines* lines) {
  const std::size_t perRow = rowBytes(bitmap);
  const std::uint8_t mask = lastByteMask(bitmap->width);
  for (std::int64_t top = 0; top < bitmap->height; top += 8) {
    const std::int64_t rows = bitmap->height - top < 8 ? bitmap->height - top : 8;
    lines->start();
    for (std::size_t group = 0; group < perRow; ++group) {
      std::uint64_t word = 0;
      for (std::int64_t k = 0; k < rows; ++k) {
        std::uint8_t ink = static_cast<std::uint8_t>(~rowAt(bitmap, top + k)[group]);
        if (group + 1 == perRow) ink &= mask;
        word |= std::uint64_t{ink} << (8 * k);
      }
      const std::uint64_t columns = transposeBits(word);
      const std::size_t left = static_cast<std::size_t>(bitmap->width) - 8 * group;
      const std::size_t count = left < 8 ? left : 8;
      // The leftmost column is the rows' most significant bit: byte 7 of the columns.
      for (std::size_t j = 0; j < count; ++j)
        lines->value(static_cast<std::uint8_t>(columns >> (8 * (7 - j))));
    }
    lines->end();
  }
}

}  // namespace

int cArrayWrite(const MonoBitmap* bitmap, const FormatOptions* options, AllocFn alloc,
                ReleaseFn release, FormatOutput* output) {
  if (const int status = checkWriter(bitmap, alloc, release, output); status != formatOk) {
    return status;
  }
  const char* name = arrayName(options);
  if (name == nullptr) return formatBadName;
  const int layout = options != nullptr ? options->cLayout : cLayoutHorizontal;
  if (layout != cLayoutHorizontal && layout != cLayoutVertical) return formatBadLayout;
  const bool vertical = layout == cLayoutVertical;

  const auto width = static_cast<std::uint64_t>(bitmap->width);
  const auto height = static_cast<std::uint64_t>(bitmap->height);
  const std::uint64_t pages = (height + 7) / 8;
  const std::uint64_t lineCount = vertical ? pages : height;
  const std::uint64_t perLine = vertical ? width : static_cast<std::uint64_t>(bitmap->bytesPerRow);
  if (lineCount * perLine > cArrayMaxBytes) return cArrayTooLarge;

  char widthText[16];
  char heightText[16];
  char pagesText[16];
  widthText[putDecimal(width, reinterpret_cast<std::uint8_t*>(widthText))] = '\0';
  heightText[putDecimal(height, reinterpret_cast<std::uint8_t*>(heightText))] = '\0';
  pagesText[putDecimal(pages, reinterpret_cast<std::uint8_t*>(pagesText))] = '\0';
  const LayoutComment& comment = vertical ? verticalComment : horizontalComment;
  TextParts prologue;
  prologue.add({"// ",         name,         ":",        comment.before, name,
                comment.after, "#ifndef ",   name,       "_H\n#define ", name,
                "_H\n\n",      progmemBlock, "#define ", name,           "_width ",
                widthText,     "\n#define ", name,       "_height ",     heightText,
                "\n"});
  if (vertical) prologue.add({"#define ", name, "_pages ", pagesText, "\n"});
  prologue.add({"\nstatic const unsigned char ", name, "_bits[] RASTERQUILL_PROGMEM = {\n"});
  constexpr char epilogue[] = "};\n\n#endif\n";

  std::uint64_t size =
      std::strlen(epilogue) + lineCount * (lineStartLength + valueTextBytes * perLine);
  size += prologue.length();
  std::uint8_t* block = nullptr;
  if (const int status = takeBlock(size, alloc, &block); status != formatOk) return status;
  Lines lines{block};
  lines.out = prologue.put(lines.out);
  if (vertical) {
    writeVertical(bitmap, &lines);
  } else {
    writeHorizontal(bitmap, &lines);
  }
  lines.out += putText(epilogue, lines.out);
  const auto length = static_cast<std::size_t>(lines.out - block);
  giveOutput(block, length, length, output);
  return formatOk;
}
