// Shared by the fuzz targets: a check that stops the run on a broken property, and a scratch
// file for the targets whose code under test reads or writes files by name.
#ifndef RASTERQUILL_FUZZ_SUPPORT_H
#define RASTERQUILL_FUZZ_SUPPORT_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// The memory functions handed to the code under test.
inline void* fuzzAlloc(std::size_t byteCount) {
  return std::malloc(byteCount);
}
inline void fuzzRelease(void* block) {
  std::free(block);
}

// A path in a folder of this process's own, made at first use and removed at exit.
inline std::string scratchPath(const char* name) {
  static const std::string folder = [] {
    std::string pattern = "/tmp/rasterquill-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  static const bool cleanup = [] {
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)cleanup;
  return folder + "/" + name;
}

inline void writeScratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
  FUZZ_CHECK(std::fclose(file) == 0);
}

// The text a file must load as: CR LF folded to LF, a lone CR kept, ended by the first Ctrl-Z
// and, for everything that reads it as a string, by the first 0 byte.
inline std::string referenceText(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;  // the LF follows
    text += static_cast<char>(data[i]);
  }
  return text.substr(0, text.find('\0'));
}

#endif  // RASTERQUILL_FUZZ_SUPPORT_H
