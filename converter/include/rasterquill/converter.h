// converter: the one pass from a text drawing to a WBMP image, and the messages of a run.
//
// Contract
//   - runProgram is the whole run: banner, page, conversion; main only hands it the command line.
//   - runConverter(argc, argv) takes the command line as main received it: the source text file
//     and the destination WBMP file. It loads the source whole (text-mode rules), cuts it into
//     lines at LF, drops the one empty line a final LF leaves, makes an image as wide as the
//     longest line and as tall as the lines, sets every pixel (space and '.' white, every other
//     byte black, short lines padded white) and writes it as WBMP type 0.
//   - --help and -h print the usage text, --version the program's name and version; each is
//     answered only as the one argument, and takes the place of the conversion.
//   - The usage text goes to standard output, the messages to standard error. The banner is
//     flushed as soon as it is printed, so it comes before anything else the run writes, also
//     when standard output is a file or a pipe. The destination is opened only once the image
//     is complete, so it may name the source itself.
//   - The image and the page replace their files whole, through a FileReplacement (fileio): a
//     failed write leaves the old file as it was and no new file behind, and so does a run ended
//     by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE (runProgram has fileio catch them). A
//     file-size limit is a failed write, not the end of the process (SIGXFSZ is ignored where
//     there is one). No memory is a failure like any other: nothing throws.
//   - Memory comes from the standard allocator, as 64-byte-aligned blocks that are faulted in
//     at once when large (or, in convertFile, from the caller's functions);
//     everything is given back before it returns.
//   - Limits: a source name of at most pathBufferSize - 1 bytes; an image whose pixel block
//     (bytesPerRow * lines) fits bitmapMaxBytes.
//   - Only the entry point chooses the exit status: runConverter answers it.
//   - The conversion itself is over memory (textToImage, convertText): the program loads the
//     file and writes the image around it, and a caller that holds the text in memory gets the
//     very same image. In a build without the programs (the WebAssembly library) only these
//     and the statuses and reasons below are there.
#ifndef RASTERQUILL_CONVERTER_H
#define RASTERQUILL_CONVERTER_H

#include <cstddef>
#include <cstdio>

#include "rasterquill/bitmap.h"

// Exit statuses.
inline constexpr int exitConverted = 0;  // the image was written
inline constexpr int exitFailed = 1;     // a message went to standard error
inline constexpr int exitUsage = 2;      // wrong argument count: the usage text was printed
inline constexpr int exitAnswered = 0;   // --help, -h or --version: its text was printed

// What the conversions over memory answer: the image was made; no text (an empty file, a null
// one) or no memory to split it; no lines, only empty lines, too large or no memory for it.
inline constexpr int conversionOk = 0;
inline constexpr int conversionCantRead = 1;
inline constexpr int conversionCantCreateImage = 2;

// The reasons the messages give for the last two, between their quotes (the first one then
// names the file).
inline constexpr char cantReadReason[] = "can't read";
inline constexpr char cantCreateImageReason[] = "can't create image";

// Draws a loaded text into a new image: cuts it into lines at LF, drops the one empty line a
// final LF leaves, and sets every pixel as runConverter says.
//   text: 0-terminated, as loadTextFile gives it; cut in place, still the caller's after.
//   image: a record that holds no block; on conversionOk it holds the image, which the caller
//   gives back with bitmapRelease. On failure it holds no block.
//   alloc, release: every block; all but the image's are given back before it returns.
//   Returns conversionOk; conversionCantRead for a null text or when the split had no memory;
//   conversionCantCreateImage.
int textToImage(char* text, MonoBitmap* image, AllocFn alloc, ReleaseFn release);

// What the conversion makes of a file that holds the length bytes at text: the loader's rules
// (applyTextRules), then textToImage.
//   text: length bytes and one more of room, the caller's; changed in place.
//   Returns as textToImage; conversionCantRead for no bytes, as for an empty file.
int convertText(char* text, std::size_t length, MonoBitmap* image, AllocFn alloc,
                ReleaseFn release);

// Converts argv[1] into argv[2].
//   argc, argv: the command line, program name first. A lone "--help" or "-h" prints the usage
//   text and a lone "--version" the line "rasterQuill <version>", both on standard output.
//   Returns exitConverted; exitFailed after "can't read" (source not loaded or split), "can't
//   create image" (no lines, only empty lines, too large, no memory) or "can't write"
//   (destination not opened, or a write or its close failed); exitAnswered after --help, -h or
//   --version; exitUsage after the usage text, for any other command line but two arguments.
int runConverter(int argc, char** argv);

// The conversion itself, with the memory functions given: runConverter passes the standard
// allocator. Every block is given back before it returns.
//   Returns exitConverted or exitFailed, as runConverter.
int convertFile(const char* source, const char* destination, AllocFn alloc, ReleaseFn release);

// The whole run of the program: prints the banner, writes the page to documentFileName in the
// current folder, then hands the command line to runConverter.
//   Returns what runConverter answers; exitFailed after "can't write cv.html", in which case the
//   command line is never looked at.
int runProgram(int argc, char** argv);

#endif  // RASTERQUILL_CONVERTER_H
