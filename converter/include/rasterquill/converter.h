// converter: the command-line program, from a text drawing to an image file of any format of
// the formats table, and the messages of a run.
//
// Contract
//   - runProgram is the whole run: banner, page, conversion; main only hands it the command line.
//   - runConverter(argc, argv) takes the command line as main received it. Two arguments are
//     always the source text file and the destination WBMP file: the source is loaded whole
//     (text-mode rules) and drawn by textToImage (conversion.h), and the image written as WBMP
//     type 0, streamed from the bitmap, whatever the destination is named.
//   - Options before the two names choose another format of formatTable (--format NAME) and
//     what only some formats take (--layout horizontal|vertical, --name IDENT); each is given
//     at most once with its value as the next argument. An unknown format or option, a missing
//     value, a bad name or layout, or an option the chosen format does not take is a usage
//     error: nothing is converted. The array's name defaults to the destination's, made a C
//     identifier (formatNameFromFile). The file is made whole in memory by the format's writer,
//     whose refusal (a format's limit) is a message before anything is written.
//   - --help and -h print the usage text, which lists the formats of the table, --version the
//     program's name and version; each is answered only as the one argument, and takes the
//     place of the conversion.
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
//     at once when large (or, in convertFile, from the caller's functions); everything is
//     given back before it returns. The text and its image are held at once; a format other
//     than the two-argument WBMP then holds its whole file, once the text is given back.
//   - Limits: a source name of at most pathBufferSize - 1 bytes; an image whose pixel block
//     (bytesPerRow * lines) fits bitmapMaxBytes; each format's own (formats.h).
//   - Only the entry point chooses the exit status: runConverter answers it.
#ifndef RASTERQUILL_CONVERTER_H
#define RASTERQUILL_CONVERTER_H

#include <cstddef>
#include <cstdio>

#include "rasterquill/bitmap.h"
#include "rasterquill/conversion.h"
#include "rasterquill/formats.h"

// Exit statuses.
inline constexpr int exitConverted = 0;  // the image was written
inline constexpr int exitFailed = 1;     // a message went to standard error
inline constexpr int exitUsage = 2;     // a command line the usage does not allow: its text printed
inline constexpr int exitAnswered = 0;  // --help, -h or --version: its text was printed

// Converts the source into the destination, as the contract says.
//   argc, argv: the command line, program name first. A lone "--help" or "-h" prints the usage
//   text and a lone "--version" the line "rasterQuill <version>", both on standard output.
//   Returns exitConverted; exitFailed after "can't read" (source not loaded or split), "can't
//   create image" (no lines, only empty lines, too large, no memory, or the format's refusal)
//   or "can't write" (destination not opened, or a write or its close failed); exitAnswered
//   after --help, -h or --version; exitUsage after the usage text, for any other command line
//   but options and two names.
int runConverter(int argc, char** argv);

// The conversion itself, with the memory functions given: runConverter passes the standard
// allocator. Every block is given back before it returns.
//   format: a row of formatTable, or null for the two-argument form's streamed WBMP.
//   options: what the row's writer takes, or null for its defaults.
//   Returns exitConverted or exitFailed, as runConverter.
int convertFile(const char* source, const char* destination, AllocFn alloc, ReleaseFn release,
                const Format* format = nullptr, const FormatOptions* options = nullptr);

// The whole run of the program: prints the banner, writes the page to documentFileName in the
// current folder, then hands the command line to runConverter.
//   Returns what runConverter answers; exitFailed after "can't write cv.html", in which case the
//   command line is never looked at.
int runProgram(int argc, char** argv);

#endif  // RASTERQUILL_CONVERTER_H
