#include "rasterquill/textutil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "encoding.h"
#include "textscan.h"

std::int32_t splitMaxPieces = 0;

namespace {

#ifdef _WIN32
constexpr char nativeSeparator = '\\';
#else
constexpr char nativeSeparator = '/';
#endif

std::size_t lengthOf(const char* text) {
  return text == nullptr ? 0 : std::strlen(text);
}

// Opens the 0-terminated path: on Windows as UTF-8, through the UTF-16 call (a path in UTF-16
// never has more units than it has bytes in UTF-8, so it fits a buffer of the same size).
std::FILE* openPath(const char* path, const char* mode) {
#ifdef _WIN32
  wchar_t widePath[pathBufferSize];
  wchar_t wideMode[pathBufferSize];
  const std::size_t pathUnits = utf8ToUtf16(path, std::strlen(path), widePath, pathBufferSize);
  const std::size_t modeUnits = utf8ToUtf16(mode, std::strlen(mode), wideMode, pathBufferSize);
  if (pathUnits >= pathBufferSize || modeUnits >= pathBufferSize) return nullptr;
  widePath[pathUnits] = L'\0';
  wideMode[modeUnits] = L'\0';
  return _wfopen(widePath, wideMode);
#else
  return std::fopen(path, mode);
#endif
}

// Entries of a null-ended table of pointers of any kind; 0 for no table.
template <typename Entry>
std::size_t entriesBeforeNull(const Entry* table) {
  std::size_t count = 0;
  if (table != nullptr) {
    while (table[count] != nullptr)
      ++count;
  }
  return count;
}

// The length of text, or limit when no 0 byte comes before it; reads nothing past either.
std::size_t boundedLength(const char* text, std::size_t limit) {
#if defined(__unix__) || defined(__APPLE__) || defined(_WIN32)
  return strnlen(text, limit);  // POSIX, and the Windows C runtime
#else
  const char* place = text;
  while (static_cast<std::size_t>(place - text) < limit && *place != '\0')
    ++place;
  return static_cast<std::size_t>(place - text);
#endif
}

// Finds the end of text and counts the delimiters before it in one pass: a piece at a time, each
// counted while it is still in the cache. Answers the count; end receives the 0 byte's place.
std::size_t countToEnd(const TextScanPath& scan, char* text, char delimiter, char*& end) {
  constexpr std::size_t piece = std::size_t{1} << 16;
  std::size_t delimiters = 0;
  for (end = text;;) {
    const std::size_t length = boundedLength(end, piece);
    delimiters += scan.countByte(end, end + length, delimiter);
    end += length;
    if (length < piece) return delimiters;
  }
}

// Pieces a text with the given number of delimiters splits into under splitMaxPieces.
std::size_t piecesUnderCap(std::size_t delimiters) {
  if (splitMaxPieces < 0) return 1;
  const std::size_t all = delimiters + 1;  // a delimiter count is below SIZE_MAX
  if (splitMaxPieces == 0) return all;
  return std::min(all, static_cast<std::size_t>(splitMaxPieces));
}

// Bytes read from a stream into a block from the caller's AllocFn, with room for a 0 after them.
struct Loaded {
  char* text = nullptr;
  std::size_t length = 0;
};

// Reads a file of a known size: one block of size + 1 bytes, one block read. first: its first
// byte, already read. A short read is fine (the file shrank); an error is not.
Loaded readSized(std::FILE* stream, std::size_t size, char first, AllocFn alloc,
                 ReleaseFn release) {
  Loaded loaded;
  loaded.text = static_cast<char*>(alloc(size + 1));
  if (loaded.text == nullptr) return loaded;
  loaded.text[0] = first;
  loaded.length = 1 + std::fread(loaded.text + 1, 1, size - 1, stream);
  if (std::ferror(stream) != 0) {
    release(loaded.text);
    loaded = Loaded{};
  }
  return loaded;
}

// A stream without a size is read into a block of this many bytes first, each next block twice
// the last.
constexpr std::size_t firstGrowingBlock = std::size_t{1} << 16;
// No object is larger than PTRDIFF_MAX bytes.
constexpr auto largestBlock = static_cast<std::size_t>(PTRDIFF_MAX);

// Where a text read without a size ends early, whatever follows: at its first 0 or Ctrl-Z
// character. In UTF-16 (after its mark) that is a whole two-byte character of that value; in
// bytes, a byte. scanned: how far [text, text + length) has been looked at, moved on as far as
// it can be (in UTF-16, to the start of a character cut by the end). Answers the offset of
// that character, or length when there is none yet.
std::size_t endOfTextIn(const char* text, std::size_t length, std::size_t& scanned) {
  if (hasUtf16Mark(text, length)) {
    const bool littleEndian = static_cast<unsigned char>(text[0]) == 0xFF;
    constexpr std::size_t unit = 2;
    for (scanned = std::max(scanned, unit); length - scanned >= unit; scanned += unit) {
      const auto first = static_cast<unsigned char>(text[scanned]);
      const auto second = static_cast<unsigned char>(text[scanned + 1]);
      const auto value =
          static_cast<unsigned>(littleEndian ? second << 8 | first : first << 8 | second);
      if (value == 0 || value == static_cast<unsigned char>(textEndMark)) return scanned;
    }
    return length;
  }
  const char* const begin = text + scanned;
  const std::size_t count = length - scanned;
  scanned = length;
  const auto* zero = static_cast<const char*>(std::memchr(begin, '\0', count));
  const std::size_t before = zero == nullptr ? count : static_cast<std::size_t>(zero - begin);
  const auto* mark = static_cast<const char*>(std::memchr(begin, textEndMark, before));
  if (mark != nullptr) return static_cast<std::size_t>(mark - text);
  return zero != nullptr ? static_cast<std::size_t>(zero - text) : length;
}

// Reads a stream without a size (a pipe, a FIFO, a device, a /proc file) until its end or its
// first 0 or Ctrl-Z character, which ends the text anyway, so that a stream that never ends but
// holds one (/dev/urandom) is read only that far. The block grows by allocating a larger one,
// copying and releasing the old: AllocFn has no reallocation. first: the first byte, already
// read. A stream that never ends holds no text that fits memory: when the next block cannot be
// had or would pass largestBlock, or a read fails, the answer holds no text and nothing stays
// allocated.
Loaded readGrowing(std::FILE* stream, char first, AllocFn alloc, ReleaseFn release) {
  std::size_t capacity = firstGrowingBlock;
  Loaded loaded;
  loaded.text = static_cast<char*>(alloc(capacity));
  if (loaded.text == nullptr) return loaded;
  loaded.text[0] = first;
  loaded.length = 1;
  std::size_t scanned = 0;
  for (bool more = true;;) {
    const std::size_t end = endOfTextIn(loaded.text, loaded.length, scanned);
    if (end < loaded.length || !more) {
      loaded.length = end;
      break;
    }
    // One byte of the block stays free for the 0 after the text.
    if (loaded.length == capacity - 1) {
      const std::size_t larger = capacity <= largestBlock / 2 ? capacity * 2 : largestBlock;
      char* block = larger > capacity ? static_cast<char*>(alloc(larger)) : nullptr;
      if (block == nullptr) {
        release(loaded.text);
        return Loaded{};
      }
      std::memcpy(block, loaded.text, loaded.length);
      release(loaded.text);
      loaded.text = block;
      capacity = larger;
    }
    const std::size_t wanted = capacity - 1 - loaded.length;
    const std::size_t delivered = std::fread(loaded.text + loaded.length, 1, wanted, stream);
    loaded.length += delivered;
    more = delivered == wanted;
  }
  if (std::ferror(stream) != 0) {
    release(loaded.text);
    return Loaded{};
  }
  return loaded;
}

}  // namespace

std::FILE* openInDirectory(const char* directory, const char* name, const char* mode) {
  const std::size_t directoryLength = lengthOf(directory);
  const std::size_t nameLength = lengthOf(name);
  // Tested as two steps so that the sum itself cannot overflow.
  if (directoryLength >= pathBufferSize || nameLength >= pathBufferSize - directoryLength) {
    return nullptr;
  }
  char path[pathBufferSize];
  if (directoryLength != 0) std::memcpy(path, directory, directoryLength);
  if (nameLength != 0) std::memcpy(path + directoryLength, name, nameLength);
  path[directoryLength + nameLength] = '\0';
  if constexpr (nativeSeparator != '/') {
    for (char* c = path; *c != '\0'; ++c) {
      if (*c == '/') *c = nativeSeparator;
    }
  }
  return openPath(path, mode);
}

char* loadTextFileIn(AllocFn alloc, ReleaseFn release, const char* directory, const char* name) {
  // Binary, because the text-mode rules are applied here rather than by the C library.
  std::FILE* stream = openInDirectory(directory, name, "rb");
  if (stream == nullptr) return nullptr;
  // The guard block: every size is checked before the one allocation.
  long position = -1;
  if (std::fseek(stream, 0, SEEK_END) == 0) position = std::ftell(stream);
  // -1 or 0: no size to be had (a pipe, a FIFO, a device, a /proc file; an empty file reads as
  // nothing there too). The block of size + 1 bytes must be one that an allocator can give: no
  // object is larger than PTRDIFF_MAX bytes (a directory on ext4 answers LONG_MAX here).
  static_assert(PTRDIFF_MAX <= SIZE_MAX, "size + 1 must also fit a size_t");
  const bool sized = position > 0;
  const bool sizeOk = sized && static_cast<std::uintmax_t>(position) < PTRDIFF_MAX;
  // One byte is read before allocating, so that what opens but cannot be read (a directory on
  // most systems) or holds nothing asks for no memory. A stream without a size is read from
  // where it is: its start, since seeking it failed or changed nothing.
  int first = EOF;
  if (!sized || (sizeOk && std::fseek(stream, 0, SEEK_SET) == 0)) first = std::fgetc(stream);
  Loaded loaded;
  if (first != EOF) {
    loaded = sized ? readSized(stream, static_cast<std::size_t>(position), static_cast<char>(first),
                               alloc, release)
                   : readGrowing(stream, static_cast<char>(first), alloc, release);
  }
  std::fclose(stream);
  if (loaded.text != nullptr) applyTextRules(loaded.text, loaded.length);
  return loaded.text;
}

std::size_t applyTextRules(char* text, std::size_t length) {
  if (text == nullptr) return 0;
  char* const decoded = decodeByteOrder(text, text + length);
  char* const end = textScanPath().applyTextModeRules(text, decoded);
  *end = '\0';
  return static_cast<std::size_t>(end - text);
}

char* loadTextFile(AllocFn alloc, ReleaseFn release, const char* name) {
  return loadTextFileIn(alloc, release, "", name);
}

StringTable splitText(AllocFn alloc, char* text, char delimiter) {
  if (text == nullptr) return nullptr;
  const TextScanPath& scan = textScanPath();
  char* end = nullptr;
  const std::size_t count = piecesUnderCap(countToEnd(scan, text, delimiter, end));
  // count pieces plus the null entry; count < SIZE_MAX always, the product needs the check.
  if (count >= SIZE_MAX / sizeof(char*)) return nullptr;
  auto table = static_cast<StringTable>(alloc((count + 1) * sizeof(char*)));
  if (table == nullptr) return nullptr;
  table[0] = text;
  *scan.cutAtByte(text, end, delimiter, table + 1, count - 1) = nullptr;
  return table;
}

StringTable* splitTextTwoLevel(AllocFn alloc, char* text, char rowDelimiter, char fieldDelimiter) {
  if (text == nullptr) return nullptr;
  const std::int32_t savedMaxPieces = splitMaxPieces;
  splitMaxPieces = 0;
  StringTable rows = splitText(alloc, text, rowDelimiter);
  splitMaxPieces = savedMaxPieces;
  if (rows == nullptr) return nullptr;

  // Each row pointer is replaced in its own slot by that row's table. The slots are reused as
  // StringTable objects through memcpy, which keeps the change of type well defined.
  std::size_t rowCount = 0;
  while (rows[rowCount] != nullptr)
    ++rowCount;
  for (std::size_t i = 0; i < rowCount; ++i) {
    StringTable fields = splitText(alloc, rows[i], fieldDelimiter);
    std::memcpy(&rows[i], &fields, sizeof fields);
  }
  StringTable* tables = nullptr;
  std::memcpy(&tables, &rows, sizeof rows);
  return tables;
}

std::size_t countEntries(const char* const* table) {
  return entriesBeforeNull(table);
}

std::size_t countEntries(const StringTable* tables) {
  return entriesBeforeNull(tables);
}
