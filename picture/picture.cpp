#include "rasterquill/picture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "rasterquill/bitmap.h"
#include "rasterquill/wbmptotext.h"

namespace {

// Grey is carried in units of 1 / (255 * 1000) of a level: a luma of weights in thousandths
// times an alpha of 0..255, so compositing and luma are exact integers up to this.
constexpr std::uint32_t levelUnits = 255 * 1000;
constexpr std::uint32_t maxLevel = 255;

// Where the picture's pixels go: the part of the picture taken (crop) and the part of the
// target it covers (dest); the rest of the target is margin.
struct Geometry {
  std::int32_t cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
  std::int32_t destX = 0, destY = 0, destWidth = 0, destHeight = 0;
};

std::int32_t clampSide(std::int64_t side, std::int32_t most) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(side, 1, most));
}

// a * b / c rounded to the nearest, halves up; all positive, a * b within 2^39 here.
std::int64_t scaledRound(std::int64_t a, std::int64_t b, std::int64_t c) {
  return (2 * a * b + c) / (2 * c);
}

Geometry geometryOf(std::int32_t width, std::int32_t height, const PictureOptions& options) {
  const std::int32_t tw = options.width;
  const std::int32_t th = options.height;
  Geometry g{0, 0, width, height, 0, 0, tw, th};
  // Compared as width / height against tw / th, cross-multiplied.
  const std::int64_t wide = std::int64_t{width} * th;
  const std::int64_t targetWide = std::int64_t{tw} * height;
  if (options.fit == pictureFit) {
    if (wide >= targetWide) {
      g.destHeight = clampSide(scaledRound(height, tw, width), th);
    } else {
      g.destWidth = clampSide(scaledRound(width, th, height), tw);
    }
    // An odd margin leaves its extra pixel on the right or at the bottom.
    g.destX = (tw - g.destWidth) / 2;
    g.destY = (th - g.destHeight) / 2;
  } else if (options.fit == pictureFill) {
    if (wide > targetWide) {
      g.cropWidth = clampSide(scaledRound(height, tw, th), width);
    } else {
      g.cropHeight = clampSide(scaledRound(width, th, tw), height);
    }
    g.cropX = (width - g.cropWidth) / 2;
    g.cropY = (height - g.cropHeight) / 2;
  }
  return g;
}

// The source pixels of one target pixel along an axis: first..last, weighing wFirst, wMid each
// for those between, and wLast; a single pixel weighs wFirst. An axis's weights sum to its
// denominator for every target pixel.
struct Tap {
  std::int32_t first;
  std::int32_t last;
  std::uint32_t wFirst;
  std::uint32_t wMid;
  std::uint32_t wLast;
};

// The taps of an axis of source pixels made into dst, and answers their denominator.
std::uint32_t makeTaps(std::int32_t source, std::int32_t dst, int upscale, Tap* taps) {
  const std::int64_t src = source;
  const std::int64_t n = dst;
  if (dst <= source) {
    // Area: target pixel i spans [i * src, (i + 1) * src) and source pixel j spans
    // [j * n, (j + 1) * n), both in units of 1 / (src * n) of the axis.
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t lo = i * src;
      const std::int64_t hi = lo + src;
      const std::int64_t first = lo / n;
      const std::int64_t last = (hi - 1) / n;
      taps[i] = Tap{static_cast<std::int32_t>(first), static_cast<std::int32_t>(last),
                    static_cast<std::uint32_t>(std::min((first + 1) * n, hi) - lo),
                    static_cast<std::uint32_t>(n),
                    static_cast<std::uint32_t>(hi - std::max(last * n, lo))};
    }
    return static_cast<std::uint32_t>(src);
  }
  if (upscale == pictureNearest) {
    // The source pixel under the target pixel's centre, (i + 1/2) * src / n.
    for (std::int64_t i = 0; i < n; ++i) {
      const auto j = static_cast<std::int32_t>((2 * i + 1) * src / (2 * n));
      taps[i] = Tap{j, j, 1, 0, 0};
    }
    return 1;
  }
  // Bilinear between the two source centres around the target centre, in units of 1 / (2n) of
  // a source pixel from the first source centre; beyond the outer centres the edge pixel alone.
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t u = (2 * i + 1) * src - n;
    const std::int64_t j = u <= 0 ? 0 : u / (2 * n);
    const std::int64_t f = u <= 0 ? 0 : u % (2 * n);
    if (j >= src - 1 || f == 0) {
      const auto at = static_cast<std::int32_t>(std::min(j, src - 1));
      taps[i] = Tap{at, at, static_cast<std::uint32_t>(2 * n), 0, 0};
    } else {
      taps[i] = Tap{static_cast<std::int32_t>(j), static_cast<std::int32_t>(j + 1),
                    static_cast<std::uint32_t>(2 * n - f), 0, static_cast<std::uint32_t>(f)};
    }
  }
  return static_cast<std::uint32_t>(2 * n);
}

std::uint32_t lumaOf(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 299 * r + 587 * g + 114 * b;
}

// The grey of the pixel at p over the background of luma backgroundLuma, in levelUnits.
std::uint32_t compositeGrey(const std::uint8_t* p, std::uint32_t backgroundLuma) {
  const std::uint32_t a = p[3];
  return a * lumaOf(p[0], p[1], p[2]) + (maxLevel - a) * backgroundLuma;
}

// The sum of compositeGrey over count pixels from p. The alpha-weighted lumas are summed 64 at a
// time in 32 bits (64 x 255 x 255000 < 2^32), which the compiler can do many at once, and the
// background's part once from the sum of the transparencies.
std::uint64_t boxSum(const std::uint8_t* p, std::size_t count, std::uint32_t backgroundLuma) {
  constexpr std::size_t chunk = 64;
  std::uint64_t opaque = 0;
  std::uint64_t clear = 0;
  while (count > 0) {
    const std::size_t n = std::min(count, chunk);
    std::uint32_t lumas = 0;
    std::uint32_t alphas = 0;
    for (std::size_t k = 0; k < n; ++k, p += 4) {
      lumas += p[3] * lumaOf(p[0], p[1], p[2]);
      alphas += p[3];
    }
    opaque += lumas;
    clear += maxLevel * n - alphas;
    count -= n;
  }
  return opaque + clear * backgroundLuma;
}

// The horizontal pass over one source row: the grey of each target column, in levelUnits.
void resampleRow(const std::uint8_t* row, const Tap* taps, std::int32_t count,
                 std::uint32_t denominator, std::uint32_t backgroundLuma, std::uint32_t* out) {
  const std::uint64_t half = denominator / 2;
  for (std::int32_t i = 0; i < count; ++i) {
    const Tap& t = taps[i];
    const std::uint8_t* first = row + 4 * static_cast<std::size_t>(t.first);
    std::uint64_t sum = std::uint64_t{t.wFirst} * compositeGrey(first, backgroundLuma);
    if (t.last > t.first) {
      const std::uint8_t* last = row + 4 * static_cast<std::size_t>(t.last);
      const auto between = static_cast<std::size_t>(t.last - t.first - 1);
      sum += boxSum(first + 4, between, backgroundLuma) * t.wMid +
             std::uint64_t{t.wLast} * compositeGrey(last, backgroundLuma);
    }
    out[i] = static_cast<std::uint32_t>((sum + half) / denominator);
  }
}

// The two picture rows last resampled across, by their index in the crop: the vertical taps
// of consecutive target rows move forward and share at most their boundary row.
struct RowCache {
  const std::uint8_t* crop;  // the crop's first pixel
  std::size_t stride;        // bytes a picture row
  const Tap* taps;
  std::int32_t count;
  std::uint32_t denominator;
  std::uint32_t backgroundLuma;
  std::uint32_t* slots[2];
  std::int32_t held[2];

  const std::uint32_t* row(std::int32_t s) {
    if (held[0] == s) return slots[0];
    if (held[1] == s) return slots[1];
    const int k = held[0] < held[1] ? 0 : 1;
    resampleRow(crop + static_cast<std::size_t>(s) * stride, taps, count, denominator,
                backgroundLuma, slots[k]);
    held[k] = s;
    return slots[k];
  }
};

// The weighted sum of values along one target pixel's taps.
std::uint64_t tapSum(const std::uint32_t* values, const Tap& t) {
  std::uint64_t sum = std::uint64_t{t.wFirst} * values[t.first];
  if (t.last > t.first) {
    std::uint64_t mid = 0;
    for (std::int32_t j = t.first + 1; j < t.last; ++j)
      mid += values[j];
    sum += mid * t.wMid + std::uint64_t{t.wLast} * values[t.last];
  }
  return sum;
}

// The target's grey, a level a byte, row by row: margins of the background's level, the
// picture's part resampled by two passes. Across first, then down, when the axis across
// shrinks or keeps its size; down first when it grows. Either way the work is one visit of each
// picture pixel used plus a few of each target pixel: the other order would widen every
// picture row to the target's width first, which is unbounded for a tall picture one pixel wide.
void resample(const std::uint8_t* rgba, std::int32_t width, const Geometry& g,
              const PictureOptions& options, std::uint32_t backgroundLuma, Tap* tapsX, Tap* tapsY,
              std::uint32_t* slots, std::uint64_t* sums, std::uint8_t* grey) {
  const auto tw = static_cast<std::size_t>(options.width);
  const auto th = static_cast<std::size_t>(options.height);
  const auto margin = static_cast<std::uint8_t>((backgroundLuma + 500) / 1000);
  std::fill(grey, grey + tw * th, margin);
  const std::uint32_t dx = makeTaps(g.cropWidth, g.destWidth, options.upscale, tapsX);
  const std::uint32_t dy = makeTaps(g.cropHeight, g.destHeight, options.upscale, tapsY);
  const auto stride = 4 * static_cast<std::size_t>(width);
  const std::uint8_t* crop =
      rgba + static_cast<std::size_t>(g.cropY) * stride + 4 * static_cast<std::size_t>(g.cropX);
  const bool acrossFirst = g.destWidth <= g.cropWidth;
  // The second pass's sum is in levelUnits times its denominator; rounded to a level, halves up.
  const std::uint64_t unit = std::uint64_t{acrossFirst ? dy : dx} * levelUnits;
  const auto columns = static_cast<std::size_t>(g.destWidth);
  const auto cropColumns = static_cast<std::size_t>(g.cropWidth);
  RowCache cache{crop,    stride, tapsX, g.destWidth, dx, backgroundLuma, {slots, slots + columns},
                 {-1, -1}};
  for (std::int32_t t = 0; t < g.destHeight; ++t) {
    const Tap& tap = tapsY[t];
    std::uint8_t* out =
        grey + static_cast<std::size_t>(g.destY + t) * tw + static_cast<std::size_t>(g.destX);
    if (acrossFirst) {
      // Each picture row across once, into a slot of the cache; then down over the slots.
      const std::uint32_t* first = cache.row(tap.first);
      for (std::size_t i = 0; i < columns; ++i)
        sums[i] = std::uint64_t{tap.wFirst} * first[i];
      if (tap.last > tap.first) {
        for (std::int32_t s = tap.first + 1; s < tap.last; ++s) {
          const std::uint32_t* mid = cache.row(s);
          for (std::size_t i = 0; i < columns; ++i)
            sums[i] += std::uint64_t{tap.wMid} * mid[i];
        }
        const std::uint32_t* last = cache.row(tap.last);
        for (std::size_t i = 0; i < columns; ++i)
          sums[i] += std::uint64_t{tap.wLast} * last[i];
      }
      for (std::size_t i = 0; i < columns; ++i) {
        out[i] = static_cast<std::uint8_t>((sums[i] + unit / 2) / unit);
      }
      continue;
    }
    // Down over the picture's columns (fewer than the target's), rounded to a unit; then across.
    for (std::size_t j = 0; j < cropColumns; ++j)
      sums[j] = 0;
    for (std::int32_t s = tap.first; s <= tap.last; ++s) {
      const std::uint64_t w = s == tap.first ? tap.wFirst : s == tap.last ? tap.wLast : tap.wMid;
      const std::uint8_t* row = crop + static_cast<std::size_t>(s) * stride;
      for (std::size_t j = 0; j < cropColumns; ++j) {
        sums[j] += w * compositeGrey(row + 4 * j, backgroundLuma);
      }
    }
    std::uint32_t* down = slots;
    for (std::size_t j = 0; j < cropColumns; ++j) {
      down[j] = static_cast<std::uint32_t>((sums[j] + dy / 2) / dy);
    }
    for (std::size_t i = 0; i < columns; ++i) {
      out[i] = static_cast<std::uint8_t>((tapSum(down, tapsX[i]) + unit / 2) / unit);
    }
  }
}

constexpr std::uint8_t bayer4[4][4] = {
    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr std::uint8_t bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// Error diffusion keeps three rows of error sums (the row and the two below it), each with two
// columns of room on either side for the shares that fall off the picture.
constexpr std::size_t errorRows = 3;
constexpr std::size_t errorRoom = 2;

// The 1 bit of each target pixel into the bitmap (created all ink): paper where the value is at
// least the threshold, swapped when inverting.
void dither(const std::uint8_t* grey, const PictureOptions& options, std::int32_t* errors,
            MonoBitmap* bitmap) {
  const auto tw = static_cast<std::size_t>(options.width);
  const auto th = static_cast<std::size_t>(options.height);
  const std::size_t errorStride = tw + 2 * errorRoom;
  const int threshold = options.threshold;
  const bool invert = options.invert != 0;
  std::fill(errors, errors + errorRows * errorStride, 0);
  for (std::size_t y = 0; y < th; ++y) {
    std::int32_t* here = errors + (y % errorRows) * errorStride + errorRoom;
    std::int32_t* below = errors + ((y + 1) % errorRows) * errorStride + errorRoom;
    std::int32_t* twoBelow = errors + ((y + 2) % errorRows) * errorStride + errorRoom;
    const std::uint8_t* in = grey + y * tw;
    std::uint8_t* bits = bitmap->pixels + y * static_cast<std::size_t>(bitmap->bytesPerRow);
    // Signed, so that the share to the left of the first pixel falls into the room before it.
    for (std::ptrdiff_t x = 0; x < static_cast<std::ptrdiff_t>(tw); ++x) {
      int value = in[x];
      bool paper = false;
      switch (options.method) {
        case pictureFloydSteinberg:
          // The sum of the shares in sixteenths, divided toward zero, then clamped.
          value = std::clamp(value + here[x] / 16, 0, 255);
          break;
        case pictureAtkinson:
          value = std::clamp(value + here[x] / 8, 0, 255);
          break;
        default:
          break;
      }
      if (options.method == pictureBayer4 || options.method == pictureBayer8) {
        // Paper when value + 128 - threshold reaches the matrix entry's level,
        // (m + 1/2) * 256 / n^2: cross-multiplied by 2 n^2.
        const bool four = options.method == pictureBayer4;
        const int cells = four ? 16 : 64;
        const int m = four ? bayer4[y % 4][x % 4] : bayer8[y % 8][x % 8];
        paper = (value + 128 - threshold) * 2 * cells >= (2 * m + 1) * 256;
      } else {
        paper = value >= threshold;
      }
      const int e = value - (paper ? 255 : 0);
      if (options.method == pictureFloydSteinberg) {
        here[x + 1] += 7 * e;
        below[x - 1] += 3 * e;
        below[x] += 5 * e;
        below[x + 1] += e;
      } else if (options.method == pictureAtkinson) {
        here[x + 1] += e;
        here[x + 2] += e;
        below[x - 1] += e;
        below[x] += e;
        below[x + 1] += e;
        twoBelow[x] += e;
      }
      if (paper != invert) bits[x / 8] = static_cast<std::uint8_t>(bits[x / 8] | pixelMasks[x % 8]);
    }
    // The row is done: its sums become those of the row two below, which start empty. The
    // shares that fell into the room past the edges are never read, and go with their row.
    std::fill(here - errorRoom, here - errorRoom + errorStride, 0);
  }
}

bool validOptions(const PictureOptions& o) {
  return o.fit >= pictureFit && o.fit <= pictureStretch && o.method >= pictureThreshold &&
         o.method <= pictureBayer8 && o.threshold >= 0 && o.threshold <= 255 &&
         o.background <= 0xFFFFFF &&
         (o.upscale == pictureNearest || o.upscale == pictureBilinear) &&
         (o.invert == 0 || o.invert == 1);
}

// Bytes of count items of size each, rounded up to 8 so the next array stays aligned.
constexpr std::size_t arrayBytes(std::size_t count, std::size_t size) {
  return (count * size + 7) / 8 * 8;
}

}  // namespace

int pictureToBitmap(const std::uint8_t* rgba, std::size_t size, std::int32_t width,
                    std::int32_t height, const PictureOptions* options, MonoBitmap* bitmap,
                    AllocFn alloc, ReleaseFn release) {
  if (rgba == nullptr || options == nullptr || bitmap == nullptr || alloc == nullptr ||
      release == nullptr) {
    return pictureBadArgument;
  }
  if (width < 1 || height < 1 || std::int64_t{width} * height > pictureMaxPixels ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 != size) {
    return pictureBadPicture;
  }
  const PictureOptions& o = *options;
  if (o.width < 1 || o.width > pictureMaxSide || o.height < 1 || o.height > pictureMaxSide) {
    return pictureBadTarget;
  }
  if (!validOptions(o)) return pictureBadOption;

  const Geometry g = geometryOf(width, height, o);
  const auto tw = static_cast<std::size_t>(o.width);
  const auto th = static_cast<std::size_t>(o.height);
  const auto dw = static_cast<std::size_t>(g.destWidth);
  const auto dh = static_cast<std::size_t>(g.destHeight);
  // Within the limits these are below 2^25 bytes in all: no product can overflow.
  const std::size_t sumsBytes = arrayBytes(dw, sizeof(std::uint64_t));
  const std::size_t tapsXBytes = arrayBytes(dw, sizeof(Tap));
  const std::size_t tapsYBytes = arrayBytes(dh, sizeof(Tap));
  const std::size_t slotsBytes = arrayBytes(2 * dw, sizeof(std::uint32_t));
  const std::size_t errorsBytes =
      arrayBytes(errorRows * (tw + 2 * errorRoom), sizeof(std::int32_t));
  const std::size_t greyBytes = arrayBytes(tw * th, 1);
  auto* block = static_cast<std::uint8_t*>(
      alloc(sumsBytes + tapsXBytes + tapsYBytes + slotsBytes + errorsBytes + greyBytes));
  if (block == nullptr) return pictureNoMemory;
  std::uint8_t* at = block;
  auto* sums = reinterpret_cast<std::uint64_t*>(at);
  auto* tapsX = reinterpret_cast<Tap*>(at += sumsBytes);
  auto* tapsY = reinterpret_cast<Tap*>(at += tapsXBytes);
  auto* slots = reinterpret_cast<std::uint32_t*>(at += tapsYBytes);
  auto* errors = reinterpret_cast<std::int32_t*>(at += slotsBytes);
  std::uint8_t* grey = at + errorsBytes;

  const std::uint32_t backgroundLuma =
      lumaOf(o.background >> 16, (o.background >> 8) & 0xFF, o.background & 0xFF);
  resample(rgba, width, g, o, backgroundLuma, tapsX, tapsY, slots, sums, grey);
  MonoBitmap image;
  if (bitmapCreate(&image, o.width, o.height, alloc) != bitmapOk) {
    release(block);
    return pictureNoMemory;
  }
  dither(grey, o, errors, &image);
  release(block);
  *bitmap = image;
  return pictureOk;
}

int pictureToDrawing(const std::uint8_t* rgba, std::size_t size, std::int32_t width,
                     std::int32_t height, const PictureOptions* options, Drawing* drawing,
                     AllocFn alloc, ReleaseFn release) {
  if (drawing == nullptr) return pictureBadArgument;
  MonoBitmap image;
  if (const int status =
          pictureToBitmap(rgba, size, width, height, options, &image, alloc, release);
      status != pictureOk) {
    return status;
  }
  // Drawn through the image's file, so the drawing is the one wbmptotext makes of that file.
  const std::uint64_t fileSize = wbmpFileSize(&image);
  auto* file = static_cast<std::uint8_t*>(alloc(static_cast<std::size_t>(fileSize)));
  int status = pictureNoMemory;
  if (file != nullptr) {
    // Neither can fail but for memory: the file is the size it asks for, the characters valid.
    if (wbmpStore(&image, file, fileSize) == bitmapOk &&
        drawImageBytes(file, static_cast<std::size_t>(fileSize), {pictureInk, picturePaper},
                       pictureLineEnd, alloc, drawing) == drawingMade) {
      status = pictureOk;
    }
    release(file);
  }
  bitmapRelease(&image, release);
  return status;
}
