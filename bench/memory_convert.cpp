// The native conversion in memory, in-process, as the npm package's is timed: the drawing's
// bytes copied into a block of the converter's allocator, converted, the image stored in a new
// block. Prints the median seconds of one conversion over the runs, after one untimed run.
// Built against the default build's libraries and timed by run.py beside npm_convert.mjs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rasterquill/bitmap.h"
#include "rasterquill/conversion.h"
#include "rasterquill/fileio.h"

namespace {

// One conversion of the size bytes at source; false when it was refused.
bool convertOnce(const std::vector<char>& source) {
  auto* text = static_cast<char*>(blockAlloc(source.size() + 1));
  if (text == nullptr) return false;
  std::memcpy(text, source.data(), source.size());
  MonoBitmap image;
  const int status = convertText(text, source.size(), &image, blockAlloc, blockRelease);
  blockRelease(text);
  if (status != conversionOk) return false;
  const auto size = static_cast<std::size_t>(wbmpFileSize(&image));
  auto* file = static_cast<std::uint8_t*>(blockAlloc(size));
  const bool stored = file != nullptr && wbmpStore(&image, file, size) == bitmapOk;
  bitmapRelease(&image, blockRelease);
  if (file != nullptr) blockRelease(file);
  return stored;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 1;
  std::vector<char> source;
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    source.insert(source.end(), buffer, buffer + got);
  std::fclose(file);
  const int runs = std::atoi(argv[2]);
  if (runs < 1 || !convertOnce(source)) return 1;
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!convertOnce(source)) return 1;
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.9f\n", seconds[seconds.size() / 2]);
  return 0;
}
