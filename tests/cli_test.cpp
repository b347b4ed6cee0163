// Runs the built program in a fresh folder and checks everything a user sees: standard output,
// standard error, exit status and the bytes of the image.
#include <gtest/gtest.h>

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
