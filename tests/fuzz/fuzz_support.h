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
#include <vector>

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

// The whole content of the file at path, which must be there.
inline std::vector<std::uint8_t> readScratch(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  FUZZ_CHECK(file != nullptr);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    bytes.push_back(static_cast<std::uint8_t>(c));
  }
  std::fclose(file);
  return bytes;
}

// The text a file must load as: a UTF-8 byte-order mark dropped, UTF-16 after its mark made one
// byte a character (itself below U+0080, FF above); then CR LF folded to LF, a lone CR kept, ended
// by the first Ctrl-Z and, for everything that reads it as a string, by the first 0 byte.
inline std::string referenceText(const std::uint8_t* data, std::size_t size) {
  // First the encoding a byte-order mark tells, as one byte a character.
  std::string bytes;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    bytes.assign(data + 3, data + size);
  } else if (size >= 2 &&
             ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    const bool little = data[0] == 0xFF;
    const auto unitAt = [&](std::size_t i) {
      return little ? data[i] | data[i + 1] << 8 : data[i] << 8 | data[i + 1];
    };
    for (std::size_t i = 2; i < size;) {
      if (i + 1 == size) {  // an odd last byte
        bytes += '\xFF';
        break;
      }
      const int unit = unitAt(i);
      i += 2;
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < size && unitAt(i) >= 0xDC00 &&
          unitAt(i) <= 0xDFFF) {
        i += 2;
      }
      bytes += unit < 0x80 ? static_cast<char>(unit) : '\xFF';
    }
  } else {
    bytes.assign(data, data + size);
  }
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
      continue;  // the LF follows
    text += bytes[i];
  }
  return text.substr(0, text.find('\0'));
}

#endif  // RASTERQUILL_FUZZ_SUPPORT_H
