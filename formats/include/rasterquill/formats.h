// formats: a MonoBitmap written as the files of displays, printers and image tools (WBMP, PBM,
// XBM, C arrays, BMP, PNG, ESC/POS), and read back from the ones that have a reader: one table
// of them that every front end lists and uses, so that a format is added in one place.
//
// Contract
//   - formatTable holds a row a format: its name (as an option names it), its file extension,
//     a writer, a reader (null where the format is not read back) and a sniff that tells the
//     format by its content (null where it cannot be told). formatByName and formatByContent
//     find a row; the rows' sniffs never answer yes to the same bytes.
//   - A writer reads the caller's MonoBitmap (never changed) and stores the whole file in ONE
//     block it gets from the caller's AllocFn. On formatOk the block is the caller's, described
//     by the FormatOutput, to be given back through the matching ReleaseFn. The block is exactly
//     the file's size, but for png, whose compressed size is known only once it is made: its
//     block is an upper bound (capacity), the file its first size bytes. On any other answer
//     nothing is left allocated and the FormatOutput is untouched.
//   - A reader reads the size bytes of a file in memory (only read, the caller's) and makes a
//     new MonoBitmap of it through the caller's AllocFn; on formatOk the record owns its block
//     (bitmapRelease). On any other answer nothing is left allocated and the record is
//     untouched. Nothing is allocated before the file is known to hold the whole image, so a
//     hostile size never makes it reserve more than about the file's own size.
//   - Every function answers a status: formatOk (0) or one of the positive codes below, shared
//     by the whole module; formatReason gives a one-line text for each, for the programs'
//     messages. A reader's refusal names what it reads instead.
//   - Limits, each refused before anything is allocated or written: every size is computed in
//     64 bits with its overflow checked and must fit std::size_t (formatOutputTooLarge); BMP's
//     fields are 31-bit (bmpMaxFileBytes); an ESC/POS block counts its row bytes and rows in 16
//     bits (escposMaxBytesPerRow, escposBandRows); a C array holds at most cArrayMaxBytes.
//   - The bits past the width in a bitmap's rows are never read: every format's padding is 0.
//     Multi-byte fields are in the byte order the format defines, whatever the machine's.
//   - No state of its own: any number of threads, one record each.
//   - png needs zlib's deflate. A build without zlib (the WebAssembly one) has the row with a
//     null writer; there pngStoreScanlines gives the bytes to compress, the platform's deflate
//     (CompressionStream, node:zlib) makes the zlib stream of them, and pngStoreFile wraps the
//     stream in the file. The bytes may differ between deflates, the pixels never.
//
// Options (FormatOptions): name, the array's name for xbm and c, a C identifier of 1 to
// formatMaxNameBytes bytes (formatCheckName; formatNameFromFile makes one of a file's name);
// cLayout, the layout of c. Writers ignore what they do not take (Format::options says what).
//
// The layouts, each with the 5 x 3 example (# ink = black, . white)
//
//     ###.#      as a MonoBitmap (1 = white, MSB leftmost): 10 78 20
//     #....
//     ##.##
//
// wbmp: WBMP type 0, as bitmap.h describes; its row wraps wbmpStore and wbmpParseHeader.
//   00 00 05 03 | 10 78 20
//
// pbm: netpbm raw bitmap. "P4\n<width> <height>\n" in decimal, then rows top to bottom of
//   ceil(width / 8) bytes, leftmost pixel in the MSB, 1 = BLACK, padding bits 0.
//   50 34 0A 35 20 33 0A | E8 80 D8
//   Read: P4 and plain P1 (a digit a pixel), any white space and # comments in the header.
//
// xbm: X11 bitmap, C text. Rows top to bottom of ceil(width / 8) bytes, leftmost pixel in the
//   LSB, 1 = BLACK; 12 values a line, X11's own layout:
//     #define NAME_width 5
//     #define NAME_height 3
//     static unsigned char NAME_bits[] = {
//        0x17, 0x01, 0x1b};
//   Read: as X11, GIMP and ImageMagick write it: any C comments and white space, hot spot
//   defines, `static`, `const`, `unsigned` or not, char values in hex or decimal; X10's short
//   values are refused.
//
// c: a C/C++ header for firmware: NAME_width, NAME_height (and NAME_pages) defines and one
//   static const byte array NAME_bits, in flash on AVR (PROGMEM, from <avr/pgmspace.h>), plain
//   const data elsewhere without any Arduino header; it compiles as C and as C++.
//   cLayoutHorizontal (Adafruit GFX drawBitmap): rows top to bottom of ceil(width / 8) bytes,
//     leftmost pixel in the MSB, 1 = ink; one line a row:          E8 80 D8
//   cLayoutVertical (SSD1306/SH1106 pages, u8g2 tiles): pages of 8 rows top to bottom, each
//     one byte a column left to right, the page's top row in the LSB, 1 = ink, rows past the
//     height 0; one line a page:                                    07 05 01 04 05
//
// bmp: Windows bitmap, 1 bit a pixel, every field little-endian.
//   offset  size  field
//   0       2     "BM"
//   2       4     the file's size
//   6       4     0
//   10      4     62: where the rows start
//   14      4     40: BITMAPINFOHEADER
//   18      4     width
//   22      4     height, positive: rows bottom-up
//   26      2     1 plane
//   28      2     1 bit a pixel
//   30      4     0: BI_RGB, uncompressed
//   34      4     the rows' size
//   38      4+4   bmpPixelsPerMetre across and down
//   46      4+4   2 colours used, 2 important
//   54      8     palette, B G R 0 each: 0 = black 00 00 00 00, 1 = white FF FF FF 00
//   62      ..    rows bottom to top, ceil(width / 32) * 4 bytes each, MSB leftmost, 1 = WHITE
//   5 x 3: 74 bytes; rows 20 00 00 00 | 78 00 00 00 | 10 00 00 00
//   Read: 1-bit BMPs with any of Windows' info headers (12, 40, 52, 56, 108, 124 bytes),
//   bottom-up or top-down, either palette order (a colour is white when its luma is at least
//   half); compressed ones and other depths are refused.
//
// png: 89 50 4E 47 0D 0A 1A 0A, then chunks (4-byte big-endian length, type, data, CRC-32 of
//   type and data): IHDR (width, height, depth 1, colour type 0 grey, deflate, filter 0, not
//   interlaced), IDAT chunks of at most pngIdatChunkBytes holding the zlib stream of the rows,
//   each a 00 byte (no filter) then ceil(width / 8) bytes, MSB leftmost, 1 = WHITE; IEND.
//   5 x 3 rows before deflate: 00 10 | 00 78 | 00 20
//
// escpos: what a receipt printer prints when the file is sent to it raw: a GS v 0 block (raster
//   bit image, normal size) a band of at most escposBandRows rows, top to bottom:
//     1D 76 30 00 xL xH yL yH  then y rows of x bytes, MSB leftmost, 1 = printed
//   where x = ceil(width / 8) = xL + 256 xH and y = the band's rows = yL + 256 yH.
//   1D 76 30 00 01 00 03 00 | E8 80 D8
#ifndef RASTERQUILL_FORMATS_H
#define RASTERQUILL_FORMATS_H

#include <cstddef>
#include <cstdint>

#include "rasterquill/bitmap.h"

// Statuses, shared by every function of the module.
inline constexpr int formatOk = 0;
// Writers
inline constexpr int formatNoBitmap = 1;        // null record, no pixel block, or bad sizes
inline constexpr int formatNoOutput = 2;        // null FormatOutput (or bitmap record to read into)
inline constexpr int formatBadName = 3;         // the array's name is no C identifier we write
inline constexpr int formatBadLayout = 4;       // cLayout is none of the layouts
inline constexpr int formatNoMemory = 5;        // the AllocFn answered null
inline constexpr int formatOutputTooLarge = 6;  // a size over what std::size_t holds
inline constexpr int bmpTooLarge = 7;           // the file would be over bmpMaxFileBytes
inline constexpr int escposTooWide = 8;         // a row over escposMaxBytesPerRow bytes
inline constexpr int cArrayTooLarge = 9;        // the array would be over cArrayMaxBytes
inline constexpr int pngNoDeflate = 10;         // this build has no zlib (see the contract)
inline constexpr int pngDeflateFailed = 11;     // zlib answered an error
inline constexpr int pngBadStream = 12;         // pngStoreFile: no zlib stream header
// Readers
inline constexpr int formatNoInput = 13;        // null bytes with a size above 0
inline constexpr int formatUnknown = 14;        // formatReadImage: no reader's sniff took it
inline constexpr int formatNotRead = 15;        // formatReadImage: a format written, not read
inline constexpr int formatImageTooLarge = 16;  // more pixels than a MonoBitmap holds
inline constexpr int wbmpBadHeaderBytes = 17;   // WBMP: another type, extension headers, 0 size
inline constexpr int wbmpCutShort = 18;         // WBMP: the file ends inside the header or rows
inline constexpr int pbmBadHeader = 19;         // PBM: magic, width or height malformed
inline constexpr int pbmNotBitmap = 20;         // a netpbm grey or colour image (P2, P3, P5-P7)
inline constexpr int pbmBadPixel = 21;          // PBM P1: a character that is no 0, 1 or space
inline constexpr int pbmCutShort = 22;          // PBM: the file ends inside the rows
inline constexpr int xbmBadHeader = 23;         // XBM: the width and height defines
inline constexpr int xbmShortValues = 24;       // XBM: an X10 bitmap (short values)
inline constexpr int xbmBadArray = 25;          // XBM: the array's declaration or a value
inline constexpr int xbmWrongCount = 26;        // XBM: fewer or more values than the image has
inline constexpr int bmpBadHeader = 27;         // BMP: signature, header size, sizes, offsets
inline constexpr int bmpNotOneBit = 28;         // BMP: another depth than 1 bit a pixel
inline constexpr int bmpCompressed = 29;        // BMP: compressed (RLE, bit fields, JPEG, PNG)
inline constexpr int bmpCutShort = 30;          // BMP: the file ends inside palette or rows
inline constexpr int formatLastStatus = bmpCutShort;

// Limits.
// An array's name, so that NAME_height keeps within the 63 significant characters C
// guarantees.
inline constexpr std::size_t formatMaxNameBytes = 56;
// The name when none is given.
inline constexpr char formatDefaultName[] = "image";
// A BMP file's size and offsets are 32-bit fields that readers take as signed.
inline constexpr std::uint64_t bmpMaxFileBytes = INT32_MAX;
// 2835 pixels a metre: 72 dots an inch.
inline constexpr std::int32_t bmpPixelsPerMetre = 2835;
// GS v 0 counts a row's bytes in xL xH: 16 bits.
inline constexpr std::int64_t escposMaxBytesPerRow = 65535;
// Rows a GS v 0 block: yH stays 0, within every printer's range (Epson's 1..2303, some 1..4095
// or 1..65535) and a band of a 576-dot head fits an 18 KB buffer.
inline constexpr std::int32_t escposBandRows = 255;
// A C array's bytes: 4 MiB, eight times a 2560 x 1600 panel's frame; gcc and clang take about
// half a gigabyte of memory and 7 seconds to compile an array of this size (measured).
inline constexpr std::uint64_t cArrayMaxBytes = 4u << 20;
// The data of one IDAT chunk.
inline constexpr std::uint32_t pngIdatChunkBytes = 1u << 20;

// The C layouts.
inline constexpr int cLayoutHorizontal = 0;
inline constexpr int cLayoutVertical = 1;

// What a writer takes beyond the bitmap; a null FormatOptions means these defaults.
struct FormatOptions {
  const char* name = nullptr;       // the array's name (xbm, c); null: formatDefaultName
  int cLayout = cLayoutHorizontal;  // c only
};

// A file a writer made: its block from the caller's AllocFn, now the caller's.
struct FormatOutput {
  std::uint8_t* bytes = nullptr;  // the block
  std::size_t size = 0;           // the file: the block's first size bytes
  std::size_t capacity = 0;       // the block's size: size, but for png an upper bound
};

// Writes bitmap's file into a new block; see the contract.
//   options: null for the defaults. alloc, release: the caller's pair; release gives back a
//   block the writer took before a failure (zlib's state included).
//   Returns formatOk; formatNoBitmap; formatNoOutput; then the format's own refusals.
typedef int (*FormatWriter)(const MonoBitmap* bitmap, const FormatOptions* options, AllocFn alloc,
                            ReleaseFn release, FormatOutput* output);
// Reads the file in bytes[0, size) into bitmap, a record that holds no block.
//   Returns formatOk; formatNoOutput for a null record; formatNoInput; formatNoMemory;
//   formatImageTooLarge; then the format's own refusals.
typedef int (*FormatReader)(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap,
                            AllocFn alloc, ReleaseFn release);
// Answers whether bytes[0, size) begin as a file of the format (bytes may be null for size 0).
typedef bool (*FormatSniff)(const std::uint8_t* bytes, std::size_t size);

// Format::options, the options a format takes.
inline constexpr unsigned formatTakesName = 1;
inline constexpr unsigned formatTakesLayout = 2;

struct Format {
  const char* name;         // "xbm": lower case, as --format names it
  const char* extension;    // "xbm": without its dot
  const char* description;  // one line for --help: "X11 bitmap (u8g2 drawXBM, ...)"
  unsigned options;         // formatTakesName | formatTakesLayout, or 0
  FormatWriter write;       // null only for png in a build without zlib
  FormatReader read;        // null: not read back
  FormatSniff sniff;        // null: not told by its content
};

// The formats, wbmp first, in the order the front ends list them.
inline constexpr std::size_t formatCount = 7;
extern const Format formatTable[formatCount];

// The row named name (exactly, lower case); null for none or a null name.
const Format* formatByName(const char* name);
// The row whose sniff takes bytes[0, size); null for none.
const Format* formatByContent(const std::uint8_t* bytes, std::size_t size);

// Reads a file of any format that has a reader, told by its content.
//   format: where the row found goes (null when none was), or null.
//   Returns the reader's answer; formatNoOutput for a null record or memory function;
//   formatNoInput; formatUnknown when no sniff took the bytes; formatNotRead when a format
//   without reader (png, escpos) did.
int formatReadImage(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap, AllocFn alloc,
                    ReleaseFn release, const Format** format);

// A one-line text for status, without a final full stop: "a BMP of more than 1 bit a pixel:
// only 1-bit BMPs are read". A static string; "unknown status" for a code not listed above.
const char* formatReason(int status);

// Answers formatOk when name is a C identifier of 1 to formatMaxNameBytes ASCII letters,
// digits and underscores, not starting with a digit; formatBadName otherwise (null included).
int formatCheckName(const char* name);

// A name made of a file's name: its base name (after the last '/' or '\'), up to its last dot,
// each byte other than an ASCII letter, digit or underscore made '_', '_' put before a leading
// digit, cut to formatMaxNameBytes; formatDefaultName when nothing is left. Always passes
// formatCheckName. "icons/Logo-2.xbm" -> "Logo_2", "8x8.h" -> "_8x8".
struct FormatName {
  char text[formatMaxNameBytes + 1];
};
FormatName formatNameFromFile(const char* fileName);

// The writer of each format, as in its table row (pngWrite answers pngNoDeflate without zlib).
int wbmpWriteFormat(const MonoBitmap* bitmap, const FormatOptions* options, AllocFn alloc,
                    ReleaseFn release, FormatOutput* output);
int pbmWrite(const MonoBitmap* bitmap, const FormatOptions* options, AllocFn alloc,
             ReleaseFn release, FormatOutput* output);
int xbmWrite(const MonoBitmap* bitmap, const FormatOptions* options, AllocFn alloc,
             ReleaseFn release, FormatOutput* output);
int cArrayWrite(const MonoBitmap* bitmap, const FormatOptions* options, AllocFn alloc,
                ReleaseFn release, FormatOutput* output);
int bmpWrite(const MonoBitmap* bitmap, const FormatOptions* options, AllocFn alloc,
             ReleaseFn release, FormatOutput* output);
int pngWrite(const MonoBitmap* bitmap, const FormatOptions* options, AllocFn alloc,
             ReleaseFn release, FormatOutput* output);
int escposWrite(const MonoBitmap* bitmap, const FormatOptions* options, AllocFn alloc,
                ReleaseFn release, FormatOutput* output);

// The readers and sniffs of the rows that have them.
int wbmpReadFormat(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap, AllocFn alloc,
                   ReleaseFn release);
int pbmRead(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap, AllocFn alloc,
            ReleaseFn release);
int xbmRead(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap, AllocFn alloc,
            ReleaseFn release);
int bmpRead(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap, AllocFn alloc,
            ReleaseFn release);
bool wbmpSniff(const std::uint8_t* bytes, std::size_t size);
bool pbmSniff(const std::uint8_t* bytes, std::size_t size);
bool xbmSniff(const std::uint8_t* bytes, std::size_t size);
bool bmpSniff(const std::uint8_t* bytes, std::size_t size);
bool pngSniff(const std::uint8_t* bytes, std::size_t size);
bool escposSniff(const std::uint8_t* bytes, std::size_t size);

// png in two steps, for a build whose deflate is outside (see the contract); the native writer
// streams the same bytes through zlib instead.
// The bytes PNG compresses: each row a 00 byte then its ceil(width / 8) bytes, padding 0;
// exactly (1 + ceil(width / 8)) * height bytes in one block from alloc.
//   Returns formatOk; formatNoBitmap; formatNoOutput; formatOutputTooLarge; formatNoMemory.
int pngStoreScanlines(const MonoBitmap* bitmap, AllocFn alloc, FormatOutput* output);
// The PNG file of a width x height image around zlib, the zlib stream (RFC 1950) of its
// scanlines (only read), in one block of exactly the file's size from alloc.
//   Returns formatOk; formatNoBitmap for width or height < 1; formatNoOutput; formatNoInput;
//   pngBadStream when zlib does not start with a zlib header of deflate; formatOutputTooLarge;
//   formatNoMemory.
int pngStoreFile(std::int32_t width, std::int32_t height, const std::uint8_t* zlib,
                 std::size_t size, AllocFn alloc, FormatOutput* output);

#endif  // RASTERQUILL_FORMATS_H
