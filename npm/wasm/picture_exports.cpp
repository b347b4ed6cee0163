// The picture module through the npm package: an RGBA picture made a drawing, or the WBMP of
// its 1-bit image. Each call answers the picture module's status and leaves what it made in a
// result record of its own; the caller copies the block out and gives it back with rq_release.
#include <cstdint>
#include <cstdlib>

#include "rasterquill/bitmap.h"
#include "rasterquill/picture.h"
#include "rasterquill/wbmptotext.h"

namespace {

struct PictureResult {
  std::uint8_t* data = nullptr;  // the block made, from malloc
  std::uint32_t size = 0;        // its bytes (a drawing's without its final 0)
};

PictureResult result;

void* allocate(std::size_t byteCount) {
  return std::malloc(byteCount);
}

void release(void* block) {
  std::free(block);
}

// The options as the package passes them, one number each, in PictureOptions' order.
PictureOptions optionsOf(std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t fit,
                         std::uint32_t background, std::int32_t method, std::int32_t threshold,
                         std::int32_t upscale, std::int32_t invert) {
  PictureOptions options;
  options.width = targetWidth;
  options.height = targetHeight;
  options.fit = fit;
  options.background = background;
  options.method = method;
  options.threshold = threshold;
  options.upscale = upscale;
  options.invert = invert;
  return options;
}

}  // namespace

extern "C" {

__attribute__((export_name("rq_picture_result"))) const PictureResult* rq_picture_result() {
  return &result;
}

// The limits the package checks before it copies a picture in.
__attribute__((export_name("rq_picture_max_pixels"))) std::uint32_t rq_picture_max_pixels() {
  return static_cast<std::uint32_t>(pictureMaxPixels);
}

__attribute__((export_name("rq_picture_max_side"))) std::int32_t rq_picture_max_side() {
  return pictureMaxSide;
}

// pictureToDrawing of the size bytes at rgba (the caller's, only read), a width x height
// picture, with the options given one by one.
__attribute__((export_name("rq_picture_to_drawing"))) std::int32_t rq_picture_to_drawing(
    const std::uint8_t* rgba, std::size_t size, std::int32_t width, std::int32_t height,
    std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t fit, std::uint32_t background,
    std::int32_t method, std::int32_t threshold, std::int32_t upscale, std::int32_t invert) {
  result = PictureResult{};
  const PictureOptions options =
      optionsOf(targetWidth, targetHeight, fit, background, method, threshold, upscale, invert);
  Drawing drawing;
  const int status =
      pictureToDrawing(rgba, size, width, height, &options, &drawing, allocate, release);
  if (status != pictureOk) return status;
  // At most pictureMaxSide + 1 characters a row and pictureMaxSide rows: 32 bits hold it.
  result.data = reinterpret_cast<std::uint8_t*>(drawing.text);
  result.size = static_cast<std::uint32_t>(drawing.length);
  return pictureOk;
}

// The WBMP file of pictureToBitmap's image; as rq_picture_to_drawing.
__attribute__((export_name("rq_picture_to_wbmp"))) std::int32_t rq_picture_to_wbmp(
    const std::uint8_t* rgba, std::size_t size, std::int32_t width, std::int32_t height,
    std::int32_t targetWidth, std::int32_t targetHeight, std::int32_t fit, std::uint32_t background,
    std::int32_t method, std::int32_t threshold, std::int32_t upscale, std::int32_t invert) {
  result = PictureResult{};
  const PictureOptions options =
      optionsOf(targetWidth, targetHeight, fit, background, method, threshold, upscale, invert);
  MonoBitmap image;
  if (const int status =
          pictureToBitmap(rgba, size, width, height, &options, &image, allocate, release);
      status != pictureOk) {
    return status;
  }
  const std::uint64_t fileSize = wbmpFileSize(&image);
  auto* file = static_cast<std::uint8_t*>(allocate(static_cast<std::size_t>(fileSize)));
  if (file != nullptr) wbmpStore(&image, file, fileSize);
  bitmapRelease(&image, release);
  if (file == nullptr) return pictureNoMemory;
  result.data = file;
  result.size = static_cast<std::uint32_t>(fileSize);
  return pictureOk;
}

}  // extern "C"
