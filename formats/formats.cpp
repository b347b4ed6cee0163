// The table of formats, its lookups, the statuses' texts and the arrays' names.
#include <cstring>

#include "format_internal.h"
#include "rasterquill/formats.h"

using namespace formats_internal;

// The order counts twice: front ends list the rows in it, and formatByContent answers the first
// row whose sniff agrees. A new row needs formatCount raised with it: too many rows do not
// compile, while too few leave a row with a null name, which formatByName would pass to strcmp.
const Format formatTable[formatCount] = {
    {"wbmp", "wbmp", "WBMP type 0, the default", 0, wbmpWriteFormat, wbmpReadFormat, wbmpSniff},
    {"pbm", "pbm", "netpbm raw bitmap, P4 (reads P1 too)", 0, pbmWrite, pbmRead, pbmSniff},
    {"xbm", "xbm", "X11 bitmap: u8g2 drawXBM, Adafruit GFX drawXBitmap", formatTakesName, xbmWrite,
     xbmRead, xbmSniff},
    {"c", "h", "C header for firmware: Adafruit GFX drawBitmap rows or SSD1306 pages",
     formatTakesName | formatTakesLayout, cArrayWrite, nullptr, nullptr},
    {"bmp", "bmp", "Windows bitmap, 1 bit a pixel", 0, bmpWrite, bmpRead, bmpSniff},
#ifdef RASTERQUILL_FORMATS_ZLIB
    {"png", "png", "PNG, 1-bit grey", 0, pngWrite, nullptr, pngSniff},
#else
    {"png", "png", "PNG, 1-bit grey", 0, nullptr, nullptr, pngSniff},
#endif
    {"escpos", "bin", "ESC/POS raster (GS v 0) for receipt printers", 0, escposWrite, nullptr,
     escposSniff},
};

// A linear search by strcmp, so case matters: "PBM" finds nothing. The answer points into the
// static table and is not to be released.
const Format* formatByName(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Format& format : formatTable) {
    if (std::strcmp(format.name, name) == 0) return &format;
  }
  return nullptr;
}

const Format* formatByContent(const std::uint8_t* bytes, std::size_t size) {
  // Null with size 0 goes on to the sniffs, which must therefore test size before they read a
  // byte.
  if (bytes == nullptr && size != 0) return nullptr;
  for (const Format& format : formatTable) {
    // The c row has no sniff and is passed over, so a C header is never reported as format c.
    if (format.sniff != nullptr && format.sniff(bytes, size)) return &format;
  }
  return nullptr;
}

int formatReadImage(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap, AllocFn alloc,
                    ReleaseFn release, const Format** format) {
  // Stays null when the argument checks refuse, so that the caller's format pointer is still given
  // a definite value below.
  const Format* found = nullptr;
  int status = checkReader(bytes, size, bitmap, alloc, release);
  if (status == formatOk) {
    found = formatByContent(bytes, size);
    if (found == nullptr) {
      status = formatUnknown;
    } else if (found->read == nullptr) {
      // found is kept here, so the caller learns which format it was (png or escpos) along with
      // the refusal.
      status = formatNotRead;
    } else {
      status = found->read(bytes, size, bitmap, alloc, release);
    }
  }
  // Set on failures too: after a reader's refusal the caller can still name the format that was
  // recognised.
  if (format != nullptr) *format = found;
  return status;
}

const char* formatReason(int status) {
  // A new status needs its case here, or it reads as "unknown status". The limits in the texts are
  // written out by hand and do not follow the constants in the header.
  switch (status) {
    case formatOk:
      return "done";
    case formatNoBitmap:
      return "no image to write";
    case formatNoOutput:
      return "nowhere to put the result";
    case formatBadName:
      return "the array's name must be a C identifier: 1 to 56 ASCII letters, digits and "
             "underscores, not starting with a digit";
    case formatBadLayout:
      return "the C layout must be horizontal or vertical";
    case formatNoMemory:
      return "not enough memory";
    case formatOutputTooLarge:
      return "the file would be larger than this machine's memory can address";
    case bmpTooLarge:
      return "the BMP would be over 2 GiB, more than its 31-bit size fields hold";
    case escposTooWide:
      // 524280 is escposMaxBytesPerRow times 8 pixels a byte: 65535 * 8.
      return "the image is over 524280 pixels wide, more than an ESC/POS block's 16-bit row "
             "count holds";
    case cArrayTooLarge:
      return "the C array would be over 4 MiB, more than compilers take in one array in reasonable "
             "memory";
    case pngNoDeflate:
      return "this build writes PNG only with a deflate from outside";
    case pngDeflateFailed:
      return "zlib could not compress the image";
    case pngBadStream:
      return "the compressed rows are no zlib stream";
    case formatNoInput:
      return "no bytes to read";
    case formatUnknown:
      return "not an image this reads: WBMP, PBM (P1, P4), XBM (X11) or 1-bit BMP";
    case formatNotRead:
      return "an image of a format that is written, not read: this reads WBMP, PBM (P1, P4), "
             "XBM (X11) or 1-bit BMP";
    case formatImageTooLarge:
      return "the image is larger than the 2 GiB of pixels a bitmap holds";
    case wbmpBadHeaderBytes:
      return "not a WBMP of type 0 without extension headers, at least 1 x 1: the only WBMP "
             "read";
    case wbmpCutShort:
      return "the WBMP ends before its header or its rows do";
    case pbmBadHeader:
      return "a PBM header (P1 or P4, then width and height of at least 1) is malformed";
    case pbmNotBitmap:
      return "a grey or colour netpbm image (P2, P3, P5, P6, P7): only bitmaps, P1 and P4, are "
             "read";
    case pbmBadPixel:
      return "a plain PBM (P1) pixel other than 0 or 1";
    case pbmCutShort:
      return "the PBM ends before its rows do";
    case xbmBadHeader:
      return "an XBM without its NAME_width and NAME_height defines of at least 1";
    case xbmShortValues:
      return "an X10 bitmap of short values: only X11 bitmaps, of char values, are read";
    case xbmBadArray:
      return "an XBM whose NAME_bits array of char values 0 to 255 is malformed";
    case xbmWrongCount:
      return "an XBM with fewer or more values than its width and height need";
    case bmpBadHeader:
      return "a BMP header (its sizes, planes, palette or where its rows start) is malformed";
    case bmpNotOneBit:
      return "a BMP of more than 1 bit a pixel: only 1-bit BMPs are read";
    case bmpCompressed:
      return "a compressed BMP: only uncompressed 1-bit BMPs are read";
    case bmpCutShort:
      return "the BMP ends before its palette or its rows do";
    default:
      return "unknown status";
  }
}

int formatCheckName(const char* name) {
  // An empty name fails here as well, its terminator being no identifier start, so the loop can
  // begin at the second character. The cast keeps bytes above 127 from turning negative where char
  // is signed.
  if (name == nullptr || !isIdentifierStart(static_cast<unsigned char>(name[0]))) {
    return formatBadName;
  }
  std::size_t length = 1;
  for (; name[length] != '\0'; ++length) {
    // Reached only when another character follows the first length ones: a name of 56 passes
    // because its terminator ends the loop, one of 57 is refused at index 56. However long the
    // name, nothing past that index is read.
    if (length == formatMaxNameBytes ||
        !isIdentifierPart(static_cast<unsigned char>(name[length]))) {
      return formatBadName;
    }
  }
  return formatOk;
}

FormatName formatNameFromFile(const char* fileName) {
  // Zeroed, so that a null fileName leaves text empty and falls through to the default name at the
  // end.
  FormatName made{};
  if (fileName != nullptr) {
    const char* base = fileName;
    // Both separators count on every platform, so a path from another system gives the same name.
    // A path ending in one leaves base at the terminator, hence an empty base name.
    for (const char* at = fileName; *at != '\0'; ++at) {
      if (*at == '/' || *at == '\\') base = at + 1;
    }
    // Searched from base, so a dot in a directory's name does not count: "v1.2/logo" keeps "logo".
    // With only a leading dot, as in ".xbm", end equals base and nothing is left; "a.b.c" gives
    // "a_b".
    const char* end = std::strrchr(base, '.');
    if (end == nullptr) end = base + std::strlen(base);
    std::size_t length = 0;
    // The underscore takes one of the 56 places, so a name with a leading digit keeps at most 55
    // characters of its own. The test of base against end keeps an empty base name from gaining
    // one.
    if (base < end && isDigit(static_cast<unsigned char>(*base))) made.text[length++] = '_';
    for (const char* at = base; at < end && length < formatMaxNameBytes; ++at) {
      const int c = static_cast<unsigned char>(*at);
      // Replaced byte by byte, so a character of two bytes in UTF-8 becomes two underscores.
      made.text[length++] = isIdentifierPart(c) ? static_cast<char>(c) : '_';
    }
    // length is at most formatMaxNameBytes, and text has one byte more for this terminator.
    made.text[length] = '\0';
  }
  // sizeof counts the terminator, so "image" is copied as 6 bytes and text stays a terminated
  // string.
  if (made.text[0] == '\0') std::memcpy(made.text, formatDefaultName, sizeof formatDefaultName);
  return made;
}
