// Runs the built program in a fresh folder and checks everything a user sees: standard output,
// standard error, exit status and the bytes of the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "rasterquill/conversion.h"
#include "rasterquill/formats.h"
#include "support/test_support.h"

namespace {

const std::vector<std::string> program = {RASTERQUILL_RUN};

const std::string usageText =
    "utilisation :\n"
    "\n"
    "   rasterQuill  srce.txt  dest.wbmp\n"
    "\n"
    "arguments :\n"
    "\n"
    "   srce.txt         fichier TEXTE d'origine\n"
    "   dest.wbmp        fichier WBMP qui sera construit\n"
    "\n"
    "chaque . ou espace deviendra du fond, le reste deviendra du pixel.\n"
    "\n" +
    [] {
      // The other formats follow, each row of the table on a line of its own.
      std::string text =
          "autres formats :\n"
          "\n"
          "   rasterQuill  [--format FORMAT] [--layout DISPOSITION] [--name NOM]  srce.txt  dest\n"
          "\n"
          "   --format FORMAT        le format de dest (wbmp si absent), parmi :\n";
      for (const Format& format : formatTable)
        text += "      " + (std::string(format.name) + "         ").substr(0, 9) + " " +
                format.description + "\n";
      return text +
             "   --layout DISPOSITION   horizontal ou vertical (horizontal si absent), pour : c\n"
             "   --name NOM             le nom du tableau, pour : xbm, c\n"
             "                          un identificateur C de 1 a 56 lettres, chiffres ou _,\n"
             "                          sans chiffre en tete (le nom de dest si absent)\n"
             "\n";
    }();

const std::string banner =
    "\n"
    "Logiciels downloadables sur https://example.org/rasterquill/\n"
    "Quand on les utilise, ils recopient mon CV, merci de le lire...\n"
    "\n";

// The page as every run must leave it: the page source with CR LF line ends.
Bytes expectedDocument() {
  Bytes document;
  for (const unsigned char c : readFileBytes(RASTERQUILL_PAGE)) {
    if (c == '\n') document.push_back('\r');
    document.push_back(c);
  }
  return document;
}

class CliTest : public ::testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& args) {
    return runProgram(withArguments(program, args), dir.path());
  }
  TempDir dir;
};

TEST_F(CliTest, ConvertsTheRoadOfTwoLines) {
  for (const std::string source : {"#.#\n#\n", "#.#\r\n#\r\n"}) {
    writeFileBytes(dir / "srce.txt", source);
    const RunResult result = run({"srce.txt", "dest.wbmp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "dest.wbmp"), (Bytes{0, 0, 3, 2, 0x40, 0x60})));
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), expectedDocument()));
  }
}

TEST_F(CliTest, WrongArgumentCountsPrintTheUsageText) {
  // A source that converts, so that a command line wrongly taken shows as a file.
  writeFileBytes(dir / "a", "#\n");
  const std::string longName(formatMaxNameBytes + 1, 'n');
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a"},
      {"a", "b", "c"},
      // Options: unknown, without value, twice, after the names, with a wrong value, or one
      // the format does not take.
      {"--colour", "red", "a", "b"},
      {"--format", "a", "b"},
      {"--format", "gif", "a", "b"},
      {"--format", "XBM", "a", "b"},
      {"--format", "", "a", "b"},
      {"--format", "xbm", "--format", "xbm", "a", "b"},
      {"a", "b", "--format", "xbm"},
      {"--format", "xbm", "a", "b", "c"},
      {"--format", "xbm", "--name", "9lives", "a", "b"},
      {"--format", "c", "--name", "a-b", "a", "b"},
      {"--format", "c", "--name", "", "a", "b"},
      {"--format", "xbm", "--name", longName, "a", "b"},
      {"--format", "c", "--layout", "diagonal", "a", "b"},
      {"--format", "c", "--layout", "Vertical", "a", "b"},
      {"--layout", "vertical", "a", "b"},
      {"--format", "xbm", "--layout", "vertical", "a", "b"},
      {"--format", "pbm", "--name", "icon", "a", "b"},
      {"--name", "icon", "a", "b"},
      {"--format", "wbmp", "--name", "icon", "a", "b"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, banner + usageText);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), expectedDocument()));
  }
  std::filesystem::remove(dir / "cv.html");
  std::filesystem::remove(dir / "a");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing but the page is written";
}

TEST_F(CliTest, HelpAndVersionAnswerOnStandardOutputAfterTheBanner) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string version = std::string("rasterQuill ") + RASTERQUILL_VERSION + "\n";
  const std::vector<Case> cases = {
      {{"--help"}, 0, banner + usageText, ""},
      {{"-h"}, 0, banner + usageText, ""},
      {{"--version"}, 0, banner + version, ""},
      // Only alone, and only spelt so: anything else is a wrong command line...
      {{"--version", "a", "b"}, 2, banner + usageText, ""},
      {{"-help"}, 2, banner + usageText, ""},
      {{"--Version"}, 2, banner + usageText, ""},
      {{"-v"}, 2, banner + usageText, ""},
      // ...or, with two arguments, a source and a destination.
      {{"--help", "dest.wbmp"}, 1, banner, "*** rasterQuill ERROR \"can't read \"--help\"\"\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult result = run(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), expectedDocument()));
  }
  std::filesystem::remove(dir / "cv.html");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing but the page is written";
}

TEST_F(CliTest, EachFailurePrintsItsMessageAndAnswersOne) {
  writeFileBytes(dir / "newline.txt", "\n");
  writeFileBytes(dir / "ok.txt", "#\n");
  const std::string longName(300, 'n');
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"missing.txt", "dest.wbmp"}, "*** rasterQuill ERROR \"can't read \"missing.txt\"\"\n\n"},
      {{longName, "dest.wbmp"}, "*** rasterQuill ERROR \"can't read \"" + longName + "\"\"\n\n"},
      {{"newline.txt", "dest.wbmp"}, "*** rasterQuill ERROR \"can't create image\"\n\n"},
      {{"ok.txt", "no/dir/dest.wbmp"},
       "*** rasterQuill ERROR \"can't write \"no/dir/dest.wbmp\"\"\n\n"},
      {{"ok.txt", "/dev/full"}, "*** rasterQuill ERROR \"can't write \"/dev/full\"\"\n\n"},
      // The other formats fail the same ways.
      {{"--format", "xbm", "missing.txt", "dest.wbmp"},
       "*** rasterQuill ERROR \"can't read \"missing.txt\"\"\n\n"},
      {{"--format", "pbm", "newline.txt", "dest.wbmp"},
       "*** rasterQuill ERROR \"can't create image\"\n\n"},
      {{"--format", "c", "--layout", "vertical", "ok.txt", "no/dir/dest.wbmp"},
       "*** rasterQuill ERROR \"can't write \"no/dir/dest.wbmp\"\"\n\n"},
      {{"--format", "png", "ok.txt", "/dev/full"},
       "*** rasterQuill ERROR \"can't write \"/dev/full\"\"\n\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.err;
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), expectedDocument()));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "dest.wbmp"));
}

TEST_F(CliTest, DestinationMayBeTheSourceAndAnyLength) {
  writeFileBytes(dir / "same.txt", "#.#\n");
  EXPECT_EQ(run({"same.txt", "same.txt"}).status, 0);
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "same.txt"), (Bytes{0, 0, 3, 1, 0x40})));

  // The source name is limited by the path buffer; the destination name is not.
  writeFileBytes(dir / "ok.txt", "#\n");
  const std::string folder = std::string(200, 'f');
  std::filesystem::create_directory(dir / folder);
  const std::string destination = folder + "/" + std::string(200, 'd');
  const RunResult result = run({"ok.txt", destination});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(sameBytes(readFileBytes(dir / destination), (Bytes{0, 0, 1, 1, 0x00})));
}

TEST_F(CliTest, ReplacesAnExistingPage) {
  writeFileBytes(dir / "cv.html", std::string(100000, 'x'));
  EXPECT_EQ(run({}).status, 2);
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), expectedDocument()));
}

TEST_F(CliTest, ConvertsASourceNamedLikeThePageAsThePage) {
  // The page is rewritten before the source is read; its CR LF line ends load as LF, so it
  // converts as the page source itself does.
  writeFileBytes(dir / "cv.html", "#\n");
  std::filesystem::copy_file(RASTERQUILL_PAGE, dir / "page.html");
  ASSERT_EQ(run({"cv.html", "from-document.wbmp"}).status, 0);
  ASSERT_EQ(run({"page.html", "from-source.wbmp"}).status, 0);
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "from-document.wbmp"),
                        readFileBytes(dir / "from-source.wbmp")));
  EXPECT_GT(readFileBytes(dir / "from-document.wbmp").size(), 1000u);
}

TEST_F(CliTest, StopsBeforeTheArgumentsWhenThePageCannotBeWritten) {
  writeFileBytes(dir / "srce.txt", "#\n");
  const std::filesystem::path locked = dir / "locked";
  std::filesystem::create_directory(locked);
  std::filesystem::copy_file(dir / "srce.txt", locked / "srce.txt");
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                  std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  const std::vector<std::string> args = unprivilegedCommand(program, dir.path());
  for (const std::vector<std::string>& given :
       {std::vector<std::string>{}, std::vector<std::string>{"srce.txt", "dest.wbmp"}}) {
    std::vector<std::string> command = args;
    command.insert(command.end(), given.begin(), given.end());
    const RunResult result = runProgram(command, locked);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, banner) << "no usage text";
    EXPECT_EQ(result.err, "*** rasterQuill ERROR \"can't write cv.html\"\n\n");
  }
  EXPECT_FALSE(std::filesystem::exists(locked / "cv.html"));
  EXPECT_FALSE(std::filesystem::exists(locked / "dest.wbmp"));
}

// A drawing of many lines with CR LF line ends, larger than the first blocks a source without a
// size is read into.
std::string largeDrawing() {
  std::string drawing;
  for (const auto& entry : std::filesystem::directory_iterator(RASTERQUILL_EXAMPLES)) {
    if (entry.path().extension() != ".txt") continue;
    for (const unsigned char c : readFileBytes(entry.path())) {
      if (c == '\n') drawing += '\r';
      drawing += static_cast<char>(c);
    }
  }
  std::string large;
  while (large.size() < 300000)
    large += drawing;
  return large;
}

// The words that run the program (the emulator's first, if any), quoted for the shell.
std::string shellCommand() {
  std::string command;
  for (const std::string& word : program)
    command += (command.empty() ? "'" : " '") + word + "'";
  return command;
}

TEST_F(CliTest, APipeAFifoAndAProcFileGiveTheImageOfTheSameFile) {
  writeFileBytes(dir / "drawing.txt", largeDrawing());
  ASSERT_EQ(run({"drawing.txt", "from-file.wbmp"}).status, 0);
  std::ifstream version("/proc/version", std::ios::binary);
  writeFileBytes(dir / "version.txt", std::string{std::istreambuf_iterator<char>(version), {}});
  ASSERT_EQ(run({"version.txt", "version-file.wbmp"}).status, 0);

  // Through the shell, which must start the program for the status and the output to match.
  const std::string p = shellCommand();
  struct Case {
    std::string script;
    std::string image;
    std::string expected;
  };
  const Case cases[] = {
      {"cat drawing.txt | " + p + " /dev/stdin from-pipe.wbmp", "from-pipe.wbmp", "from-file.wbmp"},
      {"mkfifo fifo && { cat drawing.txt > fifo & } && " + p + " fifo from-fifo.wbmp",
       "from-fifo.wbmp", "from-file.wbmp"},
      {p + " /proc/version from-proc.wbmp", "from-proc.wbmp", "version-file.wbmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const RunResult result = runProgram({"/bin/sh", "-c", c.script}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(sameBytes(readFileBytes(dir / c.image), readFileBytes(dir / c.expected)));
  }
  EXPECT_GT(readFileBytes(dir / "from-file.wbmp").size(), 10000u);
}

TEST_F(CliTest, AnEmptyPipeOrOneThatOutgrowsMemoryCannotBeRead) {
  const std::string p = shellCommand();
  std::vector<std::string> scripts = {": | " + p + " /dev/stdin out.wbmp"};
#if !defined(__SANITIZE_ADDRESS__)
  // yes never ends and never sends a 0 byte or Ctrl-Z; 300 MB of address space runs out. (The
  // sanitizer's shadow memory alone needs more address space than that, and so does an
  // emulator's reserve for the program it runs.)
  if (program.size() == 1) {
    scripts.push_back("ulimit -v 300000 && yes | " + p + " /dev/stdin out.wbmp");
  }
#endif
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    const RunResult result = runProgram({"/bin/sh", "-c", script}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, "*** rasterQuill ERROR \"can't read \"/dev/stdin\"\"\n\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wbmp"));
  }
}

TEST_F(CliTest, ExamplesConvertToTheirImages) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(RASTERQUILL_EXAMPLES)) {
    if (entry.path().extension() != ".txt") continue;
    ++examples;
    std::filesystem::path image = entry.path();
    image.replace_extension(".wbmp");
    const RunResult result = run({entry.path().string(), "out.wbmp"});
    EXPECT_EQ(result.status, 0) << entry.path();
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "out.wbmp"), readFileBytes(image))) << entry.path();
  }
  EXPECT_GT(examples, 0);
}

// The other formats, one fixture for all: ragged lines, a width past one byte and a height past
// one page of 8 rows, so that padding, bit order and the vertical layout's second page show.
const std::string fixture =
    "#.........#.#\n"
    "##\n"
    "..#\n"
    "...#.....###\n"
    "#############\n"
    ".#.#.#.#.#.#\n"
    "#\n"
    "......#\n"
    ".......#\n"
    "########....#\n";
// The fixture as a drawing of the image: '#' ink, '.' paper, every line the full width.
std::string fixtureDrawing() {
  std::istringstream lines(fixture);
  std::string drawing;
  for (std::string line; std::getline(lines, line);) {
    line.resize(13, '.');
    drawing += line + "\n";
  }
  return drawing;
}

// What the formats library writes of text's image, as format with options.
Bytes libraryBytes(const std::string& text, const char* format, const FormatOptions& options) {
  std::string room = text + '?';
  MonoBitmap image;
  EXPECT_EQ(convertText(room.data(), text.size(), &image, testAlloc, testRelease), conversionOk);
  FormatOutput output;
  EXPECT_EQ(formatByName(format)->write(&image, &options, testAlloc, testRelease, &output),
            formatOk);
  bitmapRelease(&image, testRelease);
  Bytes bytes(output.bytes, output.bytes + output.size);
  testRelease(output.bytes);
  return bytes;
}

TEST_F(CliTest, EachFormatIsWrittenAsTheLibraryWritesIt) {
  writeFileBytes(dir / "srce.txt", fixture);
  std::filesystem::create_directory(dir / "icons");
  struct Case {
    std::vector<std::string> options;
    std::string destination;
    const char* format;
    FormatOptions library;  // what the library must be given for the same bytes
  };
  const Case cases[] = {
      {{"--format", "wbmp"}, "out.wbmp", "wbmp", {}},
      {{"--format", "pbm"}, "out.pbm", "pbm", {}},
      // The array's name: the destination's base name made an identifier, or the one given.
      {{"--format", "xbm"}, "icons/Logo-2.xbm", "xbm", {"Logo_2", cLayoutHorizontal}},
      {{"--format", "xbm", "--name", "logo"}, "out.xbm", "xbm", {"logo", cLayoutHorizontal}},
      {{"--format", "c"}, "icons/8x8.h", "c", {"_8x8", cLayoutHorizontal}},
      {{"--name", "frame", "--layout", "vertical", "--format", "c"},
       "out.h",
       "c",
       {"frame", cLayoutVertical}},
      {{"--format", "c", "--layout", "horizontal", "--name", "L"},
       "out.h",
       "c",
       {"L", cLayoutHorizontal}},
      {{"--format", "bmp"}, "out.bmp", "bmp", {}},
      {{"--format", "png"}, "out.png", "png", {}},
      {{"--format", "escpos"}, "out.bin", "escpos", {}},
      // A name is never taken from the extension: WBMP unless asked.
      {{}, "out.xbm", "wbmp", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + " " + c.destination);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"srce.txt", c.destination});
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(
        sameBytes(readFileBytes(dir / c.destination), libraryBytes(fixture, c.format, c.library)));
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), expectedDocument()));
  }
  // The two-argument form's own bytes, as the library's WBMP.
  ASSERT_EQ(run({"srce.txt", "two.wbmp"}).status, 0);
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "two.wbmp"), readFileBytes(dir / "out.wbmp")));
}

TEST_F(CliTest, AFormatsLimitIsRefusedBeforeAnythingIsWritten) {
  // One row of 524281 pixels: 65536 bytes, one more than a GS v 0 block counts.
  writeFileBytes(dir / "wide.txt", std::string(65536 * 8 - 7, '#') + "\n");
  writeFileBytes(dir / "wide.bin", "old\n");
  const RunResult result = run({"--format", "escpos", "wide.txt", "wide.bin"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, banner);
  EXPECT_EQ(result.err, std::string("*** rasterQuill ERROR \"can't create image: ") +
                            formatReason(escposTooWide) + "\"\n\n");
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "wide.bin"), bytesOf("old\n")));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".rasterQuill-", 0), 0u) << entry.path();
  }
  // One pixel narrower fits.
  writeFileBytes(dir / "fits.txt", std::string(65536 * 8 - 8, '#') + "\n");
  EXPECT_EQ(run({"--format", "escpos", "fits.txt", "wide.bin"}).status, 0);
  EXPECT_EQ(readFileBytes(dir / "wide.bin").size(), 8u + 65535u);
}

TEST_F(CliTest, AFormatsFileReplacesTheOldOneWholeOrNotAtAll) {
  // A drawing whose XBM is some 45 KB, under a file-size limit that the page keeps within: the
  // write fails part way, and the old file, a second name of it and the folder are as they were.
  const std::string source = std::string(30000, '#') + "\n" + std::string(30000, '.') + "\n";
  writeFileBytes(dir / "srce.txt", source);
  for (const bool twoNames : {false, true}) {
    SCOPED_TRACE(twoNames ? "written in place" : "replaced by a new file");
    writeFileBytes(dir / "out.xbm", "old\n");
    if (twoNames) std::filesystem::create_hard_link(dir / "out.xbm", dir / "other.xbm");
    RunOptions limited;
    limited.fileSizeLimit = expectedDocument().size() + 1000;
    const RunResult failed = runProgram(
        withArguments(program, {"--format", "xbm", "srce.txt", "out.xbm"}), dir.path(), limited);
    ASSERT_LT(limited.fileSizeLimit, 30000u);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "*** rasterQuill ERROR \"can't write \"out.xbm\"\"\n\n");
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "out.xbm"), bytesOf("old\n")));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().filename().string().rfind(".rasterQuill-", 0), 0u) << entry.path();
    }
    ASSERT_EQ(run({"--format", "xbm", "srce.txt", "out.xbm"}).status, 0);
    const FormatOptions named = {"out", cLayoutHorizontal};
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "out.xbm"), libraryBytes(source, "xbm", named)));
    if (twoNames) {
      EXPECT_TRUE(sameBytes(readFileBytes(dir / "other.xbm"), readFileBytes(dir / "out.xbm")));
    }
  }
}

// The drawing in a plain netpbm image (P1, or P2 where 0 is black), as fixtureDrawing has it.
std::string drawingOfPlainPnm(const std::string& pnm) {
  std::istringstream in(pnm);
  std::string magic;
  std::size_t width = 0, height = 0, maxValue = 1;
  in >> magic >> width >> height;
  if (magic == "P2") in >> maxValue;
  std::string drawing;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      std::size_t value = 0;
      if (magic == "P1") {
        char c = '\0';
        in >> c;
        value = c == '1' ? 1 : 0;
      } else {
        in >> value;
        value = value == 0 ? 1 : 0;
      }
      drawing += value == 1 ? '#' : '.';
    }
    drawing += '\n';
  }
  if (!in || (magic != "P1" && magic != "P2")) return "no plain PBM or PGM: " + pnm;
  return drawing;
}

// A C program that prints the drawing of the array in header, written from the loops of the
// display libraries: Adafruit GFX drawBitmap (rows, MSB first), drawXBitmap (rows, LSB first)
// and the SSD1306 pages (a byte a column, LSB the top row).
std::string drawerSource(const std::string& header, const std::string& name,
                         const std::string& pixel) {
  return "#include <stdio.h>\n#include \"" + header +
         "\"\n"
         "int main(void) {\n"
         "  const int w = " +
         name + "_width, h = " + name +
         "_height;\n"
         "  const unsigned char* bits = " +
         name +
         "_bits;\n"
         "  for (int y = 0; y < h; ++y) {\n"
         "    for (int x = 0; x < w; ++x) putchar((" +
         pixel +
         ") ? '#' : '.');\n"
         "    putchar('\\n');\n"
         "  }\n"
         "  return 0;\n"
         "}\n";
}

TEST_F(CliTest, EachFormatIsReadByItsConsumers) {
  struct Tool {
    const char* name;
    std::string path;
  };
  const Tool tools[] = {{"pnmtoplainpnm (netpbm)", PNMTOPLAINPNM},
                        {"pbmtopgm (netpbm)", PBMTOPGM},
                        {"pngtopam (netpbm)", PNGTOPAM},
                        {"convert (ImageMagick)", CONVERT},
                        {"python3 with PIL (python3-pil)", PYTHON3},
                        {"pngcheck", PNGCHECK},
                        {"gcc", GCC},
                        {"g++", GXX}};
  for (const Tool& tool : tools) {
    if (!tool.path.empty()) continue;
    if (std::getenv("RASTERQUILL_REQUIRE_TOOLS") != nullptr) FAIL() << tool.name << " not found";
    GTEST_SKIP() << tool.name << " not installed";
  }
  writeFileBytes(dir / "srce.txt", fixture);
  for (const char* format : {"pbm", "xbm", "bmp", "png"}) {
    const std::string destination = std::string("fixture.") + format;
    ASSERT_EQ(run({"--format", format, "srce.txt", destination}).status, 0) << format;
  }
  ASSERT_EQ(run({"--format", "c", "srce.txt", "rows.h"}).status, 0);
  ASSERT_EQ(run({"--format", "c", "--layout", "vertical", "srce.txt", "pages.h"}).status, 0);
  const std::string pil =
      std::string(PYTHON3) +
      " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]);"
      " im.load(); px = im.convert(\"L\").load();"
      " print(\"P2\", im.size[0], im.size[1], 255);"
      " [print(*[px[x, y] for x in range(im.size[0])]) for y in range(im.size[1])]'";
  const std::string convert = std::string(CONVERT) + " ";
  const std::string plain = " -compress none pbm:-";
  const std::string flags = " -Wall -Wextra -Werror -pedantic ";
  const std::string rows = "bits[y * ((w + 7) / 8) + x / 8] >> (7 - x % 8) & 1";
  writeFileBytes(dir / "rows.c", drawerSource("rows.h", "rows", rows));
  writeFileBytes(dir / "pages.c",
                 drawerSource("pages.h", "pages", "bits[y / 8 * w + x] >> (y % 8) & 1"));
  writeFileBytes(dir / "xbm.c", drawerSource("fixture.xbm", "fixture",
                                             "bits[y * ((w + 7) / 8) + x / 8] >> (x % 8) & 1"));
  struct Consumer {
    std::string script;  // run by the shell in the folder; prints a plain PBM, PGM or the drawing
    // Pillow gives an XBM's set bits the value 1, white in its mode "1": the bits an X11 server
    // (and u8g2, Adafruit GFX) draws in the foreground, as ink.
    bool setBitsWhite = false;
  };
  const Consumer consumers[] = {
      {std::string(PNMTOPLAINPNM) + " fixture.pbm"},
      {std::string(PBMTOPGM) + " 1 1 fixture.pbm | " + PNMTOPLAINPNM},
      {std::string(PNGTOPAM) + " fixture.png | " + PNMTOPLAINPNM},
      {convert + "pbm:fixture.pbm" + plain},
      {convert + "xbm:fixture.xbm" + plain},
      {convert + "bmp:fixture.bmp" + plain},
      {convert + "png:fixture.png" + plain},
      {pil + " fixture.pbm"},
      {pil + " fixture.xbm", true},
      {pil + " fixture.bmp"},
      {pil + " fixture.png"},
      {std::string(PNGCHECK) + " -q fixture.png && " + PNMTOPLAINPNM + " fixture.pbm"},
      {std::string(GCC) + " -std=c11" + flags + "rows.c -o rows && ./rows"},
      {std::string(GXX) + " -std=c++17" + flags + "-x c++ pages.c -o pages && ./pages"},
      {std::string(GCC) + " -std=c11" + flags + "pages.c -o pages-c && ./pages-c"},
      {std::string(GXX) + " -std=c++17" + flags + "-x c++ rows.c -o rows-cxx && ./rows-cxx"},
      {std::string(GCC) + " -std=c11" + flags + "xbm.c -o xbm && ./xbm"},
  };
  const std::string expected = fixtureDrawing();
  for (const Consumer& c : consumers) {
    SCOPED_TRACE(c.script);
    const RunResult result = runProgram({"/bin/sh", "-c", c.script}, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const bool isDrawing = result.out.rfind("P", 0) != 0;
    std::string drawing = isDrawing ? result.out : drawingOfPlainPnm(result.out);
    if (c.setBitsWhite) {
      for (char& pixel : drawing)
        pixel = pixel == '#' ? '.' : pixel == '.' ? '#' : pixel;
    }
    EXPECT_EQ(drawing, expected);
  }
}

// Both man pages list every format of the table, each with its description, and no other.
TEST(ManPageTest, ListsTheFormatsOfTheTable) {
  for (const char* page : {RASTERQUILL_MAN_PAGE, RASTERQUILL_WINDOWS_MAN_PAGE}) {
    SCOPED_TRACE(page);
    const Bytes bytes = readFileBytes(page);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> listed;
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
      if (line == ".\\\" The formats of the table, in its order:") inList = true;
      if (line == ".\\\" The end of the formats.") inList = false;
      if (inList && line.rfind(".B ", 0) == 0) listed.push_back(line.substr(3));
      if (inList && !listed.empty() && line.rfind(".B ", 0) != 0 && line[0] != '.')
        listed.back() += " " + line;
    }
    std::vector<std::string> expected;
    for (const Format& format : formatTable)
      expected.push_back(std::string(format.name) + " " + format.description);
    EXPECT_EQ(listed, expected);
  }
}

}  // namespace
