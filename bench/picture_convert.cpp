// A photo's worth of RGBA pixels made into a dithered drawing, in-process, as the page asks of
// the WebAssembly module: pictureToDrawing on a generated picture (smooth gradients, fine
// noise, a transparent corner), one untimed run, then the median of the runs. Built natively
// against the default build's libraries, and with emcc for Node, by picture.py.
//   picture_convert WIDTH HEIGHT TARGET_WIDTH TARGET_HEIGHT METHOD FIT RUNS
// prints the median seconds of one conversion and the drawing's ink pixels (the same on every
// build, or the builds differ).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rasterquill/bitmap.h"
#include "rasterquill/picture.h"
#include "rasterquill/wbmptotext.h"

namespace {

std::vector<std::uint8_t> photo(std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::uint32_t seed = 12345;
  std::size_t i = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x, i += 4) {
      seed = seed * 1664525u + 1013904223u;  // a fixed sequence: the same picture every run
      const int noise = static_cast<int>(seed >> 27) - 16;
      auto channel = [&](int v) {
        return static_cast<std::uint8_t>(std::clamp(v + noise, 0, 255));
      };
      rgba[i] = channel(x * 255 / width);
      rgba[i + 1] = channel(y * 255 / height);
      rgba[i + 2] = channel((x + y) * 127 / (width + height) + 64);
      rgba[i + 3] = x < width / 8 && y < height / 8 ? static_cast<std::uint8_t>(x % 256) : 255;
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) return 2;
  const std::int32_t width = std::atoi(argv[1]);
  const std::int32_t height = std::atoi(argv[2]);
  PictureOptions options;
  options.width = std::atoi(argv[3]);
  options.height = std::atoi(argv[4]);
  options.method = std::atoi(argv[5]);
  options.fit = std::atoi(argv[6]);
  const int runs = std::atoi(argv[7]);
  if (width < 1 || height < 1 || runs < 1) return 2;
  const std::vector<std::uint8_t> rgba = photo(width, height);
  std::size_t ink = 0;
  std::vector<double> seconds;
  for (int run = 0; run <= runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    Drawing drawing;
    if (pictureToDrawing(rgba.data(), rgba.size(), width, height, &options, &drawing, std::malloc,
                         std::free) != pictureOk) {
      return 1;
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run > 0) seconds.push_back(took);
    ink = static_cast<std::size_t>(
        std::count(drawing.text, drawing.text + drawing.length, pictureInk));
    std::free(drawing.text);
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%.9f %zu\n", seconds[seconds.size() / 2], ink);
  return 0;
}
