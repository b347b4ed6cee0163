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
  char* text = nullptr;
  // The guard block: every size is checked before the one allocation.
  long position = -1;
  if (std::fseek(stream, 0, SEEK_END) == 0) position = std::ftell(stream);
  // -1: no size to be had; 0: an empty file is no text. The block of size + 1 bytes must be one
  // that an allocator can give: no object is larger than PTRDIFF_MAX bytes (a directory on
  // ext4 answers LONG_MAX here).
  static_assert(PTRDIFF_MAX <= SIZE_MAX, "size + 1 must also fit a size_t");
  const bool sizeOk = position > 0 && static_cast<std::uintmax_t>(position) < PTRDIFF_MAX;
  // One byte is read before allocating, so that what opens but cannot be read (a directory on
  // most systems) asks for no memory.
  const int first = sizeOk && std::fseek(stream, 0, SEEK_SET) == 0 ? std::fgetc(stream) : EOF;
  if (first != EOF) {
    const auto size = static_cast<std::size_t>(position);
    text = static_cast<char*>(alloc(size + 1));
    if (text != nullptr) {
      text[0] = static_cast<char>(first);
      const std::size_t delivered = 1 + std::fread(text + 1, 1, size - 1, stream);
      // A short read is fine (the file shrank); an error is not.
      if (std::ferror(stream) != 0) {
        release(text);
        text = nullptr;
      } else {
        char* const decoded = decodeByteOrder(text, text + delivered);
        *textScanPath().applyTextModeRules(text, decoded) = '\0';
      }
    }
  }
  std::fclose(stream);
  return text;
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
