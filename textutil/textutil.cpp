#include "rasterquill/textutil.h"

#include <cstdint>
#include <cstring>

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

// Applies the text-mode rules in place to the length bytes read and answers the new length:
// the text ends at the first Ctrl-Z, then each CR LF folds to LF. memchr finds each CR, and
// only the bytes after the first folded pair move.
std::size_t applyTextModeRules(char* text, std::size_t length) {
  if (const void* endMark = std::memchr(text, textEndMark, length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(endMark) - text);
  }
  const char* const end = text + length;
  auto* in = static_cast<char*>(std::memchr(text, textCarriageReturn, length));
  if (in == nullptr) return length;
  char* out = in;
  while (in != end) {
    auto* cr =
        static_cast<char*>(std::memchr(in, textCarriageReturn, static_cast<std::size_t>(end - in)));
    const char* runEnd = cr == nullptr ? end : cr;
    const auto run = static_cast<std::size_t>(runEnd - in);
    if (out != in) std::memmove(out, in, run);
    out += run;
    in += run;
    if (cr == nullptr) break;
    const bool pair = in + 1 != end && in[1] == textLineFeed;
    *out++ = pair ? textLineFeed : textCarriageReturn;
    in += pair ? 2 : 1;
  }
  return static_cast<std::size_t>(out - text);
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

bool pieceLimitReached(std::size_t pieces) {
  return splitMaxPieces != 0 &&
         (splitMaxPieces < 0 || pieces >= static_cast<std::size_t>(splitMaxPieces));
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
  return std::fopen(path, mode);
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
        text[applyTextModeRules(text, delivered)] = '\0';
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
  // The text's end is found once, so that each search below is a bounded memchr.
  char* const end = text + std::strlen(text);
  const auto next = [end, delimiter](char* place) {
    return static_cast<char*>(std::memchr(place, delimiter, static_cast<std::size_t>(end - place)));
  };

  std::size_t count = 0;
  for (char* place = text;;) {
    ++count;
    if (pieceLimitReached(count)) break;
    place = next(place);
    if (place == nullptr) break;
    ++place;
  }
  // count pieces plus the null entry; count < SIZE_MAX always, the product needs the check.
  if (count >= SIZE_MAX / sizeof(char*)) return nullptr;
  auto table = static_cast<StringTable>(alloc((count + 1) * sizeof(char*)));
  if (table == nullptr) return nullptr;

  std::size_t stored = 0;
  for (char* place = text;;) {
    table[stored++] = place;
    if (pieceLimitReached(stored)) break;
    place = next(place);
    if (place == nullptr) break;
    *place++ = '\0';
  }
  table[stored] = nullptr;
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
