// A colour picture to a 1-bit image and its drawing: golden images of each method, the greys of
// the resampling and of transparency, where fit, fill and stretch put the picture, awkward
// sizes, the refusals and a failure at each allocation.
//
// The goldens were computed by an independent program (exact fractions for the geometry and
// the weights, textbook loops for the dithers), and checked by hand for the threshold, the
// ordered rows and the geometry; Floyd-Steinberg with threshold 129 is Pillow's
// Image.convert("1") of the same greys, and the threshold at 128 Pillow's convert("1",
// dither=Image.Dither.NONE), bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rasterquill/bitmap.h"
#include "rasterquill/picture.h"
#include "rasterquill/wbmptotext.h"
#include "support/test_support.h"

namespace {

struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// A picture drawn in characters: '#' black, '.' white, ' ' transparent black, all rows as wide.
Picture pictureOf(const std::vector<std::string>& rows) {
  Picture p{static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()), {}};
  for (const std::string& row : rows) {
    for (const char c : row) {
      const std::uint8_t v = c == '.' ? 255 : 0;
      p.rgba.insert(p.rgba.end(), {v, v, v, static_cast<std::uint8_t>(c == ' ' ? 0 : 255)});
    }
  }
  return p;
}

// An opaque grey picture, row by row.
Picture greyPicture(const std::vector<int>& greys, std::int32_t width, std::int32_t height) {
  Picture p{width, height, {}};
  for (const int g : greys) {
    const auto v = static_cast<std::uint8_t>(g);
    p.rgba.insert(p.rgba.end(), {v, v, v, 255});
  }
  return p;
}

PictureOptions target(std::int32_t width, std::int32_t height, int fit = pictureStretch) {
  PictureOptions o;
  o.width = width;
  o.height = height;
  o.fit = fit;
  return o;
}

// The drawing of a picture, made both ways: pictureToDrawing's text, which must be the drawing
// of pictureToBitmap's image (bits past the width clear), every block given back. A refusal
// answers "status N".
std::string drawingOf(const Picture& p, const PictureOptions& options) {
  testAllocReset();
  MonoBitmap image;
  const int status = pictureToBitmap(p.rgba.data(), p.rgba.size(), p.width, p.height, &options,
                                     &image, testAlloc, testRelease);
  Drawing drawing;
  EXPECT_EQ(pictureToDrawing(p.rgba.data(), p.rgba.size(), p.width, p.height, &options, &drawing,
                             testAlloc, testRelease),
            status);
  if (status != pictureOk) {
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(drawing.text, nullptr);
    EXPECT_EQ(testAllocState.live, 0u);
    return "status " + std::to_string(status);
  }
  EXPECT_EQ(image.width, options.width);
  EXPECT_EQ(image.height, options.height);
  std::string fromBits;
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      fromBits += bitmapGetPixel(&image, x, y) != 0 ? picturePaper : pictureInk;
    }
    fromBits += pictureLineEnd;
    if (const std::int32_t rest = image.width % 8; rest != 0) {
      const std::uint8_t last = image.pixels[(y + 1) * image.bytesPerRow - 1];
      EXPECT_EQ(last & (0xFF >> rest), 0) << "bits past the width set in row " << y;
    }
  }
  const std::string text(drawing.text, drawing.length);
  EXPECT_EQ(drawing.text[drawing.length], '\0');
  EXPECT_EQ(text, fromBits) << "the drawing is not the image's";
  bitmapRelease(&image, testRelease);
  testRelease(drawing.text);
  EXPECT_EQ(testAllocState.live, 0u) << "a block was left allocated";
  return text;
}

// The grey level of each target pixel, read back through the threshold: a pixel is paper
// exactly while the threshold is at most its grey.
std::vector<int> greysOf(const Picture& p, PictureOptions options) {
  options.method = pictureThreshold;
  std::vector<int> greys;
  for (int t = 0; t <= 255; ++t) {
    options.threshold = t;
    const std::string drawing = drawingOf(p, options);
    if (greys.empty()) greys.assign(drawing.size(), 0);
    for (std::size_t i = 0; i < drawing.size(); ++i) {
      if (drawing[i] == picturePaper) greys[i] = t;
    }
  }
  std::vector<int> pixels;
  for (std::size_t i = 0; i < greys.size(); ++i) {
    if (i % static_cast<std::size_t>(options.width + 1) != static_cast<std::size_t>(options.width))
      pixels.push_back(greys[i]);
  }
  return pixels;
}

// 16 x 4, grey 17 x column: 0, 17, .., 255 on every row.
Picture ramp() {
  std::vector<int> greys;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 16; ++x)
      greys.push_back(17 * x);
  }
  return greyPicture(greys, 16, 4);
}

// 8 x 8, a diagonal from 0 at the top left to 255 at the bottom right: 255 (x + y) / 14.
Picture diagonal() {
  std::vector<int> greys;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x)
      greys.push_back((255 * (x + y) + 7) / 14);
  }
  return greyPicture(greys, 8, 8);
}

// 8 x 4 bars of light and dark beside mid greys: errors that would take a value past 0 or 255.
Picture bars() {
  return greyPicture({200, 0, 0, 0, 130, 130, 130, 130, 250, 250, 250, 250, 20, 20, 20, 20,
                      200, 0, 0, 0, 130, 130, 130, 130, 250, 250, 250, 250, 20, 20, 20, 20},
                     8, 4);
}

Picture otherBars() {
  return greyPicture({255, 200, 0, 0, 0, 130, 130, 120, 0, 0, 255, 200, 130, 0, 0, 140,
                      255, 200, 0, 0, 0, 130, 130, 120, 0, 0, 255, 200, 130, 0, 0, 140},
                     8, 4);
}

TEST(PictureTest, EachMethodGivesItsGoldenImage) {
  struct Case {
    Picture picture;
    int method;
    int threshold;
    int invert;
    const char* drawing;
  };
  const Case cases[] = {
      {ramp(), pictureThreshold, 128, 0,
       "########........\n"
       "########........\n"
       "########........\n"
       "########........\n"},
      {ramp(), pictureFloydSteinberg, 128, 0,
       "######.#.#......\n"
       "####.#.#..#.....\n"
       "#####.##.#..#...\n"
       "###.##.#.#......\n"},
      // Pillow's convert("1").
      {ramp(), pictureFloydSteinberg, 129, 0,
       "######.#.#......\n"
       "####.##.#..#....\n"
       "#####.#.#.#.....\n"
       "###.##.#...#....\n"},
      {ramp(), pictureAtkinson, 128, 0,
       "#######..#......\n"
       "#####.##........\n"
       "#####..##.#.....\n"
       "#######...#.....\n"},
      {ramp(), pictureBayer4, 128, 0,
       "####.#.#........\n"
       "#####.#.#.#.....\n"
       "##.#.#.#.#......\n"
       "#######.#.#.#...\n"},
      {ramp(), pictureBayer8, 128, 0,
       "##.#.#.#........\n"
       "#####.#.#.#.....\n"
       "##.#.#.#.#......\n"
       "#######.#.#.#...\n"},
      // A lower threshold lightens the ordered pattern; then everything is swapped.
      {ramp(), pictureBayer4, 96, 1,
       "#.#.#.#.########\n"
       ".....#.#.#.#####\n"
       "..#.#.#.########\n"
       ".......#.#.#.###\n"},
      // Error diffusion clamps each value to 0..255 before its error is taken.
      {bars(), pictureFloydSteinberg, 129, 0,
       ".###.#.#\n"
       "....####\n"
       ".###.#.#\n"
       "....####\n"},
      {otherBars(), pictureAtkinson, 128, 0,
       "..###.##\n"
       "##..###.\n"
       "..###.#.\n"
       "##..###.\n"},
      {diagonal(), pictureThreshold, 128, 0,
       "#######.\n"
       "######..\n"
       "#####...\n"
       "####....\n"
       "###.....\n"
       "##......\n"
       "#.......\n"
       "........\n"},
      // Pillow's convert("1") too: no diffused value here is exactly 128, where the two part.
      {diagonal(), pictureFloydSteinberg, 128, 0,
       "#####.#.\n"
       "###.##.#\n"
       "##.#.#..\n"
       "#.##.#.#\n"
       "##.#....\n"
       ".#.#.#..\n"
       "#.#.....\n"
       ".#..#...\n"},
      {diagonal(), pictureAtkinson, 128, 0,
       "######.#\n"
       "####.#..\n"
       "###..##.\n"
       "##.##...\n"
       "##.#....\n"
       ".#...#..\n"
       "#.#.....\n"
       "#...#...\n"},
      {diagonal(), pictureBayer4, 128, 0,
       "####.#.#\n"
       "#####.#.\n"
       "##.#.#..\n"
       "###.#.#.\n"
       ".#.#....\n"
       "#.#.#.#.\n"
       ".#......\n"
       "#.#.#...\n"},
      {diagonal(), pictureBayer8, 128, 0,
       "##.#.#.#\n"
       "#####.#.\n"
       "##.#.#..\n"
       "###.#.#.\n"
       ".#.#....\n"
       "#.#.#.#.\n"
       ".#......\n"
       "#.#.#...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.picture.width << "x" << c.picture.height << " method " << c.method
                 << " threshold " << c.threshold << " invert " << c.invert);
    PictureOptions o = target(c.picture.width, c.picture.height);
    o.method = c.method;
    o.threshold = c.threshold;
    o.invert = c.invert;
    EXPECT_EQ(drawingOf(c.picture, o), c.drawing);
  }
}

TEST(PictureTest, ResamplingGivesTheDocumentedGreys) {
  struct Case {
    Picture picture;
    PictureOptions options;
    std::vector<int> greys;
  };
  auto bilinear = [](PictureOptions o) {
    o.upscale = pictureBilinear;
    return o;
  };
  auto over = [](PictureOptions o, std::uint32_t background) {
    o.background = background;
    return o;
  };
  std::vector<int> mixed;  // 7 x 5, no two neighbours alike
  for (int i = 0; i < 35; ++i)
    mixed.push_back((i * 61 + 7) % 256);
  std::vector<int> other;
  for (int i = 0; i < 35; ++i)
    other.push_back((i * 97 + 13) % 256);
  const Case cases[] = {
      // Area: 191.25 rounds down; a third and two thirds of a pixel.
      {greyPicture({0, 255, 255, 255}, 4, 1), target(1, 1), {191}},
      {greyPicture({0, 255, 255}, 3, 1), target(2, 1), {85, 255}},
      {greyPicture({10, 20, 30, 40, 50, 60, 70, 80, 90}, 3, 3), target(2, 2), {23, 37, 63, 77}},
      {greyPicture(other, 7, 5), target(3, 2), {99, 130, 162, 90, 122, 153}},
      // Nearest: the pixel under each target centre.
      {greyPicture({0, 255}, 2, 1), target(5, 1), {0, 0, 255, 255, 255}},
      // Bilinear: 63.75 rounds up; the edge pixels alone beyond the outer centres.
      {greyPicture({0, 255}, 2, 1), bilinear(target(4, 1)), {0, 64, 191, 255}},
      {greyPicture({0, 100, 200}, 3, 1), bilinear(target(7, 1)), {0, 14, 57, 100, 143, 186, 200}},
      // Each axis on its own: area across, bilinear down.
      {greyPicture({0, 255, 255, 0}, 4, 1), bilinear(target(2, 3)), {128, 128, 128, 128, 128, 128}},
      {greyPicture({0, 255, 255, 0}, 2, 2),
       bilinear(target(3, 3)),
       {0, 128, 255, 128, 128, 128, 255, 128, 0}},
      {greyPicture({37}, 1, 1), bilinear(target(3, 2)), {37, 37, 37, 37, 37, 37}},
      // Transparency inside a box, over white and over green.
      {Picture{3, 1, {0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 255}}, target(1, 1), {149}},
      {Picture{5, 1, {0, 0, 0, 0, 0, 0, 0, 64, 255, 0, 0, 200, 0, 0, 0, 255, 0, 0, 255, 30}},
       over(target(1, 1), 0x00FF00),
       {98}},
      {Picture{5, 1, {0, 0, 0, 0, 0, 0, 0, 64, 255, 0, 0, 200, 0, 0, 0, 255, 0, 0, 255, 30}},
       over(target(2, 1), 0x00FF00),
       {123, 73}},
      // Where rounding each row's sum, not cutting it, tips the last pixel from 53 to 54.
      {Picture{7, 2, {242, 141, 105, 255, 16,  149, 2,   255, 241, 172, 76,  255, 255, 111,
                      242, 255, 152, 101, 20,  129, 116, 140, 244, 255, 139, 238, 224, 255,
                      7,   50,  241, 255, 223, 128, 22,  151, 5,   127, 159, 49,  242, 85,
                      117, 255, 141, 5,   47,  247, 255, 170, 117, 63,  30,  7,   49,  255}},
       over(bilinear(target(3, 3)), 0x3E4003),
       {137, 148, 162, 109, 119, 108, 81, 91, 54}},
      // Narrower than the target: down first, each column's sum rounded (the last pixel 139,
      // not 138), then across.
      {Picture{2, 7, {33,  122, 185, 87,  66,  34,  183, 51,  14,  108, 179, 32,  62,  107,
                      235, 227, 131, 166, 133, 82,  219, 211, 182, 255, 86,  81,  78,  255,
                      211, 169, 185, 255, 124, 194, 100, 251, 2,   171, 224, 255, 49,  139,
                      169, 255, 162, 144, 93,  255, 196, 83,  63,  175, 87,  145, 156, 79}},
       over(bilinear(target(4, 3)), 0x1FBAC8),
       {133, 133, 132, 132, 123, 136, 162, 175, 125, 129, 135, 139}},
      {greyPicture(mixed, 7, 5),
       bilinear(target(9, 11)),
       {7,   48,  95,  143, 190, 237, 143, 76,  117, 38,  79,  106, 127, 175, 222, 153, 92,
        102, 116, 156, 132, 88,  136, 183, 179, 131, 63,  170, 211, 155, 68,  97,  145, 192,
        162, 48,  132, 172, 168, 120, 59,  106, 154, 162, 125, 93,  134, 181, 172, 20,  67,
        115, 162, 203, 54,  95,  142, 159, 98,  145, 128, 124, 164, 16,  56,  104, 146, 175,
        223, 141, 85,  126, 70,  111, 117, 113, 160, 208, 164, 108, 87,  148, 189, 143, 74,
        121, 169, 190, 147, 48,  179, 220, 153, 59,  106, 153, 201, 163, 33}},
      {greyPicture(mixed, 7, 5),
       target(9, 11),
       {7,   68,  68,  129, 190, 251, 56,  56,  117, 7,   68,  68,  129, 190, 251, 56,  56,
        117, 178, 239, 239, 44,  105, 166, 227, 227, 32,  178, 239, 239, 44,  105, 166, 227,
        227, 32,  93,  154, 154, 215, 20,  81,  142, 142, 203, 93,  154, 154, 215, 20,  81,
        142, 142, 203, 93,  154, 154, 215, 20,  81,  142, 142, 203, 8,   69,  69,  130, 191,
        252, 57,  57,  118, 8,   69,  69,  130, 191, 252, 57,  57,  118, 179, 240, 240, 45,
        106, 167, 228, 228, 33,  179, 240, 240, 45,  106, 167, 228, 228, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.picture.width << "x" << c.picture.height << " to " << c.options.width << "x"
                 << c.options.height << " upscale " << c.options.upscale);
    EXPECT_EQ(greysOf(c.picture, c.options), c.greys);
  }
}

TEST(PictureTest, TransparencyAndColourMeetTheBackground) {
  struct Case {
    std::uint8_t r, g, b, a;
    std::uint32_t background;
    int grey;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0xFFFFFF, 255},
      {0, 0, 0, 0, 0x000000, 0},
      {0, 0, 0, 0, 0x808080, 128},
      // 255 - alpha over white: the halves fall on either side of 128.
      {0, 0, 0, 127, 0xFFFFFF, 128},
      {0, 0, 0, 128, 0xFFFFFF, 127},
      // Rec. 601: red 76.245, green 149.685, blue 29.07 (Rec. 709 would give 54, 182, 18).
      {255, 0, 0, 255, 0xFFFFFF, 76},
      {0, 255, 0, 255, 0xFFFFFF, 150},
      {0, 0, 255, 255, 0x000000, 29},
      {255, 255, 255, 128, 0x0000FF, 142},
      {200, 100, 50, 77, 0x336699, 102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.r} << "," << int{c.g} << "," << int{c.b} << ","
                                    << int{c.a} << " over " << std::hex << c.background);
    PictureOptions o = target(1, 1);
    o.background = c.background;
    EXPECT_EQ(greysOf(Picture{1, 1, {c.r, c.g, c.b, c.a}}, o), std::vector<int>{c.grey});
  }
  // Fit's margins take the background's grey.
  PictureOptions o = target(3, 1, pictureFit);
  o.background = 0x336699;
  EXPECT_EQ(greysOf(pictureOf({"#"}), o), (std::vector<int>{93, 0, 93}));
}

TEST(PictureTest, FitFillAndStretchPlaceThePicture) {
  struct Case {
    std::vector<std::string> picture;
    PictureOptions options;
    std::uint32_t background;
    const char* drawing;
  };
  const Case cases[] = {
      // Wide into square: fit centres it between margins above and below.
      {{"#..#", "...."}, target(4, 4, pictureFit), 0xFFFFFF, "....\n#..#\n....\n....\n"},
      {{"#..#", "...."}, target(4, 4, pictureFit), 0x000000, "####\n#..#\n....\n####\n"},
      {{"#..#", "...."}, target(4, 5, pictureFit), 0x000000, "####\n#..#\n....\n####\n####\n"},
      // Tall: margins left and right; an odd margin leaves its extra pixel on the right (and
      // above, at the bottom).
      {{"#.", "..", "..", ".#"}, target(4, 4, pictureFit), 0xFFFFFF, ".#..\n....\n....\n..#.\n"},
      {{"#.", "..", "..", ".#"},
       target(5, 4, pictureFit),
       0x000000,
       "##.##\n#..##\n#..##\n#.###\n"},
      {{"#.", ".#"}, target(4, 2, pictureFit), 0x000000, "##.#\n#.##\n"},
      // Fill crops about the centre: columns 2-3 of 6, rows 2-3 of 6, columns 1-2 of 5.
      {{"#....#", "..##.."}, target(2, 2, pictureFill), 0xFFFFFF, "..\n##\n"},
      {{"#.", "..", "#.", ".#", "..", "##"}, target(2, 2, pictureFill), 0xFFFFFF, "#.\n.#\n"},
      {{"#...#", ".##.."}, target(2, 2, pictureFill), 0xFFFFFF, "..\n##\n"},
      {{"#.", ".#"}, target(4, 2, pictureFill), 0x000000, "##..\n##..\n"},
      // Stretch takes all of it to all of the target; transparency over the background.
      {{"#.", ".#"}, target(4, 2), 0xFFFFFF, "##..\n..##\n"},
      {{"# ", " #"}, target(2, 2), 0xFFFFFF, "#.\n.#\n"},
      {{"# ", " #"}, target(2, 2), 0x000000, "##\n##\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(c.picture) << " to " << c.options.width << "x"
                 << c.options.height << " fit " << c.options.fit);
    PictureOptions o = c.options;
    o.background = c.background;
    EXPECT_EQ(drawingOf(pictureOf(c.picture), o), c.drawing);
  }
  // Invert swaps the margins with the rest.
  PictureOptions o = target(4, 4, pictureFit);
  o.invert = 1;
  EXPECT_EQ(drawingOf(pictureOf({"#..#", "...."}), o), "####\n.##.\n####\n####\n");
}

TEST(PictureTest, AwkwardSizesKeepTheirBits) {
  struct Case {
    std::vector<int> greys;
    std::int32_t width, height, targetWidth, targetHeight;
    int method;
    const char* drawing;
    const char* inverted;
  };
  const Case cases[] = {
      {{130}, 1, 1, 1, 1, pictureFloydSteinberg, ".\n", "#\n"},
      {{183, 14, 238, 127, 26}, 1, 5, 1, 3, pictureFloydSteinberg, "#\n.\n#\n", ".\n#\n.\n"},
      {{183, 14, 238, 127, 26}, 1, 5, 1, 3, pictureBayer8, ".\n#\n.\n", "#\n.\n#\n"},
      {{80, 57, 190, 240, 126}, 5, 1, 9, 1, pictureFloydSteinberg, "###.....#\n", "...#####.\n"},
      {{80, 57, 190, 240, 126}, 5, 1, 9, 1, pictureBayer8, ".#.#...#.\n", "#.#.###.#\n"},
      {{194, 52, 127, 6, 110, 208},
       3,
       2,
       7,
       2,
       pictureFloydSteinberg,
       "..###.#\n###....\n",
       "##...#.\n...####\n"},
      {{143, 93, 199, 81, 36, 71},
       3,
       2,
       8,
       2,
       pictureFloydSteinberg,
       ".#.#.#..\n########\n",
       "#.#.#.##\n........\n"},
      {{143, 93, 199, 81, 36, 71},
       3,
       2,
       8,
       2,
       pictureBayer8,
       "...#....\n#.######\n",
       "###.####\n.#......\n"},
      {{227, 64, 67, 0, 2, 107},
       3,
       2,
       9,
       3,
       pictureFloydSteinberg,
       "...######\n###.#.#.#\n#######.#\n",
       "###......\n...#.#.#.\n.......#.\n"},
      {{227, 64, 67, 0, 2, 107},
       3,
       2,
       9,
       3,
       pictureBayer8,
       "...#.#.#.\n#.#######\n######.#.\n",
       "###.#.#.#\n.#.......\n......#.#\n"},
      {{110, 84, 85, 148, 160, 101, 104, 93, 100}, 9, 1, 1, 1, pictureFloydSteinberg, "#\n", ".\n"},
      {{196, 152, 11, 184, 212, 84, 74, 135, 33}, 1, 9, 1, 1, pictureBayer8, ".\n", "#\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " to " << c.targetWidth << "x"
                                    << c.targetHeight << " method " << c.method);
    PictureOptions o = target(c.targetWidth, c.targetHeight);
    o.upscale = pictureBilinear;
    o.method = c.method;
    const Picture p = greyPicture(c.greys, c.width, c.height);
    EXPECT_EQ(drawingOf(p, o), c.drawing);
    o.invert = 1;
    EXPECT_EQ(drawingOf(p, o), c.inverted);
  }
}

TEST(PictureTest, RefusesEachBadArgumentBeforeAllocating) {
  const Picture p = pictureOf({"#.", ".#"});
  const PictureOptions good = target(8, 8);
  struct Case {
    const char* what;
    const std::uint8_t* rgba;
    std::size_t size;
    std::int32_t width, height;
    PictureOptions options;
    int status;
  };
  auto with = [&](auto change) {
    PictureOptions o = good;
    change(o);
    return o;
  };
  const std::uint8_t* px = p.rgba.data();
  const Case cases[] = {
      {"no pixels", nullptr, 16, 2, 2, good, pictureBadArgument},
      {"width 0", px, 0, 0, 2, good, pictureBadPicture},
      {"height 0", px, 0, 2, 0, good, pictureBadPicture},
      {"negative width", px, 16, -2, -2, good, pictureBadPicture},
      {"a byte short", px, 15, 2, 2, good, pictureBadPicture},
      {"a byte more", px, 17, 2, 2, good, pictureBadPicture},
      {"over the most pixels", px, std::size_t{4} * 8193 * 8192, 8193, 8192, good,
       pictureBadPicture},
      {"a sum that wraps", px, 0, 65536, 65536, good, pictureBadPicture},
      {"target width 0", px, 16, 2, 2, with([](auto& o) { o.width = 0; }), pictureBadTarget},
      {"target height 0", px, 16, 2, 2, with([](auto& o) { o.height = 0; }), pictureBadTarget},
      {"target too wide", px, 16, 2, 2, with([](auto& o) { o.width = pictureMaxSide + 1; }),
       pictureBadTarget},
      {"target too tall", px, 16, 2, 2, with([](auto& o) { o.height = pictureMaxSide + 1; }),
       pictureBadTarget},
      {"fit 3", px, 16, 2, 2, with([](auto& o) { o.fit = 3; }), pictureBadOption},
      {"fit -1", px, 16, 2, 2, with([](auto& o) { o.fit = -1; }), pictureBadOption},
      {"method 5", px, 16, 2, 2, with([](auto& o) { o.method = 5; }), pictureBadOption},
      {"method -1", px, 16, 2, 2, with([](auto& o) { o.method = -1; }), pictureBadOption},
      {"threshold -1", px, 16, 2, 2, with([](auto& o) { o.threshold = -1; }), pictureBadOption},
      {"threshold 256", px, 16, 2, 2, with([](auto& o) { o.threshold = 256; }), pictureBadOption},
      {"background", px, 16, 2, 2, with([](auto& o) { o.background = 0x1000000; }),
       pictureBadOption},
      {"upscale 2", px, 16, 2, 2, with([](auto& o) { o.upscale = 2; }), pictureBadOption},
      {"invert 2", px, 16, 2, 2, with([](auto& o) { o.invert = 2; }), pictureBadOption},
      // The edges of each range are taken.
      {"the largest target", px, 16, 2, 2, with([](auto& o) {
         o.width = pictureMaxSide;
         o.height = 1;
         o.threshold = 255;
         o.background = 0xFFFFFF;
         o.fit = pictureStretch;
         o.method = pictureBayer8;
       }),
       pictureOk},
      {"threshold 0", px, 16, 2, 2, with([](auto& o) {
         o.threshold = 0;
         o.upscale = pictureBilinear;
         o.invert = 1;
       }),
       pictureOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testAllocReset();
    MonoBitmap image;
    EXPECT_EQ(pictureToBitmap(c.rgba, c.size, c.width, c.height, &c.options, &image, testAlloc,
                              testRelease),
              c.status);
    if (c.status == pictureOk) {
      bitmapRelease(&image, testRelease);
    } else {
      EXPECT_EQ(image.pixels, nullptr);
      EXPECT_EQ(testAllocState.calls, 0u) << "allocated before refusing";
    }
    Drawing drawing;
    EXPECT_EQ(pictureToDrawing(c.rgba, c.size, c.width, c.height, &c.options, &drawing, testAlloc,
                               testRelease),
              c.status);
    if (c.status == pictureOk) testRelease(drawing.text);
    EXPECT_EQ(testAllocState.live, 0u);
  }
  // The null records and memory functions.
  MonoBitmap image;
  Drawing drawing;
  const auto size = p.rgba.size();
  EXPECT_EQ(pictureToBitmap(px, size, 2, 2, nullptr, &image, testAlloc, testRelease),
            pictureBadArgument);
  EXPECT_EQ(pictureToBitmap(px, size, 2, 2, &good, nullptr, testAlloc, testRelease),
            pictureBadArgument);
  EXPECT_EQ(pictureToBitmap(px, size, 2, 2, &good, &image, nullptr, testRelease),
            pictureBadArgument);
  EXPECT_EQ(pictureToBitmap(px, size, 2, 2, &good, &image, testAlloc, nullptr), pictureBadArgument);
  EXPECT_EQ(pictureToDrawing(px, size, 2, 2, &good, nullptr, testAlloc, testRelease),
            pictureBadArgument);
  EXPECT_EQ(pictureToDrawing(px, size, 2, 2, nullptr, &drawing, testAlloc, testRelease),
            pictureBadArgument);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(drawing.text, nullptr);
}

TEST(PictureTest, EachFailedAllocationFailsCleanly) {
  const Picture p = pictureOf({"#..", ".#.", "..#"});
  const PictureOptions o = target(9, 5, pictureFit);
  // The working block, then the image; for the drawing also its file and the drawing's block.
  for (std::size_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
    testAllocReset(k);
    Drawing drawing;
    EXPECT_EQ(pictureToDrawing(p.rgba.data(), p.rgba.size(), p.width, p.height, &o, &drawing,
                               testAlloc, testRelease),
              pictureNoMemory);
    EXPECT_EQ(drawing.text, nullptr);
    EXPECT_EQ(testAllocState.live, 0u);
    if (k > 2) continue;
    testAllocReset(k);
    MonoBitmap image;
    EXPECT_EQ(pictureToBitmap(p.rgba.data(), p.rgba.size(), p.width, p.height, &o, &image,
                              testAlloc, testRelease),
              pictureNoMemory);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(testAllocState.live, 0u);
  }
  // Those are all of them.
  testAllocReset();
  Drawing drawing;
  EXPECT_EQ(pictureToDrawing(p.rgba.data(), p.rgba.size(), p.width, p.height, &o, &drawing,
                             testAlloc, testRelease),
            pictureOk);
  EXPECT_EQ(testAllocState.calls, 4u);
  testRelease(drawing.text);
}

}  // namespace
