#include <cstdio>

#include "rasterquill/fileio.h"

#ifdef _WIN32
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// Writes every byte, as the C library does for any stream.
bool writeBytes(std::FILE* stream, const char* text, std::size_t size) {
  return std::fwrite(text, 1, size, stream) == size;
}

#ifdef _WIN32

// The console behind stream, or null when stream goes to a file, a pipe or nowhere.
HANDLE consoleOf(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return nullptr;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
  return handle;
}

// Bytes of text from its start up to at most limit, cut before a UTF-8 sequence that limit
// would split, so that each piece converts on its own.
std::size_t wholeSequences(const char* text, std::size_t size, std::size_t limit) {
  if (size <= limit) return size;
  std::size_t end = limit;
  // Back over continuation bytes (10xxxxxx) to the lead byte of the split sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return end == 0 ? limit : end;
}

// UTF-8 to the console as UTF-16, a piece at a time through a buffer of fixed size: whatever the
// console's code page, every character shows.
bool writeConsole(HANDLE console, const char* text, std::size_t size) {
  constexpr std::size_t pieceBytes = 4096;
  wchar_t wide[pieceBytes];  // a UTF-8 piece never needs more UTF-16 units than it has bytes
  while (size > 0) {
    const std::size_t piece = wholeSequences(text, size, pieceBytes);
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), wide,
                                          static_cast<int>(pieceBytes));
    if (units <= 0) return false;
    for (DWORD done = 0; done < static_cast<DWORD>(units);) {
      DWORD written = 0;
      if (WriteConsoleW(console, wide + done, static_cast<DWORD>(units) - done, &written,
                        nullptr) == 0 ||
          written == 0) {
        return false;
      }
      done += written;
    }
    text += piece;
    size -= piece;
  }
  return true;
}

#endif

}  // namespace

bool writeText(std::FILE* stream, const char* text, std::size_t size) {
#ifdef _WIN32
  if (HANDLE console = consoleOf(stream)) {
    // What the stream still holds goes first, so that the order of the output stays.
    return std::fflush(stream) == 0 && writeConsole(console, text, size);
  }
#endif
  return writeBytes(stream, text, size);
}
