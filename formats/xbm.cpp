// xbm: the X11 bitmap, C text with the leftmost pixel in each byte's LSB and 1 for black.
#include <cstring>

#include "format_internal.h"
#include "rasterquill/formats.h"

using namespace formats_internal;

namespace {

constexpr std::size_t valuesALine = 12;
constexpr char lineStart[] = "   ";
constexpr std::size_t lineStartLength = sizeof lineStart - 1;
constexpr std::size_t valueLength = 4;      // 0x1f
constexpr std::size_t separatorLength = 2;  // ", " or ",\n"
constexpr char arrayEnd[] = "};\n";

// The XBM value of a bitmap byte: its bits inverted (1 = black) and reversed (leftmost in the
// LSB), as text.
constexpr auto xbmTexts = valueTexts([](unsigned byte) { return reversedBits[~byte & 0xFFu]; });

// Skips white space and C comments; false when a comment is not closed.
bool skipBlanks(TextCursor* text) {
  while (!text->atEnd()) {
    if (isSpace(text->peek())) {
      ++text->at;
    } else if (text->startsWith("/*")) {
      text->at += 2;
      while (!text->atEnd() && !text->startsWith("*/"))
        ++text->at;
      if (text->atEnd()) return false;
      text->at += 2;
    } else if (text->startsWith("//")) {
      while (!text->atEnd() && text->peek() != '\n')
        ++text->at;
    } else {
      return true;
    }
  }
  return true;
}

// An identifier at the cursor: its start and length (0 when there is none).
std::size_t readIdentifier(TextCursor* text, const char** start) {
  *start = reinterpret_cast<const char*>(text->bytes + text->at);
  const std::size_t from = text->at;
  if (isIdentifierStart(text->peek())) {
    while (isIdentifierPart(text->peek()))
      ++text->at;
  }
  return text->at - from;
}

bool endsWith(const char* start, std::size_t length, const char* suffix) {
  const std::size_t suffixLength = std::strlen(suffix);
  return length >= suffixLength &&
         std::memcmp(start + length - suffixLength, suffix, suffixLength) == 0;
}

bool isWord(const char* start, std::size_t length, const char* word) {
  return length == std::strlen(word) && std::memcmp(start, word, length) == 0;
}

// A number, decimal or 0x hexadecimal, up to limit; false for anything else.
bool readNumber(TextCursor* text, std::uint64_t limit, std::uint64_t* value) {
  std::uint64_t number = 0;
  std::uint64_t base = 10;
  if (text->startsWith("0x") || text->startsWith("0X")) {
    text->at += 2;
    base = 16;
  }
  std::size_t digits = 0;
  for (;; ++digits, ++text->at) {
    const int c = text->peek();
    std::uint64_t digit = 0;
    if (isDigit(c)) {
      digit = static_cast<std::uint64_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint64_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint64_t>(c - 'A' + 10);
    } else {
      break;
    }
    number = number * base + digit;
    if (number > limit) return false;
  }
  *value = number;
  return digits > 0 && !isIdentifierPart(text->peek());
}

// The defines before the array: NAME_width and NAME_height, hot spots and others ignored.
int readDefines(TextCursor* text, std::uint64_t* width, std::uint64_t* height) {
  for (;;) {
    if (!skipBlanks(text)) return xbmBadHeader;
    if (!text->startsWith("#define")) break;
    text->at += std::strlen("#define");
    if (!skipBlanks(text)) return xbmBadHeader;
    const char* name = nullptr;
    const std::size_t length = readIdentifier(text, &name);
    if (length == 0 || !skipBlanks(text)) return xbmBadHeader;
    std::uint64_t value = 0;
    if (!readNumber(text, INT32_MAX, &value)) return xbmBadHeader;
    if (endsWith(name, length, "_width")) *width = value;
    if (endsWith(name, length, "_height")) *height = value;
  }
  return *width >= 1 && *height >= 1 ? formatOk : xbmBadHeader;
}

// The declaration up to its opening brace: `static unsigned char NAME_bits[] = {`, with
// `static`, `const`, `unsigned` or `signed` and attributes such as PROGMEM after the brackets.
int readDeclaration(TextCursor* text) {
  bool sawChar = false;
  const char* word = nullptr;
  std::size_t length = 0;
  for (;;) {
    if (!skipBlanks(text)) return xbmBadArray;
    const char* next = nullptr;
    const std::size_t nextLength = readIdentifier(text, &next);
    if (nextLength == 0) break;
    if (isWord(next, nextLength, "short")) return xbmShortValues;
    if (isWord(next, nextLength, "char")) {
      sawChar = true;
    } else if (!isWord(next, nextLength, "static") && !isWord(next, nextLength, "const") &&
               !isWord(next, nextLength, "unsigned") && !isWord(next, nextLength, "signed")) {
      word = next;
      length = nextLength;
    }
  }
  if (!sawChar || word == nullptr || !endsWith(word, length, "_bits")) return xbmBadArray;
  if (text->peek() != '[') return xbmBadArray;
  ++text->at;
  if (!skipBlanks(text)) return xbmBadArray;
  std::uint64_t ignored = 0;
  if (isDigit(text->peek()) && !readNumber(text, UINT32_MAX, &ignored)) return xbmBadArray;
  if (!skipBlanks(text) || text->peek() != ']') return xbmBadArray;
  ++text->at;
  for (;;) {  // attributes
    if (!skipBlanks(text)) return xbmBadArray;
    const char* attribute = nullptr;
    if (readIdentifier(text, &attribute) == 0) break;
  }
  if (text->peek() != '=') return xbmBadArray;
  ++text->at;
  if (!skipBlanks(text) || text->peek() != '{') return xbmBadArray;
  ++text->at;
  return formatOk;
}

// The values, into image; a trailing comma allowed.
int readValues(TextCursor* text, MonoBitmap* image) {
  const std::size_t count = static_cast<std::size_t>(image->byteCount);
  const std::size_t perRow = rowBytes(image);
  const std::uint8_t mask = lastByteMask(image->width);
  std::size_t got = 0;
  for (;;) {
    if (!skipBlanks(text)) return xbmBadArray;
    if (text->peek() == '}') break;
    std::uint64_t value = 0;
    if (!readNumber(text, 0xFF, &value)) return xbmBadArray;
    if (got == count) return xbmWrongCount;
    auto byte = static_cast<std::uint8_t>(~reversedBits[static_cast<std::uint8_t>(value)]);
    if (got % perRow == perRow - 1) byte &= mask;
    image->pixels[got++] = byte;
    if (!skipBlanks(text)) return xbmBadArray;
    if (text->peek() == '}') break;
    if (text->peek() != ',') return text->atEnd() ? xbmWrongCount : xbmBadArray;
    ++text->at;
  }
  return got == count ? formatOk : xbmWrongCount;
}

}  // namespace

int xbmWrite(const MonoBitmap* bitmap, const FormatOptions* options, AllocFn alloc,
             ReleaseFn release, FormatOutput* output) {
  if (const int status = checkWriter(bitmap, alloc, release, output); status != formatOk) {
    return status;
  }
  const char* name = arrayName(options);
  if (name == nullptr) return formatBadName;
  char width[16];
  char height[16];
  width[putDecimal(std::uint64_t(bitmap->width), reinterpret_cast<std::uint8_t*>(width))] = '\0';
  height[putDecimal(std::uint64_t(bitmap->height), reinterpret_cast<std::uint8_t*>(height))] = '\0';
  TextParts prologue;
  prologue.add({"#define ", name, "_width ", width, "\n#define ", name, "_height ", height,
                "\nstatic unsigned char ", name, "_bits[] = {\n"});
  std::uint64_t size = prologue.length();
  const auto count = static_cast<std::uint64_t>(bitmap->byteCount);
  const std::uint64_t lines = (count + valuesALine - 1) / valuesALine;
  size += lines * lineStartLength + count * valueLength + (count - 1) * separatorLength +
          std::strlen(arrayEnd);
  std::uint8_t* block = nullptr;
  if (const int status = takeBlock(size, alloc, &block); status != formatOk) return status;

  std::uint8_t* out = block;
  out = prologue.put(out);
  const std::size_t perRow = rowBytes(bitmap);
  // The padding of a row's last byte is set to white, which inverts to 0.
  const auto padding = static_cast<std::uint8_t>(~lastByteMask(bitmap->width));
  std::size_t inLine = 0;
  const auto put = [&](std::uint8_t byte, std::size_t length) {
    if (inLine == 0) {
      std::memcpy(out, lineStart, lineStartLength);
      out += lineStartLength;
    }
    std::memcpy(out, xbmTexts[byte].data(), length);
    out += valueTextBytes;
    if (++inLine == valuesALine) {
      out[-1] = '\n';
      inLine = 0;
    }
  };
  const std::uint8_t* pixels = bitmap->pixels;
  for (std::int64_t y = 0; y < bitmap->height; ++y, pixels += perRow) {
    const bool lastRow = y + 1 == bitmap->height;
    for (std::size_t x = 0; x + 1 < perRow; ++x)
      put(pixels[x], 8);
    // The file's very last value has only the array's end after it: no room for 8 bytes.
    put(pixels[perRow - 1] | padding, lastRow ? valueLength : 8);
  }
  // The last separator gives way to the array's end.
  out -= separatorLength;
  out += putText(arrayEnd, out);
  const auto length = static_cast<std::size_t>(out - block);
  giveOutput(block, length, length, output);
  return formatOk;
}

bool xbmSniff(const std::uint8_t* bytes, std::size_t size) {
  TextCursor text{bytes, size};
  return skipBlanks(&text) && text.startsWith("#define");
}

int xbmRead(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap, AllocFn alloc,
            ReleaseFn release) {
  if (const int status = checkReader(bytes, size, bitmap, alloc, release); status != formatOk) {
    return status;
  }
  TextCursor text{bytes, size};
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  if (const int status = readDefines(&text, &width, &height); status != formatOk) return status;
  if (const int status = readDeclaration(&text); status != formatOk) return status;
  // A value takes two bytes at least, "0,": a file too short is refused before allocating.
  const std::uint64_t count = (width + 7) / 8 * height;
  if (2 * count - 1 > text.left()) return xbmWrongCount;
  MonoBitmap image;
  if (const int status = createImage(&image, width, height, alloc); status != formatOk) {
    return status;
  }
  const int status = readValues(&text, &image);
  return status == formatOk ? keepImage(&image, bitmap) : dropImage(&image, release, status);
}
