// Runs the built program in a fresh folder and checks everything a user sees: standard output,
// standard error, exit status and the bytes of the image.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    "\n";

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
  const std::vector<std::vector<std::string>> cases = {{}, {"a"}, {"a", "b", "c"}};
  for (const auto& args : cases) {
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, banner + usageText);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(sameBytes(readFileBytes(dir / "cv.html"), expectedDocument()));
  }
  std::filesystem::remove(dir / "cv.html");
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

}  // namespace
