// Runs the built wbmptotext in a fresh folder and checks everything a user sees: standard
// output, standard error, exit status and the drawing's bytes, and that rasterQuill turns the
// drawing back into the image.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rasterquill/formats.h"
#include "support/test_support.h"

namespace {

const std::vector<std::string> program = {WBMPTOTEXT_RUN};
const std::vector<std::string> converter = {RASTERQUILL_RUN};

const std::string usageText =
    "wbmptotext IMAGE.wbmp [DRAWING.txt]    the drawing, to DRAWING.txt or to standard output\n"
    "wbmptotext --preview IMAGE.wbmp        the image drawn on the terminal\n"
    "wbmptotext --help | --version\n"
    "\n"
    "  --ink C      black pixels of the drawing as C: printable ASCII but space and '.' "
    "(default #)\n"
    "  --paper C    white pixels of the drawing as C: space or '.' (default .)\n"
    "\n"
    "IMAGE may be any of these, told apart by their content: wbmp, pbm, xbm, bmp\n";

const std::string upperHalf = "\xE2\x96\x80";
const std::string lowerHalf = "\xE2\x96\x84";
const std::string fullBlock = "\xE2\x96\x88";

std::string message(const std::string& reason) {
  return "*** wbmptotext ERROR \"" + reason + "\"\n";
}

Bytes hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A 3 x 2 BMP drawing "#.#" over "#..": top-down, its palette white first, as few writers do.
const std::string topDownBmp =
    "42 4D 46 00 00 00 00 00 00 00 3E 00 00 00 28 00 00 00 03 00 00 00 FE FF FF FF 01 00 01 00 "
    "00 00 00 00 08 00 00 00 13 0B 00 00 13 0B 00 00 02 00 00 00 02 00 00 00 FF FF FF 00 00 00 "
    "00 00 A0 00 00 00 80 00 00 00";

// bytes with the byte at offset replaced by value.
Bytes patched(Bytes bytes, std::size_t offset, unsigned char value) {
  bytes.at(offset) = value;
  return bytes;
}

// A drawing of width x height with every kind of byte rasterQuill reads, and lines of every
// length up to the width (the short ones padded with background); normalised is the same
// drawing as wbmptotext writes it.
void makeDrawing(std::size_t width, std::size_t height, std::string* drawing,
                 std::string* normalised) {
  const std::string kinds = "#. @x.%";
  for (std::size_t y = 0; y < height; ++y) {
    // Row 0 is full width, so that the image is as wide as asked.
    const std::size_t length = y == 0 ? width : (y * 31) % (width + 1);
    for (std::size_t x = 0; x < width; ++x) {
      const char c = x < length ? kinds[(x * 5 + y * 3 + x / 8) % kinds.size()] : '.';
      if (x < length) drawing->push_back(c);
      normalised->push_back(c == '.' || c == ' ' ? '.' : '#');
    }
    drawing->push_back('\n');
    normalised->push_back('\n');
  }
}

// A width x height image of varied pixels, from a pattern that repeats rarely.
Bytes largeImage(std::uint32_t width, std::uint32_t height) {
  Bytes image = {0, 0};
  for (const std::uint32_t size : {width, height}) {
    Bytes number;
    for (std::uint32_t rest = size; number.empty() || rest != 0; rest >>= 7)
      number.insert(number.begin(),
                    static_cast<unsigned char>((rest & 0x7F) | (number.empty() ? 0 : 0x80)));
    image.insert(image.end(), number.begin(), number.end());
  }
  const std::size_t rowBytes = (width + 7) / 8;
  for (std::size_t i = 0; i < rowBytes * height; ++i)
    image.push_back(static_cast<unsigned char>(i * 37 + i / 251));
  return image;
}

class WbmpToTextTest : public ::testing::Test {
 protected:
  RunResult run(std::vector<std::string> args) {
    return runProgram(withArguments(program, args), dir.path());
  }
  // Runs it with COLUMNS set to columns (or unset, for an empty one) in the environment.
  RunResult runWithColumns(const std::string& columns, std::vector<std::string> args) {
    std::vector<std::string> command = {"/usr/bin/env"};
    if (columns.empty()) {
      command.insert(command.end(), {"-u", "COLUMNS"});
    } else {
      command.push_back("COLUMNS=" + columns);
    }
    return runProgram(withArguments(withArguments(command, program), args), dir.path());
  }
  RunResult convert(const std::string& source, const std::string& image) {
    return runProgram(withArguments(converter, {source, image}), dir.path());
  }
  // rasterQuill with options before the names.
  RunResult convertAs(const std::vector<std::string>& args) {
    return runProgram(withArguments(converter, args), dir.path());
  }
  TempDir dir;
};

TEST_F(WbmpToTextTest, EachFailureHasItsMessageAndStatusAndLeavesTheDrawingAsItWas) {
  const std::vector<std::pair<std::string, std::string>> images = {
      {"empty.wbmp", ""},
      {"type1.wbmp", "01 00 01 01 00"},
      {"extended.wbmp", "00 80 01 01 00"},
      {"long.wbmp", "00 00 80 80 80 80 80 01 01 00"},
      {"over.wbmp", "00 00 90 80 80 80 00 01 00"},
      {"zero.wbmp", "00 00 00 01"},
      {"cut.wbmp", "00 00 81"},
      {"short.wbmp", "00 00 10 10 00 00 00 00 00 00 00 00 00 00"},
      // 8 x 2, its last pixel byte missing: not one row may go out before the message.
      {"short1.wbmp", "00 00 08 02 00"},
      // 100 x 2, the header alone: a drawing of 202 bytes promised, no pixel byte.
      {"header.wbmp", "00 00 64 02"},
      // 2^61 pixel bytes promised: refused on the file's size, before a 512 MB row is taken.
      {"huge.wbmp", "00 00 8F FF FF FF 7F 8F FF FF FF 7F 00"},
      {"good.wbmp", "00 00 01 01 00"},
  };
  for (const auto& [name, bytes] : images)
    writeFileBytes(dir / name, hex(bytes));
  // Files of the other formats that are refused, each for what its reader says.
  const Bytes bmp = hex(topDownBmp);
  const std::vector<std::pair<std::string, Bytes>> others = {
      {"grey.pgm", bytesOf("P5\n1 1\n255\n\x80")},
      {"bad.pbm", bytesOf("P4\n0 1\n")},
      {"cut.pbm", bytesOf("P4\n8 2\n\xFF")},
      {"pixel.pbm", bytesOf("P1\n2 1\n0 2\n")},
      {"x10.xbm", bytesOf("#define a_width 8\n#define a_height 1\n"
                          "static unsigned short a_bits[] = {0x00ff};\n")},
      {"count.xbm", bytesOf("#define a_width 8\n#define a_height 2\n"
                            "static unsigned char a_bits[] = {0x01};\n")},
      {"nosize.xbm", bytesOf("#define a_height 2\nstatic unsigned char a_bits[] = {0x01};\n")},
      {"deep.bmp", patched(bmp, 28, 4)},
      {"rle.bmp", patched(bmp, 30, 1)},
      {"header.bmp", patched(bmp, 14, 20)},
      {"cut.bmp", Bytes(bmp.begin(), bmp.end() - 1)},
      {"logo.png", hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 01 00 00 00 01 "
                       "01 00 00 00 00 37 6E F9 24")},
      {"receipt.bin", hex("1D 76 30 00 01 00 01 00 00")},
      {"anim.gif", bytesOf("GIF89a\x01\x00\x01\x00")},
      {"type1.wbmp", hex("01 00 01 01 00")},
      {"words.txt", bytesOf("#.#\n")},
  };
  for (const auto& [name, bytes] : others)
    writeFileBytes(dir / name, bytes);
  const std::string read = "wbmp, pbm, xbm, bmp";
  const auto refused = [](const std::string& name, const char* format, int status) {
    return "\"" + name + "\" is refused as " + format + ": " + formatReason(status);
  };
  const auto unknown = [&](const std::string& name) {
    return "\"" + name + "\" is none of the images wbmptotext reads: " + read;
  };
  const std::string notWbmp = " is not a WBMP type 0 image: ";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"missing.wbmp", "old.txt"}, "can't read \"missing.wbmp\""},
      {{".", "old.txt"}, "can't read \".\""},
      {{"empty.wbmp", "old.txt"}, "\"empty.wbmp\"" + notWbmp + "it ends inside its header"},
      {{"cut.wbmp", "old.txt"}, "\"cut.wbmp\"" + notWbmp + "it ends inside its header"},
      // A WBMP type 0 starts with its type, 0: one of another type is none of the formats.
      {{"type1.wbmp", "old.txt"}, unknown("type1.wbmp")},
      {{"grey.pgm", "old.txt"}, refused("grey.pgm", "pbm", pbmNotBitmap)},
      {{"bad.pbm", "old.txt"}, refused("bad.pbm", "pbm", pbmBadHeader)},
      {{"cut.pbm", "old.txt"}, refused("cut.pbm", "pbm", pbmCutShort)},
      {{"pixel.pbm", "old.txt"}, refused("pixel.pbm", "pbm", pbmBadPixel)},
      {{"x10.xbm", "old.txt"}, refused("x10.xbm", "xbm", xbmShortValues)},
      {{"count.xbm", "old.txt"}, refused("count.xbm", "xbm", xbmWrongCount)},
      {{"nosize.xbm", "old.txt"}, refused("nosize.xbm", "xbm", xbmBadHeader)},
      {{"deep.bmp", "old.txt"}, refused("deep.bmp", "bmp", bmpNotOneBit)},
      {{"rle.bmp", "old.txt"}, refused("rle.bmp", "bmp", bmpCompressed)},
      {{"header.bmp", "old.txt"}, refused("header.bmp", "bmp", bmpBadHeader)},
      {{"cut.bmp", "old.txt"}, refused("cut.bmp", "bmp", bmpCutShort)},
      {{"--preview", "deep.bmp"}, refused("deep.bmp", "bmp", bmpNotOneBit)},
      {{"deep.bmp"}, refused("deep.bmp", "bmp", bmpNotOneBit)},
      {{"logo.png", "old.txt"},
       "\"logo.png\" is png, a format wbmptotext does not read: it reads " + read},
      {{"receipt.bin", "old.txt"},
       "\"receipt.bin\" is escpos, a format wbmptotext does not read: it reads " + read},
      {{"--preview", "logo.png"},
       "\"logo.png\" is png, a format wbmptotext does not read: it reads " + read},
      {{"anim.gif", "old.txt"}, unknown("anim.gif")},
      {{"words.txt", "old.txt"}, unknown("words.txt")},
      {{"extended.wbmp", "old.txt"}, "\"extended.wbmp\"" + notWbmp + "it has extension headers"},
      {{"long.wbmp", "old.txt"},
       "\"long.wbmp\"" + notWbmp + "a size is longer than 5 bytes or over 32 bits"},
      {{"over.wbmp", "old.txt"},
       "\"over.wbmp\"" + notWbmp + "a size is longer than 5 bytes or over 32 bits"},
      {{"zero.wbmp", "old.txt"}, "\"zero.wbmp\"" + notWbmp + "its width or height is 0"},
      {{"short.wbmp", "old.txt"},
       "\"short.wbmp\" is truncated: it holds fewer pixel bytes than its header says"},
      {{"huge.wbmp", "old.txt"},
       "\"huge.wbmp\" is truncated: it holds fewer pixel bytes than its header says"},
      {{"--preview", "short.wbmp"},
       "\"short.wbmp\" is truncated: it holds fewer pixel bytes than its header says"},
      {{"short1.wbmp"},
       "\"short1.wbmp\" is truncated: it holds fewer pixel bytes than its header says"},
      {{"--preview", "short1.wbmp"},
       "\"short1.wbmp\" is truncated: it holds fewer pixel bytes than its header says"},
      {{"good.wbmp", "no/dir/out.txt"}, "can't write \"no/dir/out.txt\""},
      {{"good.wbmp", "/dev/full"}, "can't write \"/dev/full\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    writeFileBytes(dir / "old.txt", "old drawing\n");
    const RunResult result = run(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message(c.err));
    EXPECT_EQ(text(readFileBytes(dir / "old.txt")), "old drawing\n");
  }
#ifndef __SANITIZE_ADDRESS__
  // With the address space too small for the 512 MB row, a row taken before the size check
  // would fail as "out of memory". (The sanitizer's shadow memory needs more, and so does the
  // emulator of a cross build, whose words come before the program's path.)
  if (program.size() == 1) {
    const RunResult limited =
        runProgram(withArguments(withArguments({"/usr/bin/prlimit", "--as=268435456"}, program),
                                 {"huge.wbmp", "old.txt"}),
                   dir.path());
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, message("\"huge.wbmp\" is truncated: it holds fewer pixel bytes than "
                                   "its header says"));
  }
#endif
  // From a pipe, which has no size: found truncated when it ends, the old drawing kept, also
  // under a second name, where it is written in place; the rows drawn before the end reach
  // standard output. And with no descriptor to spare for the drawing, the file written in place
  // keeps its length too. Under a file-size limit one byte below the drawing, which the header
  // tells, the drawing is refused at once, before a row is read: a header alone is found too
  // large to write, not truncated.
  writeFileBytes(dir / "wide.wbmp", largeImage(600, 300));
  const std::string pipeTruncated =
      message("\"/dev/stdin\" is truncated: it holds fewer pixel bytes than its header says");
  struct Piped {
    std::string command;  // run by the shell, the program's words after it
    bool twoNames;        // old.txt has a second name, other.txt
    std::string out;
    std::string err;
    std::uintmax_t fileSizeLimit = 0;  // bytes; 0 for none
  };
  const std::string headerTooLarge = message("can't write \"old.txt\"");
  const Piped pipedCases[] = {
      {"cat short.wbmp | exec \"$0\" \"$@\" /dev/stdin old.txt", false, "", pipeTruncated},
      {"head -c 18000 wide.wbmp | exec \"$0\" \"$@\" /dev/stdin old.txt", true, "", pipeTruncated},
      {"cat short1.wbmp | exec \"$0\" \"$@\" /dev/stdin", false, "########\n", pipeTruncated},
      {"ulimit -n 5 && exec \"$0\" \"$@\" wide.wbmp old.txt", true, "",
       message("can't write \"old.txt\"")},
      {"cat header.wbmp | exec \"$0\" \"$@\" /dev/stdin old.txt", false, "", headerTooLarge, 201},
      {"cat header.wbmp | exec \"$0\" \"$@\" /dev/stdin old.txt", true, "", headerTooLarge, 201},
  };
  for (const Piped& c : pipedCases) {
    SCOPED_TRACE(c.command + (c.twoNames ? ", two names" : ""));
    writeFileBytes(dir / "old.txt", "old drawing\n");
    if (c.twoNames) std::filesystem::create_hard_link(dir / "old.txt", dir / "other.txt");
    const RunResult piped = runProgram(withArguments({"/bin/sh", "-c", c.command}, program),
                                       dir.path(), RunOptions{c.fileSizeLimit, false, {}});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out, c.out);
    EXPECT_EQ(piped.err, c.err);
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "old.txt"), bytesOf("old drawing\n")));
    if (c.twoNames) {
      EXPECT_TRUE(sameBytes(readFileBytes(dir / "other.txt"), bytesOf("old drawing\n")));
      std::filesystem::remove(dir / "other.txt");
    }
  }
  // Standard output that takes nothing, for the drawing and for the preview.
  for (const char* option : {"", "--preview"}) {
    const RunResult result =
        runProgram(withArguments({"/bin/sh", "-c", "exec \"$@\" good.wbmp > /dev/full", "sh"},
                                 *option == '\0' ? program : withArguments(program, {option})),
                   dir.path());
    EXPECT_EQ(result.status, 1) << option;
    EXPECT_EQ(result.err, message("can't write standard output"));
  }
  std::filesystem::remove(dir / "old.txt");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    const bool image =
        name == "words.txt" || std::find_if(others.begin(), others.end(), [&](const auto& other) {
                                 return other.first == name;
                               }) != others.end();
    EXPECT_TRUE(image || entry.path().extension() == ".wbmp") << "left behind: " << entry.path();
  }
}

TEST_F(WbmpToTextTest, ASignalPartWayLeavesTheOldDrawingAndNoNewFile) {
  writeFileBytes(dir / "old.txt", "old drawing\n");
  // The image comes through a pipe the test holds open: the run has made its new drawing file
  // and waits for the rows when the signal comes.
  std::string command = "echo $$ > pid && exec";
  for (const std::string& word : program)
    command += " '" + word + "'";
  command += " /dev/stdin old.txt";
  const auto newFiles = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      count += entry.path().filename().string().rfind(".rasterQuill-", 0) == 0 ? 1 : 0;
    return count;
  };
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string shell = "cd '" + dir.path().string() + "' && " + command;
    std::FILE* pipe = popen(shell.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    const Bytes start = hex("00 00 08 87 68 FF");  // 8 x 1000, and the first row
    std::fwrite(start.data(), 1, start.size(), pipe);
    std::fflush(pipe);
    for (int wait = 0; wait < 1000 && newFiles() == 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(newFiles(), 1) << "the run made no new file to write the drawing to";
    int pid = 0;
    std::ifstream(dir / "pid") >> pid;
    ASSERT_GT(pid, 0);
    kill(pid, signal);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(newFiles(), 0) << "a new file was left behind";
    EXPECT_EQ(text(readFileBytes(dir / "old.txt")), "old drawing\n");
  }
}

TEST_F(WbmpToTextTest, CommandLinesTheUsageDoesNotAllowShowItAndAnswerTwo) {
  writeFileBytes(dir / "a.wbmp", hex("00 00 01 01 00"));
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a.wbmp", "b.txt", "c.txt"},
      {"--preview"},
      {"--preview", "a.wbmp", "b.txt"},
      {"--preview", "--ink", "x", "a.wbmp"},
      {"--preview", "--paper", ".", "a.wbmp"},
      {"--preview", "--preview", "a.wbmp"},
      {"--ink"},
      {"a.wbmp", "--ink"},
      {"--ink", "xy", "a.wbmp"},
      {"--ink", "", "a.wbmp"},
      {"--ink", ".", "a.wbmp"},
      {"--ink", " ", "a.wbmp"},
      {"--ink", "\x7F", "a.wbmp"},
      {"--ink", "\t", "a.wbmp"},
      {"--ink", "x", "--ink", "y", "a.wbmp"},
      {"--paper", "#", "a.wbmp"},
      {"--paper", "x", "a.wbmp"},
      {"--help", "a.wbmp"},
      {"--version", "--help"},
      {"--colour", "a.wbmp"},
      {"-p", "a.wbmp"},
  };
  for (const auto& args : cases) {
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, usageText);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "b.txt"));

  const RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usageText);
  EXPECT_EQ(help.err, "");
  const RunResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "wbmptotext " RASTERQUILL_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(WbmpToTextTest, DrawsEachPixelAndOnlyThePixels) {
  struct Case {
    std::vector<std::string> options;
    std::string image;
    std::string drawing;
  };
  const std::vector<Case> cases = {
      {{}, "00 00 03 02 40 60", "#.#\n#..\n"},
      // The bits past the width are no pixels, whatever they hold.
      {{}, "00 00 01 01 7F", "#\n"},
      {{}, "00 00 01 01 FF", ".\n"},
      {{}, "00 00 09 02 AA 00 55 FF", ".#.#.#.##\n#.#.#.#..\n"},
      // Redundant leading 80 bytes in the sizes, and bytes after the pixels, change nothing.
      {{}, "00 00 80 80 03 80 01 A0 FF FF", ".#.\n"},
      {{"--ink", "X", "--paper", " "}, "00 00 03 02 40 60", "X X\nX  \n"},
      {{"--paper", ".", "--ink", "~"}, "00 00 03 01 40", "~.~\n"},
      {{"--", "--ink", "!"}, "", ""},  // a name after -- is a name
  };
  for (const Case& c : cases) {
    if (c.image.empty()) continue;
    SCOPED_TRACE(c.image);
    writeFileBytes(dir / "a.wbmp", hex(c.image));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"a.wbmp", "a.txt"});
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "") << "no banner";
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(text(readFileBytes(dir / "a.txt")), c.drawing);
  }
  // The drawing may replace the image itself.
  writeFileBytes(dir / "same", hex("00 00 03 01 40"));
  EXPECT_EQ(run({"same", "same"}).status, 0);
  EXPECT_EQ(text(readFileBytes(dir / "same")), "#.#\n");
  // Or be written in place over it, the drawing's name a second one of the image (same device
  // and inode): an image far larger than a buffer is read whole before its file is written.
  writeFileBytes(dir / "img.wbmp", largeImage(800, 200));
  ASSERT_EQ(run({"img.wbmp", "expected.txt"}).status, 0);
  std::filesystem::create_hard_link(dir / "img.wbmp", dir / "same.txt");
  const RunResult inPlace = run({"img.wbmp", "same.txt"});
  EXPECT_EQ(inPlace.status, 0);
  EXPECT_EQ(inPlace.err, "");
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "same.txt"), readFileBytes(dir / "expected.txt")));
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "img.wbmp"), 2u) << "written in place";
  // In place exactly at the file-size limit: the size announced is the drawing's, line ends
  // included, and no more.
  writeFileBytes(dir / "small.wbmp", hex("00 00 03 02 40 60"));
  writeFileBytes(dir / "limited.txt", "old\n");
  std::filesystem::create_hard_link(dir / "limited.txt", dir / "other.txt");
  const RunResult limited =
      runProgram(withArguments(program, {"small.wbmp", "limited.txt"}), dir.path(),
                 RunOptions{std::string("#.#\n#..\n").size(), false, {}});
  EXPECT_EQ(limited.status, 0) << limited.err;
  EXPECT_EQ(text(readFileBytes(dir / "other.txt")), "#.#\n#..\n");

  writeFileBytes(dir / "--ink", hex("00 00 02 01 40"));
  const RunResult dashed = run({"--", "--ink"});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_EQ(dashed.out, "#.\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "cv.html")) << "no page";
}

// Both ways over awkward sizes: a drawing comes back normalised (ink '#', background '.',
// padded to the width), and the image rasterQuill made from it comes back byte for byte, also
// through standard output, which holds what the file holds.
TEST_F(WbmpToTextTest, RoundTripsThroughRasterQuillBothWays) {
  struct Size {
    std::size_t width, height;
  };
  std::vector<Size> sizes = {{1, 1}, {7, 3}, {8, 1}, {9, 5}, {17, 7}, {16384, 3}, {3, 70000}};
  for (std::size_t width = 127; width <= 129; ++width)
    sizes.push_back({width, 5});
  for (const Size& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    std::string drawing, normalised;
    makeDrawing(size.width, size.height, &drawing, &normalised);
    writeFileBytes(dir / "source.txt", drawing);
    ASSERT_EQ(convert("source.txt", "a.wbmp").status, 0);

    const RunResult toFile = run({"a.wbmp", "a.txt"});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    const Bytes written = readFileBytes(dir / "a.txt");
    EXPECT_TRUE(sameBytes(written, bytesOf(normalised)));
    const RunResult toOutput = run({"a.wbmp"});
    EXPECT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_TRUE(sameBytes(bytesOf(toOutput.out), written)) << "standard output against the file";

    ASSERT_EQ(convert("a.txt", "b.wbmp").status, 0);
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "b.wbmp"), readFileBytes(dir / "a.wbmp")));

    // Every other format read back: the same drawing and preview, and the drawing made into
    // the same file again (a name given, so that the two files' names do not show in XBM).
    const RunResult preview = runWithColumns("80", {"--preview", "a.wbmp"});
    ASSERT_EQ(preview.status, 0) << preview.err;
    for (const std::string format : {"wbmp", "pbm", "xbm", "bmp"}) {
      SCOPED_TRACE(format);
      const std::vector<std::string> options = {"--format", format};
      const std::vector<std::string> name =
          format == "xbm" ? std::vector<std::string>{"--name", "img"} : std::vector<std::string>{};
      ASSERT_EQ(
          convertAs(withArguments(options, withArguments(name, {"source.txt", "c." + format})))
              .status,
          0);
      const RunResult drawn = run({"c." + format, "c.txt"});
      ASSERT_EQ(drawn.status, 0) << drawn.err;
      EXPECT_TRUE(sameBytes(readFileBytes(dir / "c.txt"), bytesOf(normalised)));
      // From a pipe, of no size, read in blocks that grow.
      const RunResult piped = runProgram(
          withArguments({"/bin/sh", "-c", "cat c." + format + " | exec \"$0\" \"$@\" /dev/stdin"},
                        program),
          dir.path());
      EXPECT_EQ(piped.status, 0) << piped.err;
      EXPECT_TRUE(sameBytes(bytesOf(piped.out), bytesOf(normalised))) << "from a pipe";
      const RunResult previewed = runWithColumns("80", {"--preview", "c." + format});
      EXPECT_EQ(previewed.status, 0) << previewed.err;
      EXPECT_EQ(previewed.out, preview.out);
      ASSERT_EQ(
          convertAs(withArguments(options, withArguments(name, {"c.txt", "d." + format}))).status,
          0);
      EXPECT_TRUE(
          sameBytes(readFileBytes(dir / ("d." + format)), readFileBytes(dir / ("c." + format))));
    }
  }
}

// The other formats as other programs write them, each drawn exactly: literal files in the
// forms that GIMP, X11's bitmap, plain netpbm and a top-down BMP take, and files made by netpbm,
// ImageMagick and Pillow from the image of one drawing.
TEST_F(WbmpToTextTest, ReadsTheFilesOtherProgramsWrite) {
  struct Literal {
    std::string name;
    Bytes bytes;
  };
  const std::string drawn = "#.#\n#..\n";
  const Literal literals[] = {
      {"plain.pbm", bytesOf("P1\n# a comment\n3 2\n1 0 1\n100\n")},
      // The padding bits set, which are no pixels.
      {"raw.pbm", bytesOf("P4 3 2\n\xBF\x9F")},
      {"gimp.xbm", bytesOf("/* Created with GIMP */\n#define gimp_width 3\n#define gimp_height 2\n"
                           "#define gimp_x_hot 1\n#define gimp_y_hot 0\n"
                           "static unsigned char gimp_bits[] = {\n   0x05, 0x01 };\n")},
      {"x11.xbm", bytesOf("#define x11_width 3\n#define x11_height 2\n"
                          "static char x11_bits[] = {\n 0x05,0x01};\n")},
      {"top-down.bmp", hex(topDownBmp)},
  };
  for (const Literal& literal : literals) {
    SCOPED_TRACE(literal.name);
    writeFileBytes(dir / literal.name, literal.bytes);
    const RunResult result = run({literal.name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, drawn);
  }

  const std::pair<const char*, std::string> tools[] = {{"wbmptopbm (netpbm)", WBMPTOPBM},
                                                       {"pnmtoplainpnm (netpbm)", PNMTOPLAINPNM},
                                                       {"pbmtoxbm (netpbm)", PBMTOXBM},
                                                       {"convert (ImageMagick)", CONVERT},
                                                       {"python3 with PIL (python3-pil)", PYTHON3}};
  for (const auto& [tool, path] : tools) {
    if (!path.empty()) continue;
    if (std::getenv("RASTERQUILL_REQUIRE_TOOLS") != nullptr) FAIL() << tool << " not found";
    GTEST_SKIP() << tool << " not installed";
  }
  std::string drawing, normalised;
  makeDrawing(29, 11, &drawing, &normalised);
  writeFileBytes(dir / "drawing.txt", drawing);
  ASSERT_EQ(convert("drawing.txt", "image.wbmp").status, 0);
  const std::string pil = std::string(PYTHON3) +
                          " -c 'import sys; from PIL import Image;"
                          " Image.open(sys.argv[1]).save(sys.argv[2])' netpbm.pbm ";
  struct Made {
    std::string script;  // run by the shell; the file it makes is its last word
    // Pillow writes the white pixels of its mode "1" as an XBM's set bits, which X11 (and every
    // display library) draws as ink: its XBM comes back inverted.
    bool inverted = false;
  };
  const Made made[] = {
      {std::string(WBMPTOPBM) + " image.wbmp > netpbm.pbm"},
      {std::string(PNMTOPLAINPNM) + " netpbm.pbm > plain.pbm"},
      {std::string(PBMTOXBM) + " netpbm.pbm > netpbm.xbm"},
      {std::string(CONVERT) + " wbmp:image.wbmp magick.xbm"},
      {std::string(CONVERT) + " wbmp:image.wbmp -type bilevel magick.bmp"},
      {std::string(CONVERT) + " wbmp:image.wbmp -type bilevel bmp3:magick3.bmp"},
      {std::string(CONVERT) + " wbmp:image.wbmp -type bilevel bmp2:magick2.bmp"},
      {pil + "pillow.bmp"},
      {pil + "pillow.xbm", true},
  };
  std::string inverted = normalised;
  for (char& c : inverted)
    c = c == '#' ? '.' : c == '.' ? '#' : c;
  for (const Made& m : made) {
    SCOPED_TRACE(m.script);
    const RunResult making = runProgram({"/bin/sh", "-c", m.script}, dir.path());
    ASSERT_EQ(making.status, 0) << making.err;
    const std::string file = m.script.substr(m.script.find_last_of(" :") + 1);
    const RunResult result = run({file, "out.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(
        sameBytes(readFileBytes(dir / "out.txt"), bytesOf(m.inverted ? inverted : normalised)));
  }
}

TEST_F(WbmpToTextTest, AnImageNotInRasterQuillsFormKeepsItsPixels) {
  // Sizes with redundant bytes, padding bits set, a byte after the pixels.
  writeFileBytes(dir / "a.wbmp", hex("00 00 80 09 80 02 AB FF 55 7F 00"));
  ASSERT_EQ(run({"a.wbmp", "a.txt"}).status, 0);
  ASSERT_EQ(convert("a.txt", "b.wbmp").status, 0);
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "b.wbmp"), hex("00 00 09 02 AB 80 55 00")));
}

TEST_F(WbmpToTextTest, PreviewDrawsTwoRowsACellInBlockCharacters) {
  // 4 x 5: rows 1010 (x5 padding bits set), 0110, 0000, 1111, 0101; 1 is white.
  writeFileBytes(dir / "a.wbmp", hex("00 00 04 05 AF 60 00 F0 50"));
  for (const std::string& columns : {std::string(), std::string("4"), std::string("wide")}) {
    SCOPED_TRACE(columns);
    const RunResult result = runWithColumns(columns, {"--preview", "a.wbmp"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, lowerHalf + upperHalf + " " + fullBlock + "\n" + upperHalf + upperHalf +
                              upperHalf + upperHalf + "\n" + upperHalf + " " + upperHalf + " \n");
  }
}

TEST_F(WbmpToTextTest, PreviewScalesDownByTheSmallestFactorThatFits) {
  // 10 x 4, all white but pixel (9, 3) and pixel (0, 0).
  writeFileBytes(dir / "a.wbmp", hex("00 00 0A 04 7F C0 FF C0 FF C0 FF 80"));
  struct Case {
    std::string columns;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"10", upperHalf + "         \n" + "         " + lowerHalf + "\n"},
      // 1:2: 5 cells of 2 x 4 pixels.
      {"9", upperHalf + "   " + lowerHalf + "\nscale 1:2\n"},
      {"5", upperHalf + "   " + lowerHalf + "\n1:2\n"},
      // 1:3: 4 cells of 3 x 6 pixels, the last one a single column.
      {"4", upperHalf + "  " + lowerHalf + "\n1:3\n"},
      {"3", upperHalf + " " + upperHalf + "\n1:4\n"},
      // 1:10: one cell; "1:10" does not fit, and nothing is cut.
      {"1", upperHalf + "\n"},
      {"30", upperHalf + "         \n" + "         " + lowerHalf + "\n"},
      // No number of columns: the default, 80.
      {"0", upperHalf + "         \n" + "         " + lowerHalf + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    const RunResult result = runWithColumns(c.columns, {"--preview", "a.wbmp"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
  // The long form, when it fits.
  Bytes wide = hex("00 00 81 00 01");  // 128 x 1, all black
  wide.resize(wide.size() + 16, 0);
  writeFileBytes(dir / "wide.wbmp", wide);
  const RunResult result = runWithColumns("40", {"--preview", "wide.wbmp"});
  EXPECT_EQ(
      result.out, std::string() + [&] {
        std::string line;
        for (int i = 0; i < 32; ++i)
          line += upperHalf;
        return line;
      }() + "\nscale 1:4, to fit 40 columns\n");
  // The widest image there is, 4,294,967,295 pixels, one row: all white but its last byte. The
  // counters that walk it must pass its width, not wrap at 32 bits and start over for ever.
  const RunResult widest = runProgram(
      withArguments({"/bin/sh", "-c",
                     "(printf '\\0\\0\\217\\377\\377\\377\\177\\1'; head -c 536870911 /dev/zero | "
                     "tr '\\0' '\\377'; printf '\\0') | COLUMNS=80 exec \"$0\" \"$@\" --preview "
                     "/dev/stdin"},
                    program),
      dir.path());
  EXPECT_EQ(widest.status, 0) << widest.err;
  // 1:53,687,092: 80 cells, the last holding the 7 black pixels.
  EXPECT_EQ(widest.out,
            std::string(79, ' ') + upperHalf + "\nscale 1:53687092, to fit 80 columns\n");
}

// Under every address-space limit from too small to start to enough to convert, the run ends
// with status 0, or 1 and one of its messages: never aborted by an allocation that failed.
TEST_F(WbmpToTextTest, AnAddressSpaceLimitEndsTheRunWithItsMessage) {
  writeFileBytes(dir / "img.wbmp", largeImage(800, 200));
  ASSERT_EQ(run({"img.wbmp", "expected.txt"}).status, 0);
  const auto runUnder = [&](int kilobytes) {
    std::vector<std::string> command = {
        "/bin/sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\""};
    return runProgram(withArguments(withArguments(command, program), {"img.wbmp", "x.txt"}),
                      dir.path());
  };
  constexpr int plenty = 64 * 1024;
  if (runUnder(plenty).status != 0) {
    GTEST_SKIP() << "the program does not run under an address-space limit of " << plenty
                 << " KB (a sanitizer build reserves more)";
  }
  const std::set<std::string> messages = {message("can't read \"img.wbmp\""),
                                          message("out of memory"),
                                          message("can't write \"x.txt\"")};
  int limit = 1024;
  for (; limit < plenty; limit += 4) {
    std::filesystem::remove(dir / "x.txt");
    const RunResult result = runUnder(limit);
    if (result.status == 127) continue;  // not started: the loader had no room
    SCOPED_TRACE(std::to_string(limit) + " KB");
    if (result.status == 0) {
      EXPECT_TRUE(sameBytes(readFileBytes(dir / "x.txt"), readFileBytes(dir / "expected.txt")));
      break;
    }
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(messages.count(result.err), 1u) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.txt"));
  }
  EXPECT_LT(limit, plenty) << "no limit let the run convert";
}

// A large image converts with the memory of a tiny one: rows are streamed, never held whole.
TEST_F(WbmpToTextTest, ALargeImageConvertsInBoundedMemory) {
  const std::filesystem::path time = "/usr/bin/time";
  if (!std::filesystem::exists(time)) {
    if (std::getenv("RASTERQUILL_REQUIRE_TOOLS") != nullptr) FAIL() << "no /usr/bin/time";
    GTEST_SKIP() << "no /usr/bin/time to measure the peak RSS";
  }
  // 4000 x 20000: 10 MB of pixels, an 80 MB drawing.
  constexpr std::size_t width = 4000, height = 20000, rowBytes = width / 8;
  {
    Bytes row(rowBytes);
    std::FILE* file = std::fopen((dir / "large.wbmp").string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const Bytes header = hex("00 00 9F 20 81 9C 20");
    std::fwrite(header.data(), 1, header.size(), file);
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t i = 0; i < rowBytes; ++i)
        row[i] = static_cast<unsigned char>(i * 37 + y);
      std::fwrite(row.data(), 1, row.size(), file);
    }
    ASSERT_EQ(std::fclose(file), 0);
  }
  writeFileBytes(dir / "small.wbmp", hex("00 00 01 01 00"));
  const auto peakKilobytes = [&](const std::string& image) {
    const RunResult result =
        runProgram(withArguments(withArguments({time.string(), "-f", "%M", "-o", "rss"}, program),
                                 {image, "drawing.txt"}),
                   dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    return std::stol(text(readFileBytes(dir / "rss")));
  };
  const long small = peakKilobytes("small.wbmp");
  const long large = peakKilobytes("large.wbmp");
  EXPECT_EQ(std::filesystem::file_size(dir / "drawing.txt"), (width + 1) * height);
  // A tenth of the pixel data, so that holding the image, or the drawing, cannot pass.
  EXPECT_LT(large - small, 1024) << "peak RSS " << large << " KB, " << small << " KB for 1 x 1";
  std::FILE* drawing = std::fopen((dir / "drawing.txt").string().c_str(), "rb");
  ASSERT_NE(drawing, nullptr);
  ASSERT_EQ(std::fseek(drawing, static_cast<long>((width + 1) * (height - 1)), SEEK_SET), 0);
  std::string last(width, '\0');
  ASSERT_EQ(std::fread(last.data(), 1, width, drawing), width);
  std::fclose(drawing);
  std::string expected;
  for (std::size_t i = 0; i < rowBytes; ++i) {
    const auto byte = static_cast<unsigned char>(i * 37 + height - 1);
    for (int bit = 7; bit >= 0; --bit)
      expected += (byte >> bit & 1) != 0 ? '.' : '#';
  }
  EXPECT_EQ(last, expected) << "the last row";
}

}  // namespace
