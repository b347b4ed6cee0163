// wbmptotext: an image back to a drawing of text characters, the drawing that rasterQuill
// turns into the same image, or the image drawn on the terminal. It reads WBMP type 0 and
// every other format of the formats table that has a reader (PBM, XBM, 1-bit BMP), told apart
// by their content.
//
// Contract
//   - runWbmpToText is the whole run; main only hands it the command line. It prints no banner
//     and writes no page: only what it is asked to.
//   - The drawing: one line a pixel row, every line the image's full width, ink for a black
//     pixel and paper for a white one, each line ended by drawingLineEnd. The bits past the
//     width in a row's last byte are no pixels and are not drawn.
//   - The preview: two pixel rows a character cell, drawn with the block characters U+2580,
//     U+2584, U+2588 and space in UTF-8, as wide as the image or, when it is wider than the
//     columns given, scaled down by the smallest whole factor that fits (a cell is black when
//     any of its pixels is); the factor is then said on a last line, in the longest of three
//     forms that fits the columns ("scale 1:F, to fit C columns", "scale 1:F", "1:F"), or not
//     at all when none does.
//   - Any WBMP type 0 is read (1 to UINT32_MAX pixels a side), as a stream: memory is one row of
//     the image, a fixed output buffer and, for the preview, two rows of cells. A file whose
//     header promises more pixel bytes than it holds is refused before anything is allocated
//     (where the file has a size: a pipe is found truncated when it ends). Bytes after the pixel
//     data are no part of the image and are ignored, as bitmap's wbmpRead ignores them.
//   - A file whose first byte is not WBMP's type 0 is read whole, then made a MonoBitmap by the
//     reader its content tells (formatReadImage): memory is the file, then the image (at most
//     bitmapMaxBytes) and the same buffers. A file no reader takes, a format written but not
//     read (PNG, ESC/POS) and a reader's refusal (another depth, a compressed BMP, a malformed
//     header) each get one message naming what is read, before any drawing is written.
//   - Failures print one message on standard error, "*** wbmptotext ERROR "..."", and answer
//     wbmptotextFailed; the messages are listed in wbmptotext.cpp. A drawing file is replaced
//     whole through a FileReplacement (fileio): after a failure the old file is as it was. On
//     standard output the rows already written stay written.
//   - Everything for the user goes out through writeText (fileio): UTF-16 on a Windows console.
//   - Nothing throws: memory comes from std::malloc, and no memory is a message like any other.
//   - Only the entry point chooses the exit status: these functions answer it.
//   - The drawing of a WBMP held whole in memory (drawImageBytes) has the same characters and
//     refusals, and takes the line end it is given; it reads WBMP alone (the other formats in
//     memory are formatReadImage's, formats.h). In a build without the programs (the
//     WebAssembly library) only it, validInk, validPaper and the reasons are there.
#ifndef RASTERQUILL_WBMPTOTEXT_H
#define RASTERQUILL_WBMPTOTEXT_H

#include <cstddef>
#include <cstdio>

#include "rasterquill/bitmap.h"

// Exit statuses.
inline constexpr int wbmptotextDone = 0;    // written, or the help or the version printed
inline constexpr int wbmptotextFailed = 1;  // a message went to standard error
inline constexpr int wbmptotextUsage = 2;   // the command line was wrong: the usage text shown

// The line end of a drawing and of the preview: what a text file has on the platform.
#ifdef _WIN32
inline constexpr char drawingLineEnd[] = "\r\n";
#else
inline constexpr char drawingLineEnd[] = "\n";
#endif

// Columns of the preview when neither the terminal nor COLUMNS tells.
inline constexpr int previewDefaultColumns = 80;

// The characters of a drawing: rasterQuill reads space and '.' as white, every other byte as
// black, so paper is one of those two and ink any other printable ASCII character.
struct DrawingCharacters {
  char ink = '#';
  char paper = '.';
};

// Whether c may be the ink, and the paper, of a drawing.
bool validInk(char c);
bool validPaper(char c);

// What the messages say of an image that is refused, after its name.
inline constexpr char imageNotWbmpReason[] = " is not a WBMP type 0 image: ";
inline constexpr char imageTruncatedReason[] =
    " is truncated: it holds fewer pixel bytes than its header says";
inline constexpr char outOfMemoryReason[] = "out of memory";
// Of a file of another format than WBMP, after its name: the formats read follow the first;
// the second follows "is <format>", the formats read after it; the third is followed by the
// format, ": " and the reader's refusal (formatReason).
inline constexpr char imageUnknownReason[] = " is none of the images wbmptotext reads: ";
inline constexpr char imageNotReadReason[] = ", a format wbmptotext does not read: it reads ";
inline constexpr char imageRefusedReason[] = " is refused as ";

// What follows imageNotWbmpReason for a refusal of wbmpReadHeader or wbmpParseHeader
// (wbmpHeaderOtherType .. wbmpHeaderCutShort).
const char* imageHeaderFault(int status);

// A drawing in memory: length bytes of text, then a 0.
struct Drawing {
  char* text = nullptr;
  std::size_t length = 0;
};

// What drawImageBytes answers: drawingMade, a refusal of wbmpParseHeader as it is
// (wbmpHeaderOtherType .. wbmpHeaderCutShort), or one of these.
inline constexpr int drawingMade = 0;
inline constexpr int drawingTruncated = 8;  // fewer pixel bytes than the header promises
inline constexpr int drawingNoMemory = 9;   // larger than an object can be, or no block
inline constexpr int drawingBadArgument = 10;

// The drawing of the WBMP file held in bytes: one line a pixel row, ink and paper as for a
// file, each line ended by lineEnd. Bytes after the pixel data are ignored.
//   bytes, size: the whole file, only read; null only with size 0.
//   characters: valid as validInk and validPaper say.
//   lineEnd: a 0-terminated line end of at least one byte, such as drawingLineEnd.
//   alloc: gives the one block of the drawing, which drawing->text then owns for the caller.
//   Returns drawingMade (drawing filled in); the header's refusal; drawingTruncated, checked
//   before anything is allocated; drawingNoMemory; drawingBadArgument for a null argument,
//   characters that are not valid or an empty line end. On failure drawing is untouched.
int drawImageBytes(const std::uint8_t* bytes, std::size_t size, DrawingCharacters characters,
                   const char* lineEnd, AllocFn alloc, Drawing* drawing);

// Writes the drawing of the image in file image.
//   drawing: the file to replace with it; null for standard output.
//   characters: ink and paper, valid as validInk and validPaper say.
//   Returns wbmptotextDone or wbmptotextFailed (the message printed); wbmptotextUsage, with
//   nothing printed, for a null image or characters that are not valid.
int drawImageFile(const char* image, const char* drawing, DrawingCharacters characters);

// Draws the image in file image on out, at most columns characters wide.
//   columns: the most characters a line may have; less than 1 counts as 1.
//   Returns wbmptotextDone or wbmptotextFailed (the message printed); wbmptotextUsage, with
//   nothing printed, for a null image or stream.
int previewImageFile(const char* image, std::FILE* out, int columns);

// The width of the terminal behind out; else COLUMNS when it is a number from 1 on; else
// previewDefaultColumns.
int previewColumns(std::FILE* out);

// The whole run.
//   argc, argv: the command line, program name first.
//   Returns wbmptotextDone, wbmptotextFailed or wbmptotextUsage.
int runWbmpToText(int argc, char** argv);

#endif  // RASTERQUILL_WBMPTOTEXT_H
