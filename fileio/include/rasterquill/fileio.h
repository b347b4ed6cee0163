// fileio: what the programs need of files, memory and the console beyond the C library: memory
// blocks suited to large reads, the command line and names as UTF-8, text for the user, and the
// replacement of a file whole.
//
// Contract
//   - blockAlloc/blockRelease are an AllocFn/ReleaseFn pair: the caller owns each block.
//   - A FileReplacement is owned by its caller; replacementOpen fills it, and exactly one of
//     replacementCommit or replacementAbandon ends it (closing its stream and descriptors).
//     At most replacementsAtOnce are open at a time.
//   - Names are UTF-8 on Windows, handed to the system's UTF-16 calls (never through the ANSI
//     code page), and bytes elsewhere, handed to the system as they are.
//   - Nothing here prints or ends the process: every failure is an answer.
//   - What only one platform has sits behind small functions with a form for each platform.
//   - One thread at a time (on Windows the console handler's thread only removes new files,
//     under a lock of the module's). Nothing allocates but the stream of a replacement (and, on
//     Windows, its record of the paths; where a file written in place finds no other place for
//     its content, the C library's tmpfile, for a moment).
#ifndef RASTERQUILL_FILEIO_H
#define RASTERQUILL_FILEIO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Memory blocks
//
// The standard allocator, asked for 64-byte-aligned blocks, with large blocks faulted in by one
// call where the system offers it. Why aligned: the kernel copies a file into user memory
// markedly slower when the destination sits a few bytes past a page boundary, which is where a
// plain malloc puts a large block. Why faulted in: a fresh block otherwise costs one trap per
// page on first touch.

// Blocks start on this boundary and their size is rounded up to a multiple of it.
inline constexpr std::size_t blockAlignment = 64;
// Blocks of at least this many bytes are faulted in when they are handed out.
inline constexpr std::size_t prefaultMinBytes = std::size_t{1} << 20;

// An AllocFn: a block of at least byteCount bytes on a blockAlignment boundary, or null (also
// when the rounded size would overflow). The caller owns it and gives it back with blockRelease.
void* blockAlloc(std::size_t byteCount);

// The ReleaseFn matching blockAlloc; null is accepted and ignored.
void blockRelease(void* block);

// The command line and names

// The command line as UTF-8, from the UTF-16 one that Windows hands to wmain: every name as the
// user typed it, with no ANSI code page on the way (textutil's utf16ToUtf8).
//   argc, argv: what wmain received; argv[argc] need not be null.
//   Returns one block from std::malloc, which the caller owns and gives back with std::free:
//   argc pointers to 0-terminated UTF-8 strings, then a null pointer; null when there is no
//   memory for it or an argument is no UTF-16 (only where wchar_t is wider than 16 bits).
char** argumentsToUtf8(int argc, const wchar_t* const* argv);

// Opens the file name with a <cstdio> mode, as std::fopen does: on Windows name is UTF-8 and is
// opened through _wfopen.
//   Returns the stream, which the caller closes; null when it cannot be opened (on Windows also
//   when name is no UTF-8).
std::FILE* fileOpen(const char* name, const char* mode);

// Text for the user

// Writes size bytes of UTF-8 text to stream. On a Windows console the text goes out through
// WriteConsoleW as UTF-16, so every character shows whatever the console's code page; anywhere
// else (a file, a pipe, a POSIX terminal) the bytes are written as they are.
//   Returns true when all of it was written.
bool writeText(std::FILE* stream, const char* text, std::size_t size);

// What a stream is connected to

// The size in bytes of the regular file behind stream.
//   size: set when the answer is true.
//   Returns false for anything that has no size of its own (a pipe, a terminal, a device) and
//   when the size cannot be had.
bool regularFileSize(std::FILE* stream, std::uint64_t* size);

// The number of columns of the terminal that stream shows on; 0 when stream goes to no
// terminal (a file, a pipe) or the terminal does not tell.
int terminalColumns(std::FILE* stream);

// Lets stream pass every byte as it is: on Windows a text stream otherwise turns each LF into
// CR LF. Elsewhere streams never translate, and nothing is done.
//   Returns true when the stream is now binary.
bool setBinaryMode(std::FILE* stream);

// Replacing a file whole
//
// The new content goes to a new file, created exclusively (so it never clobbers anything) with
// a name of its own (.rasterQuill-<16 hex digits>.tmp, hidden, unique to the run) in the folder
// of the file the name stands for, readable and writable by its owner only. Once every write and
// the close have succeeded it gets its final mode, owner, group and extended attributes (ACLs
// included), is flushed to the device, and is renamed over that file, whose folder is then
// flushed too: a reader sees the old content or the new, never a part. A file that is not the
// user's data (replacementUnflushed: the page, which every run writes again) is replaced the same
// way but neither it nor its folder is flushed: after a power cut it may be old or empty, and the
// next flush of its folder (the image's, when it goes there) carries its rename. Symbolic links are
// followed, as many as the system follows (40 on Linux, SYMLOOP_MAX where it is defined): the
// file a link leads to is replaced, or made when there is none, and the link stays a link. The
// final mode is the old file's, or the usual mode under the umask for a new name. The folder is
// opened once and the new file made, renamed and removed relative to it, so a long path works as a
// short one and a folder moved during the run still gets its file.
//
// Where a rename would change what the name is, the file is written in place: the name is no
// regular file (a device such as /dev/full, a FIFO, a terminal), it is where the program's own
// standard output or standard error goes (/dev/stdout on a file), the file has more than one hard
// link, its folder refuses new files by permission while the file itself is writable, or the new
// file cannot be given the old one's owner, group, mode or attributes. In place, the old content
// is not touched until the whole new content exists elsewhere: the stream goes to a file of no
// name (in the file's folder where it takes one, else in the temporary folder), the announced
// size having been checked against the file-size limit; only at the commit is the space reserved
// on the device, the content copied in from the start and the file cut to its end and flushed.
// A failure before that copy (the input ends early, a write refused, no descriptor, no space)
// leaves the old file byte for byte, its length included; a failure during the copy gives it its
// old length back, and the commit says so. So a file read and written at once (one file under
// two names) gets the right content. Runs writing one file in place take turns on an exclusive
// advisory lock of it, from the open to the end. Devices, FIFOs and terminals are written as the
// stream goes: they have no old content to keep.
//
// Every other failure (a read-only file, no space, no inode, a quota, too many open files, no
// memory, an I/O error, a name too long) leaves the old file untouched: nothing is written.
//
// With replacementCatchSignals, a run ended by SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE, or on
// Windows by Ctrl-C, Ctrl-Break or a closed console window, leaves no new file behind. SIGKILL,
// TerminateProcess and a power cut cannot be caught: a new file may stay.

// Replacements open at once, at most (the signal handlers keep a record of each).
inline constexpr int replacementsAtOnce = 4;
// Bytes of the longest name in a folder, its 0 byte included (NAME_MAX is 255).
inline constexpr std::size_t replacementNameBytes = 256;
// Bytes of a new file's name, its 0 byte included.
inline constexpr std::size_t temporaryNameBytes = sizeof ".rasterQuill-0123456789abcdef.tmp";

// Whether a replacement reaches the device before its commit answers.
enum ReplacementFlush : unsigned char {
  replacementFlushed,    // the user's data: the file before its rename, its folder after
  replacementUnflushed,  // written again by every run: replaced by rename all the same, not flushed
};

// The platform's record of the two paths, where it has no folder descriptors (Windows).
struct ReplacementPaths;

struct FileReplacement {
  std::FILE* stream = nullptr;  // where the caller writes; closed by commit or abandon
  bool inPlace = false;         // the file itself is written: there is no new file
  // The rest is the module's own.
  std::uint64_t size = 0;                       // the final size the caller announced
  ReplacementFlush flush = replacementFlushed;  // what the caller asked
  int descriptor = -1;  // the file written (in place, what gathers the content for a regular file)
  int oldFile = -1;     // the file replaced or written in place, open for writing; -1 for none
  int folder = -1;      // the folder of both, opened once (POSIX)
  char name[replacementNameBytes] = {};     // the file's name in folder
  char temporary[temporaryNameBytes] = {};  // the new file's name in folder; empty in place
  ReplacementPaths* paths = nullptr;        // Windows: owned, given back by commit or abandon
};

// Opens name (as typed) to receive its whole new content.
//   replacement: filled in; the caller writes to its stream, then ends with replacementCommit or
//   replacementAbandon, which close it.
//   size: the bytes the caller will write, known before the first: checked against the
//   file-size limit whenever the bytes go to a regular file (a new file, or one written in place),
//   so that content over the limit is refused here, before anything is written or read for it.
//   flush: replacementFlushed for the user's data, replacementUnflushed for what is not.
//   Returns true when replacement->stream is open; false when nothing can be opened for
//   writing (no such folder, a folder, a read-only file or folder, no space, no memory, ...), in
//   which case nothing on disk has changed and there is nothing to end.
bool replacementOpen(FileReplacement* replacement, const char* name, std::uint64_t size,
                     ReplacementFlush flush = replacementFlushed);

// Ends the writing: flushes and closes the stream, then puts the new file in place.
//   Returns true when the name holds the new content whole and, unless replacementUnflushed was
//   asked, it has been flushed to the device; false when a write (as the stream's error state
//   tells), the flush, the close, the device flush, the rename or the copy in place failed: the new
//   file is then removed and the old file is as it was (after a copy in place that failed part way:
//   its old length, part of it overwritten; a device has had what got written).
bool replacementCommit(FileReplacement* replacement);

// Gives up, after a write that failed: closes the stream and removes the new file, so the old
// file is as it was (a device written in place has had what got written).
void replacementAbandon(FileReplacement* replacement);

// Makes SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE remove the new files of the replacements
// still open, then end the process as the signal would have (its default action, so the exit
// status still tells what ended the run). A signal the process was started with ignored stays
// ignored. On Windows the same for Ctrl-C, Ctrl-Break and a closed console window
// (SetConsoleCtrlHandler), the system's own handler then ending the process with its usual
// status. SIGXFSZ, where there is one, is ignored: a write past a file-size limit then fails like
// any other, and the replacement says so. Call once, before the first replacementOpen; the
// handlers stay for the process.
void replacementCatchSignals();

#endif  // RASTERQUILL_FILEIO_H
