#include "whole_image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rasterquill/fileio.h"

namespace {

// The first block for a file whose size is not known (a pipe); it doubles as it fills.
constexpr std::size_t firstBlockBytes = std::size_t{1} << 16;

// A block from std::malloc, given back when it goes.
struct Block {
  std::uint8_t* bytes = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { std::free(bytes); }

  // Room for at least one more byte; false when there is no memory for it.
  bool grow() {
    if (capacity > SIZE_MAX / 2) return false;
    const std::size_t larger = capacity == 0 ? firstBlockBytes : capacity * 2;
    auto* moved = static_cast<std::uint8_t*>(std::realloc(bytes, larger));
    if (moved == nullptr) return false;
    bytes = moved;
    capacity = larger;
    return true;
  }
};

}  // namespace

ReadFormatNames readFormatNames() {
  ReadFormatNames names{};
  std::size_t used = 0;
  for (const Format& format : formatTable) {
    if (format.read == nullptr) continue;
    const int added = std::snprintf(names.text + used, sizeof names.text - used, "%s%s",
                                    used == 0 ? "" : ", ", format.name);
    if (added < 0 || static_cast<std::size_t>(added) >= sizeof names.text - used) break;
    used += static_cast<std::size_t>(added);
  }
  return names;
}

int readWholeImage(std::FILE* stream, std::uint8_t first, MonoBitmap* bitmap,
                   const Format** format) {
  *format = nullptr;
  Block file;
  // A file of known size is read into a block of that size at once (one more byte tells that it
  // has not grown); a size past what memory holds is no memory.
  std::uint64_t known = 0;
  if (regularFileSize(stream, &known) && known > 0) {
    if (known >= SIZE_MAX) return formatNoMemory;
    file.bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(known) + 1));
    if (file.bytes == nullptr) return formatNoMemory;
    file.capacity = static_cast<std::size_t>(known) + 1;
  } else if (!file.grow()) {
    return formatNoMemory;
  }
  file.bytes[0] = first;
  file.size = 1;
  for (;;) {
    if (file.size == file.capacity && !file.grow()) return formatNoMemory;
    const std::size_t room = file.capacity - file.size;
    const std::size_t count = std::fread(file.bytes + file.size, 1, room, stream);
    file.size += count;
    if (count < room) break;  // the end, or a read error
  }
  if (std::ferror(stream) != 0) return wholeImageReadFailed;
  return formatReadImage(file.bytes, file.size, bitmap, std::malloc, std::free, format);
}
