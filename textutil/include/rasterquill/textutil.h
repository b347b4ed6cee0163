// textutil: loading a whole text file into one block, and cutting text in place into tables.
//
// Contract
//   - Nothing here picks an allocator: every function that allocates takes the caller's AllocFn,
//     and the caller owns what comes back (releasing it with the matching ReleaseFn).
//   - A loaded text is one block: the text as read under the encoding and text-mode rules
//     below, then a 0 byte. A file with a size gets one block of size + 1 bytes; a source
//     without one (a pipe, a FIFO, a device, a /proc file) is read in blocks that grow, each
//     twice the last, and only up to its first 0 or Ctrl-Z character, which ends the text anyway
//     (in UTF-16, a whole character of that value). The loader applies the rules itself, so a
//     text loads the same on every platform and from a file or a pipe alike. First the
//     encoding, told by a byte-order mark at the start of the file:
//       EF BB BF (UTF-8)       dropped; the rest stays bytes
//       FF FE, FE FF (UTF-16)  little- or big-endian UTF-16: each character becomes one byte,
//                              itself below U+0080 and textWideCharacter above (a surrogate
//                              pair, a lone surrogate and an odd last byte are one character)
//       anything else          the bytes as they are
//     then the text-mode rules:
//       CR LF           -> LF
//       CR not before LF   kept as it is
//       the first Ctrl-Z   ends the text (it and all after it are dropped)
//     Every other byte, 0 included, is kept; consumers see the text as a 0-terminated string.
//     applyTextRules gives the same rules to bytes in memory.
//   - A StringTable is one block of pointers, one per piece, then a null pointer. The pieces are
//     not copied: they point into the split text, whose delimiters were overwritten with 0. The
//     table lives no longer than that text; releasing the table does not release the text.
//   - Names are bytes, handed to the system as they are; on Windows they are UTF-8 and opened
//     through the UTF-16 calls, so no name passes through the ANSI code page.
//   - Limits: a joined path is at most pathBufferSize - 1 bytes (of UTF-8 on Windows); every size
//     is overflow-checked.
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
// A UTF-16 character beyond ASCII, once loaded: a byte that no ASCII character and no UTF-8
// text has.
inline constexpr char textWideCharacter = '\xFF';
// What a conversion below answers for what is no text in its encoding.
inline constexpr std::size_t textNotConvertible = SIZE_MAX;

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

// Loads the whole file directory + name under the encoding and text-mode rules.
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

// Applies the encoding and text-mode rules above, in place, to bytes already in memory: they
// become what a file of those bytes loads as (loadTextFileIn ends with this).
//   text: length bytes, then room for one more, the caller's; null answers 0.
//   Returns the text's new length, at most length; text[answer] is then 0.
std::size_t applyTextRules(char* text, std::size_t length);

// loadTextFileIn(alloc, release, "", name): the name alone is the path.
char* loadTextFile(AllocFn alloc, ReleaseFn release, const char* name);

// UTF-8 and UTF-16, for names at the Windows system boundary. A surrogate without its partner,
// which a Windows name may hold, is written in UTF-8 as three bytes of its own (as the codes
// around it are) and comes back as itself, so that every UTF-16 name goes there and back
// unchanged.
//
// Converts the UTF-8 bytes [text, text + size) to UTF-16 units, stored in wchar_t (16 bits on
// Windows; elsewhere the same unit values).
//   units: receives the first capacity units (no terminating 0); may be null when capacity is 0.
//   Returns the number of units the whole text needs (at most size); textNotConvertible when the
//   bytes are no UTF-8 (a stray continuation byte, a cut or overlong sequence, a code past
//   U+10FFFF).
std::size_t utf8ToUtf16(const char* text, std::size_t size, wchar_t* units, std::size_t capacity);

// Converts count UTF-16 units to UTF-8.
//   text: receives the first capacity bytes (no terminating 0); may be null when capacity is 0.
//   Returns the number of bytes the whole text needs; textNotConvertible for a value no UTF-16
//   unit has (where wchar_t is wider) or a count whose bytes would not fit a size_t.
std::size_t utf16ToUtf8(const wchar_t* units, std::size_t count, char* text, std::size_t capacity);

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
