// converter: the one pass from a text drawing to a WBMP image, and the messages of a run.
//
// Contract
//   - runProgram is the whole run: banner, page, conversion; main only hands it the command line.
//   - runConverter(argc, argv) takes the command line as main received it: the source text file
//     and the destination WBMP file. It loads the source whole (text-mode rules), cuts it into
//     lines at LF, drops the one empty line a final LF leaves, makes an image as wide as the
//     longest line and as tall as the lines, sets every pixel (space and '.' white, every other
//     byte black, short lines padded white) and writes it as WBMP type 0.
//   - The usage text goes to standard output, the messages to standard error. The banner is
//     flushed as soon as it is printed, so it comes before anything else the run writes, also
//     when standard output is a file or a pipe. The destination is opened only once the image
//     is complete, so it may name the source itself.
//   - The image and the page replace their files whole, through a FileReplacement (below): a
//     failed write leaves the old file as it was and no new file behind. A file-size limit is a
//     failed write, not the end of the process (SIGXFSZ is ignored where there is one).
//   - Memory comes from the standard allocator, as 64-byte-aligned blocks that are faulted in
//     at once when large (or, in convertFile, from the caller's functions);
//     everything is given back before it returns.
//   - Limits: a source name of at most pathBufferSize - 1 bytes; an image whose pixel block
//     (bytesPerRow * lines) fits bitmapMaxBytes.
//   - Only the entry point chooses the exit status: runConverter answers it.
#ifndef RASTERQUILL_CONVERTER_H
#define RASTERQUILL_CONVERTER_H

#include <cstdio>
#include <filesystem>

#include "rasterquill/bitmap.h"

// Exit statuses.
inline constexpr int exitConverted = 0;  // the image was written
inline constexpr int exitFailed = 1;     // a message went to standard error
inline constexpr int exitUsage = 2;      // wrong argument count: the usage text was printed

// Converts argv[1] into argv[2].
//   argc, argv: the command line, program name first.
//   Returns exitConverted; exitFailed after "can't read" (source not loaded or split), "can't
//   create image" (no lines, only empty lines, too large, no memory) or "can't write"
//   (destination not opened, or a write or its close failed); exitUsage after the usage text.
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

// Replacing a file whole
//
// The new content goes to a new file, created exclusively (so it never clobbers anything) with
// a name of its own (.rasterQuill-<16 hex digits>.tmp, hidden, unique to the run) in the folder
// of the file the name stands for; once every write, the flush and the close have succeeded it
// is renamed over that file, so a reader sees the old content or the new, never a part. Symbolic
// links are followed: the file a link leads to is replaced and the link stays a link. The new file
// gets the old one's permission bits (and, on POSIX, its owner and group); a new name gets the
// usual mode under the umask.
//
// Where a rename would change what the name is, the file is written in place, as an open with
// "wb" does: the name is no regular file (a device such as /dev/full, a FIFO, a terminal), it is
// where the program's own standard output or standard error goes (/dev/stdout on a file), the
// file has more than one hard link, its folder takes no new file while the file itself is
// writable, or the new file could not be given the old one's owner or permission bits.
//
// A file that exists but cannot be written is not replaced either: opening it fails.
struct FileReplacement {
  std::FILE* stream = nullptr;      // where the caller writes; closed by commit or abandon
  std::filesystem::path target;     // the file that gets the new content
  std::filesystem::path temporary;  // the new file beside it; empty when writing in place
};

// Opens name (as typed) to receive its whole new content.
//   replacement: filled in; the caller writes to its stream, then ends with replacementCommit or
//   replacementAbandon, which close it.
//   Returns true when replacement->stream is open; false when nothing can be opened for
//   writing (no such folder, a folder, a read-only file or folder), in which case nothing on
//   disk has changed and there is nothing to end.
bool replacementOpen(FileReplacement* replacement, const char* name);

// Ends the writing: flushes and closes the stream, then puts the new file in place.
//   Returns true when the name holds the new content whole; false when a write (as the stream's
//   error state tells), the flush, the close or the rename failed: the new file is then removed
//   and the old file is as it was (written in place, it holds what got written).
bool replacementCommit(FileReplacement* replacement);

// Gives up, after a write that failed: closes the stream and removes the new file, so the old
// file is as it was (written in place, it holds what got written).
void replacementAbandon(FileReplacement* replacement);

#endif  // RASTERQUILL_CONVERTER_H
