// textutil: loading a whole text file into one block, and cutting text in place into tables.
//
// Contract
//   - Nothing here picks an allocator: every function that allocates takes the caller's AllocFn,
//     and the caller owns what comes back (releasing it with the matching ReleaseFn).
//   - A loaded text is one block: the text as read under the text-mode rules below, then a 0
//     byte. A file with a size gets one block of size + 1 bytes; a source without one (a pipe, a
//     FIFO, a device, a /proc file) is read in blocks that grow, each twice the last, and only
//     up to its first 0 byte or Ctrl-Z, which end the text anyway. The loader applies the rules
//     itself, so a text loads the same on every platform and from a file or a pipe alike:
//       CR LF           -> LF
//       CR not before LF   kept as it is
//       the first Ctrl-Z   ends the text (it and all after it are dropped)
//     Every other byte, 0 included, is kept; consumers see the text as a 0-terminated string.
//   - A StringTable is one block of pointers, one per piece, then a null pointer. The pieces are
//     not copied: they point into the split text, whose delimiters were overwritten with 0. The
//     table lives no longer than that text; releasing the table does not release the text.
//   - Limits: a joined path is at most pathBufferSize - 1 bytes; every size is overflow-checked.
//   - splitMaxPieces is process-wide state: one thread at a time.
#ifndef RASTERQUILL_TEXTUTIL_H
#define RASTERQUILL_TEXTUTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Caller-supplied memory functions, with the shape of malloc and free.
typedef void* (*AllocFn)(std::size_t byteCount);
typedef void (*ReleaseFn)(void* block);

using StringTable = char**;

// The path buffer of openInDirectory: the joined path and its terminating 0.
inline constexpr std::size_t pathBufferSize = 300;

inline constexpr char textLineFeed = '\n';
inline constexpr char textCarriageReturn = '\r';
inline constexpr char textEndMark = '\x1A';  // Ctrl-Z

// 0: split into as many pieces as the text has. Positive: at most that many, the last holding
// the rest of the text. Negative: one piece, the text unchanged. Starts at 0.
extern std::int32_t splitMaxPieces;

// Opens directory + name (joined with no separator in between).
//   directory, name: byte strings; null counts as empty.
//   mode: a <cstdio> open mode such as "rb" or "wb".
//   Returns the open stream, which the caller closes; null when the joined path would not fit
//   pathBufferSize (nothing is opened then) or the file cannot be opened. On a platform whose
//   separator is "\", each "/" is turned into "\" first; elsewhere the path is used unchanged.
std::FILE* openInDirectory(const char* directory, const char* name, const char* mode);

// Loads the whole file directory + name under the text-mode rules.
//   alloc: gives the block, which the caller then owns: file size + 1 bytes for a file with a
//   size; for a source without one, blocks of 64 KB, 128 KB, ... each copied into the next and
//   given back, until one holds the text.
//   release: the match of alloc; gives back every block but the one answered.
//   Returns the 0-terminated text; null when the file cannot be opened, is empty, its block
//   would be larger than PTRDIFF_MAX bytes (the largest object there can be), alloc answered
//   null (a source that never ends, with no 0 byte or Ctrl-Z, ends so), or a read failed (an
//   I/O error). Nothing is allocated for what cannot be read at all (a directory) or holds
//   nothing: its first byte is read before the first block is asked for. On null nothing is
//   left allocated or open.
char* loadTextFileIn(AllocFn alloc, ReleaseFn release, const char* directory, const char* name);

// loadTextFileIn(alloc, release, "", name): the name alone is the path.
char* loadTextFile(AllocFn alloc, ReleaseFn release, const char* name);

// Cuts text in place at each delimiter, obeying splitMaxPieces.
//   alloc: gives the table block, which the caller then owns.
//   text: a 0-terminated text, changed in place; null answers null at once.
//   delimiter: any byte but 0.
//   Returns the table (every piece is stored, empty ones included: an empty text is one empty
//   piece); null for a null text, or when alloc answered null (the text is then untouched).
StringTable splitText(AllocFn alloc, char* text, char delimiter);

// Cuts text into rows at rowDelimiter (never capped), then each row into fields at
// fieldDelimiter (obeying splitMaxPieces).
//   alloc: gives every table block; the caller owns the outer one and each row's table.
//   Returns the outer table, each entry a row's StringTable, ended by a null entry; null for a
//   null text or when the row split failed. A row whose field split failed becomes a null entry,
//   which ends the table for countEntries; the rows after it are still split.
StringTable* splitTextTwoLevel(AllocFn alloc, char* text, char rowDelimiter, char fieldDelimiter);

// Number of entries before the first null one; 0 for a null table.
std::size_t countEntries(const char* const* table);
std::size_t countEntries(const StringTable* tables);

#endif  // RASTERQUILL_TEXTUTIL_H
