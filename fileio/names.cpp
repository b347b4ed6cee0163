/*
 * Carries names between UTF-16 and UTF-8: the command line is turned into UTF-8 once, and on
 * Windows fileOpen turns such a name back for _wfopen. Both directions convert twice, first
 * without a buffer to learn the length and catch bad text, then into memory of that size.
 * Elsewhere std::fopen gets the name unchanged.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "rasterquill/fileio.h"
#include "rasterquill/textutil.h"
#include "wide_name.h"

char** argumentsToUtf8(int argc, const wchar_t* const* argv) {
  if (argc < 0) return nullptr;
  const auto count = static_cast<std::size_t>(argc);
  // One block: the pointers with the null one after them, then the strings with their 0 bytes.
  if (count >= SIZE_MAX / sizeof(char*)) return nullptr;
  // With 8-byte pointers, the arguments "a" and "bc" take 3 * 8 + 2 + 3 = 29 bytes.
  std::size_t size = (count + 1) * sizeof(char*);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t bytes = utf16ToUtf8(argv[i], std::wcslen(argv[i]), nullptr, 0);
    // Refusing equality too leaves room for the 0 byte, so size cannot wrap.
    if (bytes == textNotConvertible || bytes >= SIZE_MAX - size) return nullptr;
    size += bytes + 1;
  }
  auto* block = static_cast<char**>(std::malloc(size));
  if (block == nullptr) return nullptr;
  char* text = reinterpret_cast<char*>(block + count + 1);
  char* const end = reinterpret_cast<char*>(block) + size;
  for (std::size_t i = 0; i < count; ++i) {
    const auto room = static_cast<std::size_t>(end - text);
    // The measuring pass has turned away unconvertible text, so bytes is a real length here.
    const std::size_t bytes = utf16ToUtf8(argv[i], std::wcslen(argv[i]), text, room);
    block[i] = text;
    text[bytes] = '\0';
    text += bytes + 1;
  }
  block[count] = nullptr;
  return block;
}

#ifdef _WIN32

bool wideName(const char* name, std::wstring* wide) {
  wide->clear();
  const std::size_t size = std::strlen(name);
  const std::size_t units = utf8ToUtf16(name, size, nullptr, 0);
  if (units == textNotConvertible) return false;
  try {
    wide->resize(units);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // units counts no 0 byte; std::wstring keeps its own after the data, which c_str relies on.
  utf8ToUtf16(name, size, wide->data(), units);
  return true;
}

std::FILE* fileOpen(const char* name, const char* mode) {
  std::wstring wide;
  std::wstring wideMode;
  if (!wideName(name, &wide) || !wideName(mode, &wideMode)) return nullptr;
  return _wfopen(wide.c_str(), wideMode.c_str());
}

#else

std::FILE* fileOpen(const char* name, const char* mode) {
  return std::fopen(name, mode);
}

#endif
