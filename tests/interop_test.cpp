// Our images decoded by decoders that share none of our code: netpbm's wbmptopbm and
// ImageMagick. Each must see exactly the pixels the drawing asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using Pixels = std::vector<std::vector<bool>>;  // true = black

// What a drawing must become: one row a line (a final LF ends the last line), space and '.'
// white, short lines padded white.
Pixels expectedPixels(const std::vector<std::string>& lines) {
  std::size_t width = 0;
  for (const std::string& line : lines)
    width = std::max(width, line.size());
  Pixels pixels;
  for (const std::string& line : lines) {
    std::vector<bool> row(width, false);
    for (std::size_t x = 0; x < line.size(); ++x)
      row[x] = line[x] != ' ' && line[x] != '.';
    pixels.push_back(row);
  }
  return pixels;
}

// Reads a PBM image, plain (P1) or raw (P4).
Pixels parsePbm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  in >> magic;
  const auto skipComments = [&] {
    while (in >> std::ws && in.peek() == '#')
      in.ignore(1 << 20, '\n');
  };
  std::size_t width = 0, height = 0;
  skipComments();
  in >> width;
  skipComments();
  in >> height;
  Pixels pixels(height, std::vector<bool>(width));
  if (magic == "P4") {
    in.get();  // the one white space byte before the raster
    const std::size_t rowBytes = (width + 7) / 8;
    for (std::size_t y = 0; y < height; ++y) {
      std::string row(rowBytes, '\0');
      in.read(row.data(), static_cast<std::streamsize>(rowBytes));
      for (std::size_t x = 0; x < width; ++x) {
        pixels[y][x] = (static_cast<unsigned char>(row[x / 8]) >> (7 - x % 8) & 1) != 0;
      }
    }
  } else if (magic == "P1") {
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        char c = '\0';
        in >> c;
        pixels[y][x] = c == '1';
      }
    }
  } else {
    ADD_FAILURE() << "not a PBM image: " << magic;
  }
  if (!in) ADD_FAILURE() << "PBM image cut short";
  return pixels;
}

struct Decoder {
  const char* name;
  std::string path;
  std::vector<std::string> args;  // '@' stands for the WBMP file; the PBM comes on standard output
};
void PrintTo(const Decoder& decoder, std::ostream* os) {
  *os << decoder.name;
}

class InteropTest : public ::testing::TestWithParam<Decoder> {
 protected:
  void SetUp() override {
    if (GetParam().path.empty()) {
      if (std::getenv("RASTERQUILL_REQUIRE_TOOLS") != nullptr) {
        FAIL() << GetParam().name << " is required but was not found at configure time";
      }
      GTEST_SKIP() << GetParam().name << " not installed (Debian: netpbm, imagemagick)";
    }
  }

  // Converts the drawing with our program and decodes the image with the decoder.
  void checkDrawing(const std::vector<std::string>& lines) {
    std::string source;
    for (const std::string& line : lines)
      source += line + "\n";
    writeFileBytes(dir / "drawing.txt", source);
    const RunResult converted =
        runProgram(withArguments({RASTERQUILL_RUN}, {"drawing.txt", "drawing.wbmp"}), dir.path());
    ASSERT_EQ(converted.status, 0) << converted.err;

    std::vector<std::string> args = {GetParam().path};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    for (std::string& arg : args) {
      if (const std::size_t at = arg.find('@'); at != std::string::npos) {
        arg.replace(at, 1, (dir / "drawing.wbmp").string());
      }
    }
    const RunResult decoded = runProgram(args, dir.path());
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    const Pixels pixels = parsePbm(decoded.out);
    const Pixels expected = expectedPixels(lines);
    ASSERT_EQ(pixels.size(), expected.size());
    ASSERT_EQ(pixels[0].size(), expected[0].size());
    for (std::size_t y = 0; y < expected.size(); ++y) {
      ASSERT_EQ(pixels[y], expected[y]) << "row " << y;
    }
  }
  TempDir dir;
};

TEST_P(InteropTest, DecodesAnOddAsymmetricDrawing) {
  checkDrawing({
      "#........ ##",
      "##",
      "",
      " . # .\t.x",
      "#############",
      ".           #",
      "\xE9t\xE9",
  });
}

TEST_P(InteropTest, DecodesALargeDrawing) {
  // About 3000 x 2000, ragged on the right so that padding is decoded too.
  std::vector<std::string> lines;
  for (int y = 0; y < 2000; ++y) {
    std::string line(static_cast<std::size_t>(2990 + y % 11), '.');
    for (std::size_t x = 0; x < line.size(); ++x) {
      if ((x * x + 3 * static_cast<std::size_t>(y) * x + static_cast<std::size_t>(y)) % 7 < 3) {
        line[x] = '#';
      }
    }
    lines.push_back(line);
  }
  checkDrawing(lines);
}

INSTANTIATE_TEST_SUITE_P(Decoders, InteropTest,
                         ::testing::Values(Decoder{"netpbm", WBMPTOPBM, {"@"}},
                                           Decoder{"imagemagick", CONVERT, {"wbmp:@", "pbm:-"}}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
