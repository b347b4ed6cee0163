// picture: a colour picture (RGBA pixels, as a canvas's ImageData holds them) made into a
// 1-bit image of a target size, and into the drawing rasterQuill reads.
//
// Contract
//   - Input: width x height pixels, row by row from the top, 4 bytes each: red, green, blue,
//     alpha, 8 bits a channel, straight (not premultiplied) alpha, sRGB values as they are.
//     Only read; the caller keeps them.
//   - The steps, in this order, each in integer arithmetic with its rounding stated in
//     docs/pictures.md, so every platform gives the same bits:
//       1. geometry: fit (the whole picture, aspect kept, centred, margins of background), fill
//          (the target covered, aspect kept, the picture cropped about its centre) or stretch;
//       2. grey: each pixel composited over the background colour by its alpha, its grey the
//          Rec. 601 luma 0.299 R + 0.587 G + 0.114 B of the sRGB values (no linearisation);
//       3. resampling, each axis on its own: an axis that shrinks or keeps its size is area
//          averaged (a box filter: each source pixel weighs by how much of it the target pixel
//          covers); one that grows takes the nearest pixel or interpolates bilinearly;
//          across first, then down (down first when the axis across grows, so the work stays
//          one visit of each picture pixel used); the grey at the target size is then rounded
//          to 0..255;
//       4. 1 bit: a pixel is paper (white) when its value is at least the threshold, else ink
//          (black); the value is the grey itself (pictureThreshold), the grey with the error
//          diffused so far (pictureFloydSteinberg, pictureAtkinson), or the grey moved by a
//          Bayer matrix (pictureBayer4, pictureBayer8), where a flat grey equal to the
//          threshold comes out half paper;
//       5. invert: ink and paper swapped, margins included.
//   - Output: a MonoBitmap of the target size (set bit = paper = white, as bitmap says), or the
//     drawing of it: pictureInk for ink, picturePaper for paper, each row ended by
//     pictureLineEnd, whatever the platform (the text a page or a program holds in memory).
//   - Memory: every block, the result's and the working one (the target's grey, a byte a pixel,
//     and a few rows), comes from the caller's AllocFn; all but the result's are given back
//     through the caller's ReleaseFn before the function returns.
//   - Limits: the picture at most pictureMaxPixels pixels, each side of the target 1 to
//     pictureMaxSide. Every size is checked before anything is allocated; no sum can overflow
//     within them.
//   - Statuses, in the order they are checked: pictureOk; pictureBadArgument (a null pointer);
//     pictureBadPicture (a side below 1, more than pictureMaxPixels pixels, or size not
//     4 x width x height); pictureBadTarget; pictureBadOption (a mode, method or filter not
//     listed, a threshold outside 0..255, a background above 0xFFFFFF, invert not 0 or 1);
//     pictureNoMemory. On a refusal the result holds nothing.
//   - One thread at a time per call's records; the module has no state of its own.
#ifndef RASTERQUILL_PICTURE_H
#define RASTERQUILL_PICTURE_H

#include <cstddef>
#include <cstdint>

#include "rasterquill/bitmap.h"
#include "rasterquill/wbmptotext.h"

// Largest picture: 8192 x 8192 pixels (256 MiB of RGBA), beyond a 48-megapixel photo.
inline constexpr std::int64_t pictureMaxPixels = std::int64_t{1} << 26;
// Largest target side; beyond any display or printer line the page offers.
inline constexpr std::int32_t pictureMaxSide = 4096;

// How the picture meets the target (PictureOptions::fit).
inline constexpr int pictureFit = 0;      // all of it, aspect kept, margins of background
inline constexpr int pictureFill = 1;     // the target covered, aspect kept, cropped centred
inline constexpr int pictureStretch = 2;  // all of it to all of the target

// How grey becomes 1 bit (PictureOptions::method).
inline constexpr int pictureThreshold = 0;       // no dithering
inline constexpr int pictureFloydSteinberg = 1;  // error diffusion, 7 3 5 1 sixteenths
inline constexpr int pictureAtkinson = 2;        // error diffusion, six eighths of it
inline constexpr int pictureBayer4 = 3;          // ordered, 4 x 4 matrix
inline constexpr int pictureBayer8 = 4;          // ordered, 8 x 8 matrix

// How an axis that grows is resampled (PictureOptions::upscale).
inline constexpr int pictureNearest = 0;
inline constexpr int pictureBilinear = 1;

// The characters of the drawing.
inline constexpr char pictureInk = '#';
inline constexpr char picturePaper = '.';
inline constexpr char pictureLineEnd[] = "\n";

// Statuses.
inline constexpr int pictureOk = 0;
inline constexpr int pictureBadArgument = 1;
inline constexpr int pictureBadPicture = 2;
inline constexpr int pictureBadTarget = 3;
inline constexpr int pictureBadOption = 4;
inline constexpr int pictureNoMemory = 5;

// What to make of the picture. The defaults give a 128 x 64 image, fitted on white, thresholded
// at the middle grey.
struct PictureOptions {
  std::int32_t width = 128;             // target pixels a row, 1..pictureMaxSide
  std::int32_t height = 64;             // target rows, 1..pictureMaxSide
  int fit = pictureFit;                 // pictureFit, pictureFill or pictureStretch
  std::uint32_t background = 0xFFFFFF;  // 0xRRGGBB under transparent parts and in fit's margins
  int method = pictureThreshold;        // pictureThreshold .. pictureBayer8
  int threshold = 128;                  // 0..255: the least value that is paper
  int upscale = pictureNearest;         // pictureNearest or pictureBilinear
  int invert = 0;                       // 1: ink and paper swapped
};

// Makes the 1-bit image of the picture.
//   rgba, size: the picture's 4 x width x height bytes, as the contract says; only read.
//   options: what to make; only read.
//   bitmap: a record that holds no block; on pictureOk it holds the image (options->width x
//   options->height), which the caller gives back with bitmapRelease. On failure it holds no
//   block.
//   alloc, release: every block, as the contract says.
//   Returns a status of the contract.
int pictureToBitmap(const std::uint8_t* rgba, std::size_t size, std::int32_t width,
                    std::int32_t height, const PictureOptions* options, MonoBitmap* bitmap,
                    AllocFn alloc, ReleaseFn release);

// Makes the drawing of the picture: the image pictureToBitmap makes, one line a row, drawn by
// wbmptotext's drawImageBytes with pictureInk, picturePaper and pictureLineEnd.
//   drawing: on pictureOk, drawing->text is a block of drawing->length bytes and a 0, from
//   alloc, which the caller then owns; on failure drawing is untouched.
//   The rest and the statuses as pictureToBitmap.
int pictureToDrawing(const std::uint8_t* rgba, std::size_t size, std::int32_t width,
                     std::int32_t height, const PictureOptions* options, Drawing* drawing,
                     AllocFn alloc, ReleaseFn release);

#endif  // RASTERQUILL_PICTURE_H
