// The formats timed in-process and as a program, built by bench/formats.py against the default
// build's libraries.
//   formats_bench rounds DRAWING ROUNDS FORMAT...
//     Each round, in a new random order: the whole conversion over memory (the drawing's bytes
//     copied into a block, convertText, the format's writer) for every format named; each writer
//     alone on the drawing's bitmap; and zlib's own deflate of PNG's scanlines with the writer's
//     settings, in one call into a block of compressBound's size. Prints one line a task: its name
//     and its seconds in each round, for the script's medians and ratios.
//   formats_bench convert DRAWING FORMAT OUT
//     What the program does for one format: the drawing loaded, converted, written and the
//     file written whole; for the comparison with netpbm and the peak memory.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "rasterquill/bitmap.h"
#include "rasterquill/converter.h"
#include "rasterquill/fileio.h"
#include "rasterquill/formats.h"

namespace {

std::vector<char> load(const char* path) {
  std::vector<char> bytes;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return bytes;
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

// The drawing's bitmap, as the program makes it; false when refused.
bool convert(const std::vector<char>& source, MonoBitmap* image) {
  auto* text = static_cast<char*>(blockAlloc(source.size() + 1));
  if (text == nullptr) return false;
  std::memcpy(text, source.data(), source.size());
  const int status = convertText(text, source.size(), image, blockAlloc, blockRelease);
  blockRelease(text);
  return status == conversionOk;
}

bool encode(const Format& format, const MonoBitmap& image, FormatOutput* output) {
  return format.write(&image, nullptr, blockAlloc, blockRelease, output) == formatOk;
}

int rounds(const char* path, int count, const std::vector<std::string>& names) {
  const std::vector<char> source = load(path);
  MonoBitmap image;
  if (source.empty() || !convert(source, &image)) return 1;
  FormatOutput scanlines;
  if (pngStoreScanlines(&image, blockAlloc, &scanlines) != formatOk) return 1;
  const uLong bound = compressBound(static_cast<uLong>(scanlines.size));
  auto* deflated = static_cast<Bytef*>(blockAlloc(bound));

  struct Task {
    std::string name;
    std::function<bool()> run;
    std::vector<double> seconds;
  };
  std::vector<Task> tasks;
  for (const std::string& name : names) {
    const Format* found = formatByName(name.c_str());
    if (found == nullptr) return 2;
    const Format& format = *found;
    tasks.push_back({std::string("convert+") + format.name, [&source, &format] {
                       MonoBitmap converted;
                       FormatOutput output;
                       const bool ok =
                           convert(source, &converted) && encode(format, converted, &output);
                       bitmapRelease(&converted, blockRelease);
                       blockRelease(output.bytes);
                       return ok;
                     }});
    tasks.push_back({std::string("encode ") + format.name, [&image, &format] {
                       FormatOutput output;
                       const bool ok = encode(format, image, &output);
                       blockRelease(output.bytes);
                       return ok;
                     }});
  }
  // zlib alone on the same scanlines with the writer's settings: level 6, Z_RLE, one call.
  tasks.push_back({"zlib deflate", [&] {
                     z_stream stream{};
                     if (deflateInit2(&stream, 6, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return false;
                     stream.next_in = scanlines.bytes;
                     stream.avail_in = static_cast<uInt>(scanlines.size);
                     stream.next_out = deflated;
                     stream.avail_out = static_cast<uInt>(bound);
                     const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
                     deflateEnd(&stream);
                     return done;
                   }});
  std::mt19937 shuffle(12345);
  std::vector<std::size_t> order(tasks.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  for (int round = 0; round <= count; ++round) {  // round 0 warms up, untimed
    std::shuffle(order.begin(), order.end(), shuffle);
    for (const std::size_t i : order) {
      const auto start = std::chrono::steady_clock::now();
      if (!tasks[i].run()) {
        std::fprintf(stderr, "formats_bench: %s failed\n", tasks[i].name.c_str());
        return 1;
      }
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (round > 0) tasks[i].seconds.push_back(took);
    }
  }
  for (const Task& task : tasks) {
    std::printf("%s", task.name.c_str());
    for (const double s : task.seconds)
      std::printf(" %.9f", s);
    std::printf("\n");
  }
  blockRelease(deflated);
  blockRelease(scanlines.bytes);
  bitmapRelease(&image, blockRelease);
  return 0;
}

// The drawing loaded as the program loads it: one block of its size and one read, then
// converted in place, written, and the file written whole.
int convertFile(const char* path, const char* name, const char* out) {
  const Format* format = formatByName(name);
  std::FILE* in = std::fopen(path, "rb");
  if (format == nullptr || in == nullptr || std::fseek(in, 0, SEEK_END) != 0) return 1;
  const long length = std::ftell(in);
  std::rewind(in);
  auto* text = static_cast<char*>(blockAlloc(static_cast<std::size_t>(length) + 1));
  const auto size = static_cast<std::size_t>(length);
  if (text == nullptr || std::fread(text, 1, size, in) != size) return 1;
  std::fclose(in);
  MonoBitmap image;
  FormatOutput output;
  if (convertText(text, size, &image, blockAlloc, blockRelease) != conversionOk) return 1;
  blockRelease(text);
  if (!encode(*format, image, &output)) return 1;
  bitmapRelease(&image, blockRelease);
  std::FILE* file = std::fopen(out, "wb");
  const bool written = file != nullptr &&
                       std::fwrite(output.bytes, 1, output.size, file) == output.size &&
                       std::fclose(file) == 0;
  blockRelease(output.bytes);
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "rounds") == 0) {
    return rounds(argv[2], std::atoi(argv[3]), std::vector<std::string>(argv + 4, argv + argc));
  }
  if (argc == 5 && std::strcmp(argv[1], "convert") == 0)
    return convertFile(argv[2], argv[3], argv[4]);
  std::fprintf(
      stderr,
      "usage: formats_bench rounds DRAWING ROUNDS FORMAT... | convert DRAWING FORMAT OUT\n");
  return 2;
}
