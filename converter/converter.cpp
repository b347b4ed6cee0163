#include "rasterquill/converter.h"

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rasterquill/bitmap.h"
#include "rasterquill/document.h"
#include "rasterquill/textutil.h"

namespace {

constexpr int expectedArguments = 2;  // source and destination, after the program name

constexpr char usageText[] =
    "utilisation :\n"
    "\n"
    "   rasterQuill  srce.txt  dest.wbmp\n"
    "\n"
    "arguments :\n"
    "\n"
    "   srce.txt         fichier TEXTE d'origine\n"
    "   dest.wbmp        fichier WBMP qui sera construit\n"
    "\n"
    "chaque . ou espace deviendra du fond, le reste deviendra du pixel.\n"
    "\n";

// The messages, each followed by two line feeds; %s is a file name as typed.
constexpr char cantReadMessage[] = "*** rasterQuill ERROR \"can't read \"%s\"\"\n\n";
constexpr char cantCreateImageMessage[] = "*** rasterQuill ERROR \"can't create image\"\n\n";
constexpr char cantWriteMessage[] = "*** rasterQuill ERROR \"can't write \"%s\"\"\n\n";
constexpr char cantWriteDocumentMessage[] = "*** rasterQuill ERROR \"can't write %s\"\n\n";

// Length of line i of a table of count pieces. Every piece but the last ends at the delimiter the
// split overwrote, just before the next piece, so only the last one needs a scan.
std::size_t lineLength(const StringTable lines, std::size_t count, std::size_t i) {
  if (i + 1 < count) return static_cast<std::size_t>(lines[i + 1] - lines[i]) - 1;
  return std::strlen(lines[i]);
}

constexpr std::int32_t pixelsPerByte = 8;

// Bit 7 of each byte of the result is set where that byte of v is a space or a full stop:
// eight bytes tested at once. A byte is zero after the XOR exactly when it matched, and the
// zero test is exact (no borrow crosses from one byte into the next).
std::uint64_t backgroundMarks(std::uint64_t v) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
  const auto zeroBytes = [](std::uint64_t t) { return ~(((t & low7) + low7) | t | low7); };
  return zeroBytes(v ^ (ones * ' ')) | zeroBytes(v ^ (ones * '.'));
}

// The eight pixels of eight text bytes, the first byte in the most significant bit.
std::uint8_t groupOf(const char* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes, sizeof v);
    // Gathers bit 7 of byte i into bit 7 - i of the top byte: every partial product lands on
    // its own bit, so nothing carries.
    constexpr std::uint64_t gather = 0x8040201008040201u;
    return static_cast<std::uint8_t>(((backgroundMarks(v) >> 7) * gather) >> 56);
  } else {
    unsigned bits = 0;
    for (std::int32_t bit = 0; bit < pixelsPerByte; ++bit) {
      bits = bits << 1 | (bytes[bit] == ' ' || bytes[bit] == '.' ? 1u : 0u);
    }
    return static_cast<std::uint8_t>(bits);
  }
}

// The eight pixels of one byte of a row starting at pixel x: the line's bytes below its length,
// background past it.
std::uint8_t pixelGroup(const char* line, std::int32_t length, std::int32_t x) {
  if (length - x >= pixelsPerByte) return groupOf(line + x);
  if (x >= length) return 0xFF;
  char padded[pixelsPerByte];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, line + x, static_cast<std::size_t>(length - x));
  return groupOf(padded);
}

// Sets every pixel of row y from its line, eight at a time; short lines are padded with
// background. The record comes by value: a copy whose address never escapes cannot be changed
// by the pixel stores, so once the setter is inlined its checks and fields stay in registers.
void drawLine(MonoBitmap image, std::int32_t y, const char* line, std::int32_t length) {
  // Counted in bytes, so that x never passes the largest width on its way out of the loop.
  for (std::int32_t column = 0; column < image.bytesPerRow; ++column) {
    const std::int32_t x = column * pixelsPerByte;
    bitmapSetPixelGroup(&image, x, y, pixelGroup(line, length, x));
  }
}

// Writes the image whole; false when the file cannot be opened, a write fails or the close fails
// (a full disk often shows only there).
bool writeImage(const MonoBitmap* image, const char* destination) {
  FileReplacement file;
  if (!replacementOpen(&file, destination)) return false;
  if (wbmpWrite(image, file.stream) != bitmapOk) {
    replacementAbandon(&file);
    return false;
  }
  return replacementCommit(&file);
}

// Writes the page whole to documentFileName.
bool writePage() {
  FileReplacement file;
  if (!replacementOpen(&file, documentFileName)) return false;
  // Its write errors stay in the stream's state, which the commit examines.
  expandDocument(packedDocument, file.stream);
  return replacementCommit(&file);
}

// The steps after loading; the caller owns and gives back the text and the table.
int convertLines(const StringTable lines, const char* destination, AllocFn alloc,
                 ReleaseFn release) {
  const std::size_t count = countEntries(lines);
  std::size_t n = count;
  // Exactly one trailing empty line is dropped: the one a final line feed leaves behind.
  if (n > 0 && lines[n - 1][0] == '\0') --n;

  std::size_t width = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t length = lineLength(lines, count, i);
    if (length > width) width = length;
  }
  MonoBitmap image;
  if (width > INT32_MAX || n > INT32_MAX ||
      bitmapCreate(&image, static_cast<std::int32_t>(width), static_cast<std::int32_t>(n), alloc) !=
          bitmapOk) {
    std::fputs(cantCreateImageMessage, stderr);
    return exitFailed;
  }
  for (std::size_t y = 0; y < n; ++y) {
    drawLine(image, static_cast<std::int32_t>(y), lines[y],
             static_cast<std::int32_t>(lineLength(lines, count, y)));
  }
  const bool written = writeImage(&image, destination);
  bitmapRelease(&image, release);
  if (!written) {
    std::fprintf(stderr, cantWriteMessage, destination);
    return exitFailed;
  }
  return exitConverted;
}

void* standardAlloc(std::size_t byteCount) {
  return std::malloc(byteCount);
}
void standardRelease(void* block) {
  std::free(block);
}

}  // namespace

int convertFile(const char* source, const char* destination, AllocFn alloc, ReleaseFn release) {
  char* text = loadTextFile(alloc, release, source);
  StringTable lines = splitText(alloc, text, textLineFeed);
  if (lines == nullptr) {
    std::fprintf(stderr, cantReadMessage, source);
    if (text != nullptr) release(text);
    return exitFailed;
  }
  const int status = convertLines(lines, destination, alloc, release);
  release(lines);
  release(text);
  return status;
}

int runConverter(int argc, char** argv) {
  if (argc != expectedArguments + 1) {
    std::fputs(usageText, stdout);
    return exitUsage;
  }
  return convertFile(argv[1], argv[2], standardAlloc, standardRelease);
}

int runProgram(int argc, char** argv) {
#ifdef SIGXFSZ
  // A write past a file-size limit then fails like any other, and the run says so.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  printBanner(stdout);
  // Fully buffered on a file or a pipe, the banner would otherwise come out at exit: after the
  // messages, or over an image written through /dev/stdout.
  std::fflush(stdout);
  if (!writePage()) {
    std::fprintf(stderr, cantWriteDocumentMessage, documentFileName);
    return exitFailed;
  }
  return runConverter(argc, argv);
}
