// runConverter and convertFile called in the test's own process: a table of small drawings and
// the image bytes each must give (from a file and from memory alike), every byte value at every
// place of a pixel byte, each failure with no image left behind, the argument counts and
// options, and a failure at each allocation.
// What a user sees of a run (standard output, standard error) is checked in cli_test.cpp.
#include "rasterquill/converter.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "rasterquill/formats.h"
#include "rasterquill/textutil.h"
#include "support/test_support.h"

namespace {

int convert(std::vector<std::string> args) {
  args.insert(args.begin(), "rasterQuill");
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  return runConverter(static_cast<int>(args.size()), argv.data());
}

class ConverterTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir / name).string(); }
  TempDir dir;
};

TEST_F(ConverterTest, DrawsEachLineAsARowOfPixels) {
  struct Case {
    std::string source;
    Bytes image;
  };
  const Case cases[] = {
      {"#.#\n#\n", {0, 0, 3, 2, 0x40, 0x60}},
      {"#.#\r\n#\r\n", {0, 0, 3, 2, 0x40, 0x60}},
      {"#.#\n#", {0, 0, 3, 2, 0x40, 0x60}},
      {"#.#\n", {0, 0, 3, 1, 0x40}},
      {"ab\n\n", {0, 0, 2, 2, 0x00, 0xC0}},
      {"x\nxxxx", {0, 0, 4, 2, 0x70, 0x00}},
      {std::string("ab\ncd\0ef\n", 9), {0, 0, 2, 2, 0x00, 0x00}},
      {"a\rb\n", {0, 0, 3, 1, 0x00}},
      {". .\n\n\n", {0, 0, 3, 3, 0xE0, 0xE0, 0xE0}},
      {"\t\xFF \x01\n", {0, 0, 4, 1, 0x20}},
      {".........\n", {0, 0, 9, 1, 0xFF, 0x80}},
      {"\n\n#\n", {0, 0, 1, 3, 0x80, 0x80, 0x00}},
      {"#\x1A\n#\n", {0, 0, 1, 1, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.source));
    writeFileBytes(dir / "in.txt", c.source);
    std::filesystem::remove(dir / "out.wbmp");
    EXPECT_EQ(convert({path("in.txt"), path("out.wbmp")}), exitConverted);
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "out.wbmp"), c.image));
    // The same bytes in memory, stored in memory, give the same file.
    std::string text = c.source + '?';
    MonoBitmap image;
    ASSERT_EQ(convertText(text.data(), c.source.size(), &image, testAlloc, testRelease),
              conversionOk);
    Bytes stored(static_cast<std::size_t>(wbmpFileSize(&image)));
    EXPECT_EQ(wbmpStore(&image, stored.data(), stored.size()), bitmapOk);
    bitmapRelease(&image, testRelease);
    EXPECT_TRUE(sameBytes(stored, c.image));
  }
}

TEST_F(ConverterTest, EveryByteValueAtEveryPlaceOfAByte) {
  // Each byte value but LF, CR, Ctrl-Z and 0 (which shape the lines) at each of the eight places
  // of a pixel byte, including the bytes that differ from space or full stop in one bit only.
  std::string base;
  for (int b = 1; b < 256; ++b) {
    if (b != '\n' && b != '\r' && b != 0x1A) base += static_cast<char>(b);
  }
  std::vector<std::string> lines;
  std::string source;
  for (std::size_t shift = 0; shift < 8; ++shift) {
    lines.push_back(std::string(shift, '#') + base.substr(shift));
    source += lines.back() + "\n";
  }
  lines.push_back("x");  // a short line, padded
  source += "x\n";
  const std::size_t width = base.size();
  Bytes expected = {0, 0, static_cast<unsigned char>(0x80 | width >> 7),
                    static_cast<unsigned char>(width & 0x7F),
                    static_cast<unsigned char>(lines.size())};
  for (const std::string& line : lines) {
    Bytes row((width + 7) / 8, 0);
    for (std::size_t x = 0; x < width; ++x) {
      const bool white = x >= line.size() || line[x] == ' ' || line[x] == '.';
      if (white) row[x / 8] = static_cast<unsigned char>(row[x / 8] | 0x80 >> (x % 8));
    }
    expected.insert(expected.end(), row.begin(), row.end());
  }
  writeFileBytes(dir / "in.txt", source);
  EXPECT_EQ(convert({path("in.txt"), path("out.wbmp")}), exitConverted);
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "out.wbmp"), expected));
}

TEST_F(ConverterTest, FailuresAnswerOneAndWriteNoImage) {
  writeFileBytes(dir / "empty.txt", "");
  writeFileBytes(dir / "newline.txt", "\n");
  writeFileBytes(dir / "endmark.txt", "\x1A");
  // 12500 bytes a row times 200000 rows does not fit a signed 32-bit size.
  writeFileBytes(dir / "huge.txt", std::string(100000, '#') + std::string(200000, '\n'));
  const std::string cases[] = {"missing.txt", "empty.txt", "newline.txt", "endmark.txt",
                               "huge.txt"};
  for (const std::string& source : cases) {
    EXPECT_EQ(convert({path(source), path("out.wbmp")}), exitFailed) << source;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wbmp")) << source;
  }
  EXPECT_EQ(convert({std::string(pathBufferSize, 'x'), path("out.wbmp")}), exitFailed);
}

TEST_F(ConverterTest, DestinationFailuresAnswerOne) {
  writeFileBytes(dir / "in.txt", "#\n");
  EXPECT_EQ(convert({path("in.txt"), path("no/such/folder/out.wbmp")}), exitFailed);
  EXPECT_EQ(convert({path("in.txt"), dir.path().string()}), exitFailed);
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(convert({path("in.txt"), "/dev/full"}), exitFailed);
  }
}

TEST_F(ConverterTest, DestinationMayBeTheSource) {
  writeFileBytes(dir / "same", "#.#\n");
  EXPECT_EQ(convert({path("same"), path("same")}), exitConverted);
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "same"), (Bytes{0, 0, 3, 1, 0x40})));
}

TEST_F(ConverterTest, WrongArgumentCountsAnswerTwoAndTouchNothing) {
  writeFileBytes(dir / "in.txt", "#\n");
  const std::vector<std::vector<std::string>> cases = {
      {}, {path("in.txt")}, {path("in.txt"), path("out.wbmp"), path("extra")}};
  for (const auto& args : cases) {
    EXPECT_EQ(convert(args), exitUsage) << args.size() << " arguments";
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wbmp"));
}

TEST_F(ConverterTest, HelpAndVersionAnswerOnlyAlone) {
  writeFileBytes(dir / "in.txt", "#\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--help"}, exitAnswered},
      {{"-h"}, exitAnswered},
      {{"--version"}, exitAnswered},
      {{"-h", path("in.txt"), path("out.wbmp")}, exitUsage},
      {{"--verbose"}, exitUsage},
      // Two arguments are always a source and a destination.
      {{"--help", path("out.wbmp")}, exitFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert(c.args), c.status) << testing::PrintToString(c.args);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wbmp"));
}

TEST_F(ConverterTest, EachFailedAllocationFailsCleanly) {
  // The text, the line table and the pixel block: a failure at each, then none.
  writeFileBytes(dir / "in.txt", "#.#\n#\n");
  const std::string source = path("in.txt");
  const std::string destination = path("out.wbmp");
  std::size_t k = 1;
  for (;; ++k) {
    testAllocReset(k);
    const int status = convertFile(source.c_str(), destination.c_str(), testAlloc, testRelease);
    EXPECT_EQ(testAllocState.live, 0u) << "allocation " << k << " failed";
    if (status == exitConverted) break;
    EXPECT_EQ(status, exitFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wbmp")) << "allocation " << k << " failed";
    ASSERT_LT(k, 10u) << "the conversion never succeeded";
  }
  EXPECT_EQ(k, 4u) << "three allocations: text, line table, pixels";
  EXPECT_EQ(testAllocState.calls, 3u);
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "out.wbmp"), (Bytes{0, 0, 3, 2, 0x40, 0x60})));
}

TEST_F(ConverterTest, EachFailedAllocationFailsCleanlyInEveryFormat) {
  // The text, the line table, the pixel block and the file (png: zlib's state too).
  writeFileBytes(dir / "in.txt", "#.#\n#\n");
  const std::string source = path("in.txt");
  const std::string destination = path("out.img");
  for (const Format& format : formatTable) {
    SCOPED_TRACE(format.name);
    std::filesystem::remove(dir / "out.img");
    std::size_t k = 1;
    for (;; ++k) {
      testAllocReset(k);
      const int status =
          convertFile(source.c_str(), destination.c_str(), testAlloc, testRelease, &format);
      EXPECT_EQ(testAllocState.live, 0u) << "allocation " << k << " failed";
      if (status == exitConverted) break;
      EXPECT_EQ(status, exitFailed);
      EXPECT_FALSE(std::filesystem::exists(dir / "out.img")) << "allocation " << k << " failed";
      ASSERT_LT(k, 20u) << "the conversion never succeeded";
    }
    if (std::string(format.name) != "png") {
      EXPECT_EQ(testAllocState.calls, 4u);
    }
    EXPECT_FALSE(readFileBytes(dir / "out.img").empty());
  }
}

}  // namespace
