// Loading and splitting: joining a folder and a name up to the path buffer, the byte-order marks
// and the text-mode rules on load, names between UTF-8 and UTF-16, what is no text (missing,
// empty, a folder, too long a name, no memory), sources without a size (a pipe, a FIFO, /proc,
// devices that never end) against the same file, splitting in place under splitMaxPieces, and
// the two-level split.
#include "rasterquill/textutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#endif

#include "support/test_support.h"

namespace {

using Pieces = std::vector<std::string>;

Pieces piecesOf(const char* const* table) {
  Pieces pieces;
  for (std::size_t i = 0; i < countEntries(table); ++i)
    pieces.emplace_back(table[i]);
  return pieces;
}

class TextUtilTest : public ::testing::Test {
 protected:
  void SetUp() override { testAllocReset(); }
  void TearDown() override { splitMaxPieces = 0; }
  TempDir dir;
};

TEST_F(TextUtilTest, OpenJoinsWithoutSeparatorUpToTheBufferSize) {
  // A nested folder keeps each name within the file system's limit while the whole path reaches
  // the buffer's.
  const std::string directory = (dir / std::string(120, 'd')).string() + "/";
  std::filesystem::create_directory(directory);
  const std::size_t fits = pathBufferSize - 1 - directory.size();
  writeFileBytes(directory + std::string(fits, 'n'), "x");
  writeFileBytes(directory + std::string(fits + 1, 'n'), "x");

  std::FILE* stream = openInDirectory(directory.c_str(), std::string(fits, 'n').c_str(), "rb");
  EXPECT_NE(stream, nullptr) << "a joined path of 299 bytes opens";
  if (stream != nullptr) std::fclose(stream);
  EXPECT_EQ(openInDirectory(directory.c_str(), std::string(fits + 1, 'n').c_str(), "rb"), nullptr)
      << "300 bytes do not fit the buffer, although the file exists";

  const std::string whole = directory + std::string(fits, 'n');
  for (const auto& [directoryPart, namePart] :
       {std::pair<const char*, const char*>{nullptr, whole.c_str()},
        std::pair<const char*, const char*>{whole.c_str(), nullptr},
        std::pair<const char*, const char*>{whole.c_str(), ""}}) {
    stream = openInDirectory(directoryPart, namePart, "rb");
    EXPECT_NE(stream, nullptr) << "null counts as the empty string";
    if (stream != nullptr) std::fclose(stream);
  }
  EXPECT_EQ(openInDirectory(nullptr, nullptr, "rb"), nullptr);
  EXPECT_EQ(openInDirectory(directory.c_str(), "missing", "rb"), nullptr);
}

TEST_F(TextUtilTest, LoadAppliesTheTextModeRules) {
  struct Case {
    std::string file;
    std::string text;  // what the block holds before its terminating 0
  };
  const Case cases[] = {
      {"x\r\ny\r\n", "x\ny\n"},
      {"x\ry", "x\ry"},
      {"\r", "\r"},
      {"\r\r\n\n", "\r\n\n"},
      {"\r\n\r\n", "\n\n"},
      {"ab\x1A"
       "cd",
       "ab"},
      {"\x1A", ""},
      {"a\r\x1A\n", "a\r"},  // the end mark comes first: the CR has no LF after it
      {"a\x1A\x1A\r\n", "a"},
      {std::string("ab\0c\r\nd", 7), std::string("ab\0c\nd", 6)},  // 0 bytes are kept
      {"no line end", "no line end"},
      {"\n\n\n", "\n\n\n"},
      // A byte-order mark tells the encoding: UTF-8's is dropped and the rest stays bytes.
      {"\xEF\xBB\xBF#.#\r\n\xC3\xA9", "#.#\n\xC3\xA9"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB#", "\xEF\xBB#"},          // no whole mark: bytes as they are
      {"#\xEF\xBB\xBF", "#\xEF\xBB\xBF"},  // a mark only counts at the start
      {"#\xFF\xFE", "#\xFF\xFE"},
      // UTF-16, little- and big-endian: one byte a character, then the same rules.
      {std::string("\xFF\xFE#\0.\0 \0\r\0\n\0", 12), "#. \n"},
      {std::string("\xFE\xFF\0#\0.\0 \0\r\0\n", 12), "#. \n"},
      {std::string("\xFF\xFE"
                   "a\0\r\0b\0",
                   8),
       "a\rb"},  // a lone CR stays
      {std::string("\xFF\xFE"
                   "a\0\x1A\0b\0",
                   8),
       "a"},  // Ctrl-Z ends the text
      {std::string("\xFF\xFE"
                   "a\0\0\0b\0",
                   8),
       std::string("a\0b", 3)},
      {std::string("\xFF\xFE\xE9\0\xAC\x20", 6), "\xFF\xFF"},    // e-acute and euro: ink
      {std::string("\xFF\xFE\x1A\x01\x0D\x0A", 6), "\xFF\xFF"},  // U+011A, U+0A0D: no CR LF
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE#\0", 8), "\xFF#"},  // a surrogate pair: one
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00\0#", 8), "\xFF#"},
      {std::string("\xFF\xFE\x3D\xD8#\0\x00\xDE", 8), "\xFF#\xFF"},  // lone halves
      {std::string("\xFF\xFE#\0#", 5), "#\xFF"},  // an odd last byte is one character
      {"\xFF\xFE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    writeFileBytes(dir / "t.txt", c.file);
    testAllocReset();
    char* text = loadTextFile(testAlloc, testRelease, (dir / "t.txt").string().c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(testAllocState.lastRequest, c.file.size() + 1);
    EXPECT_EQ(std::string(text, c.text.size() + 1), c.text + std::string(1, '\0'));
    testRelease(text);
    // The same bytes in memory, with the one byte of room after them, become the same text.
    std::string bytes = c.file + '?';
    EXPECT_EQ(applyTextRules(bytes.data(), c.file.size()), c.text.size());
    EXPECT_EQ(bytes.substr(0, c.text.size() + 1), c.text + std::string(1, '\0'));
  }
}

TEST(TextUtilNames, Utf8AndUtf16GoThereAndBack) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"", L""},
      {"a/b\\c", L"a/b\\c"},
      {"\xC3\xA9t\xC3\xA9", {0xE9, L't', 0xE9}},
      {"\xE2\x80\x99\xE2\x82\xAC", {0x2019, 0x20AC}},
      {"\xD0\x9F\xE6\x97\xA5", {0x41F, 0x65E5}},
      {"\xEF\xBC\x8F\xEF\xBC\xBC", {0xFF0F, 0xFF3C}},  // full-width solidus and reverse solidus
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"\xF4\x8F\xBF\xBF\xEF\xBF\xBF", {0xDBFF, 0xDFFF, 0xFFFF}},
      // Halves of a pair on their own, as a Windows name may hold them.
      {"\xED\xA0\xBDx\xED\xB8\x80", {0xD83D, L'x', 0xDE00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    std::wstring units(c.utf8.size(), L'?');
    const std::size_t count = utf8ToUtf16(c.utf8.data(), c.utf8.size(), units.data(), units.size());
    ASSERT_EQ(count, c.utf16.size());
    EXPECT_EQ(units.substr(0, count), c.utf16);
    std::string bytes(3 * c.utf16.size(), '?');
    const std::size_t size =
        utf16ToUtf8(c.utf16.data(), c.utf16.size(), bytes.data(), bytes.size());
    ASSERT_EQ(size, c.utf8.size());
    EXPECT_EQ(bytes.substr(0, size), c.utf8);
    // Without room, only the count, and nothing written.
    EXPECT_EQ(utf8ToUtf16(c.utf8.data(), c.utf8.size(), nullptr, 0), c.utf16.size());
    EXPECT_EQ(utf16ToUtf8(c.utf16.data(), c.utf16.size(), nullptr, 0), c.utf8.size());
  }
  // A buffer too short gets what fits and the whole count.
  wchar_t two[2] = {L'?', L'?'};
  EXPECT_EQ(utf8ToUtf16("\xC3\xA9tz", 4, two, 2), 3u);
  EXPECT_EQ(two[0], wchar_t{0xE9});
  EXPECT_EQ(two[1], L't');
}

TEST(TextUtilNames, WhatIsNoUtf8IsRefused) {
  for (const std::string bytes :
       {"\x80", "a\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xF0\x80\x80\x80", "\xC3",
        "\xE2\x82", "\xF0\x9F\x98", "\xC3(", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF"}) {
    EXPECT_EQ(utf8ToUtf16(bytes.data(), bytes.size(), nullptr, 0), textNotConvertible)
        << testing::PrintToString(bytes);
  }
  if constexpr (sizeof(wchar_t) > 2) {
    const wchar_t beyond[] = {L'a', static_cast<wchar_t>(0x10000)};
    EXPECT_EQ(utf16ToUtf8(beyond, 2, nullptr, 0), textNotConvertible);
  }
}

TEST_F(TextUtilTest, LoadFailsForWhatIsNoTextAndLeavesNothingAllocated) {
  writeFileBytes(dir / "empty.txt", "");
  writeFileBytes(dir / "full.txt", "abc\n");
  struct Case {
    std::string name;
    std::size_t failAt;
    std::size_t allocations;  // what was not a readable file asks for no memory at all
  };
  const Case cases[] = {
      {(dir / "missing.txt").string(), 0, 0},
      {(dir / "empty.txt").string(), 0, 0},
      // A folder opens on this platform; on ext4 its end lies at LONG_MAX, a block no
      // allocator can give, and elsewhere its first byte cannot be read.
      {dir.path().string(), 0, 0},
      {(dir / "full.txt").string(), 1, 1},
      {"/dev/null", 0, 0},
      {std::string(pathBufferSize, 'x'), 0, 0},
  };
  for (const Case& c : cases) {
    testAllocReset(c.failAt);
    EXPECT_EQ(loadTextFile(testAlloc, testRelease, c.name.c_str()), nullptr) << c.name;
    EXPECT_EQ(testAllocState.calls, c.allocations) << c.name;
    EXPECT_EQ(testAllocState.live, 0u) << c.name;
  }
}

TEST_F(TextUtilTest, LoadInJoinsTheFolderAndTheName) {
  writeFileBytes(dir / "in.txt", "ok\r\n");
  const std::string folder = dir.path().string() + "/";
  char* text = loadTextFileIn(testAlloc, testRelease, folder.c_str(), "in.txt");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "ok\n");
  testRelease(text);
}

#ifdef __linux__
// Sources without a size, fed from a thread of their own as another program would feed them.

// Writes all of bytes to fd, then closes it; gives up when the reader has gone.
void feed(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  close(fd);
}

// What the loader makes of bytes fed to a pipe by a thread of its own. The loader opens the
// pipe anew by its name; once it is done, the test's own reading end is closed, so that a writer
// the loader stopped reading early sees no reader left and ends.
char* loadThroughPipe(const std::string& bytes) {
  std::signal(SIGPIPE, SIG_IGN);  // a write with no reader left fails instead
  int ends[2];
  if (pipe(ends) != 0) return nullptr;
  std::thread writer([&] { feed(ends[1], bytes); });
  char* text = loadTextFile(testAlloc, testRelease, ("/dev/fd/" + std::to_string(ends[0])).c_str());
  close(ends[0]);
  writer.join();
  return text;
}

// The same through a FIFO made at fifoPath, which the writer opens as the loader does.
char* loadThroughFifo(const std::string& fifoPath, const std::string& bytes) {
  std::signal(SIGPIPE, SIG_IGN);
  std::filesystem::remove(fifoPath);
  if (mkfifo(fifoPath.c_str(), 0600) != 0) return nullptr;
  std::thread writer([&] { feed(open(fifoPath.c_str(), O_WRONLY), bytes); });
  char* text = loadTextFile(testAlloc, testRelease, fifoPath.c_str());
  writer.join();
  return text;
}

// A drawing of several growing blocks: CR LF pairs astride the places where a block fills
// (65535 and 131071 bytes: one byte of each block is kept for the 0), lone CRs, then marks.
std::string largeDrawing(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i)
    text += i % 7 == 0 ? "#. #\r.#\r\n" : std::string(70, i % 2 == 0 ? '#' : '.') + "\r\n";
  text.resize(size);
  for (const std::size_t end : {std::size_t{65535}, std::size_t{131071}}) {
    if (end < size) {
      text[end - 1] = '\r';
      text[end] = '\n';
    }
  }
  return text;
}

// text as UTF-16 with its mark, each byte one character, in either byte order.
std::string utf16(const std::string& text, bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : text) {
    bytes += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return bytes;
}

TEST_F(TextUtilTest, PipesAndFifosLoadAsTheSameFileDoes) {
  const std::string big = largeDrawing(300000);
  std::string withEndMark = big;
  withEndMark[200000] = textEndMark;
  std::string withZero = big;
  withZero[140000] = '\0';
  // In UTF-16 only a whole 0 or Ctrl-Z character ends the text, not such a byte of another
  // character (U+1A41 is 41 1A little-endian, U+001A is 1A 00); the blocks fill at odd offsets,
  // so characters are cut where they do.
  const std::string wide = utf16(big.substr(0, 100000), true);
  std::string wideWithEndMark = wide;
  wideWithEndMark.replace(150000, 2, "\x1A\0", 2);
  std::string wideWithZero = utf16(big.substr(0, 100000), false);
  wideWithZero.replace(140000, 2, "\0\0", 2);
  const std::string cases[] = {"#.#\r\n#\r\n",
                               "\x1A",
                               std::string(1, '\0'),
                               "a\r",
                               big,
                               withEndMark,
                               withZero,
                               big.substr(0, 65535),
                               big.substr(0, 65536),
                               utf16("#.#\r\n#\r\n", true),
                               utf16("#.#\r\n#\r\n", false),
                               "\xFF\xFE\x41\x1A\x1A\x41#\0",
                               "\xFF\xFE#\0\x1A",
                               wide,
                               wideWithEndMark,
                               wideWithZero};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE("a source of " + std::to_string(bytes.size()) + " bytes");
    writeFileBytes(dir / "file.txt", bytes);
    char* fromFile = loadTextFile(testAlloc, testRelease, (dir / "file.txt").string().c_str());
    ASSERT_NE(fromFile, nullptr);
    const std::string expected = fromFile;  // up to the 0 that ends the text
    testRelease(fromFile);
    for (const bool fifo : {false, true}) {
      testAllocReset();
      char* text = fifo ? loadThroughFifo((dir / "fifo").string(), bytes) : loadThroughPipe(bytes);
      ASSERT_NE(text, nullptr) << (fifo ? "FIFO" : "pipe");
      EXPECT_TRUE(sameBytes(bytesOf(text), bytesOf(expected))) << (fifo ? "FIFO" : "pipe");
      testRelease(text);
      EXPECT_EQ(testAllocState.live, 0u);
    }
  }
}

TEST_F(TextUtilTest, ProcFilesAndDevicesLoadUpToTheirEnd) {
  // /proc files tell a size of 0, yet hold text.
  std::ifstream version("/proc/version", std::ios::binary);
  const std::string expected{std::istreambuf_iterator<char>(version), {}};
  ASSERT_FALSE(expected.empty());
  char* text = loadTextFile(testAlloc, testRelease, "/proc/version");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), expected);
  testRelease(text);

  // Devices that never end stop at their first 0 byte, or Ctrl-Z: the end of the text anyway.
  testAllocReset();
  text = loadTextFile(testAlloc, testRelease, "/dev/zero");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "") << "a first 0 byte is an empty text, as in a file";
  EXPECT_EQ(testAllocState.calls, 1u);
  testRelease(text);
  text = loadTextFile(testAlloc, testRelease, "/dev/urandom");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strchr(text, textEndMark), nullptr);
  testRelease(text);
  EXPECT_EQ(testAllocState.live, 0u);

  // Nothing at all is no text, and asks for no memory.
  testAllocReset();
  EXPECT_EQ(loadThroughPipe(""), nullptr);
  EXPECT_EQ(testAllocState.calls, 0u);
}

// Loads a pipe fed start, then chunk again and again until the reader has gone, with the fifth
// block (1 MB) refused.
char* loadNeverEnding(const std::string& start, const std::string& chunk) {
  std::signal(SIGPIPE, SIG_IGN);  // a write with no reader left fails instead
  int ends[2];
  if (pipe(ends) != 0) return nullptr;
  std::thread writer([&] {
    bool open = true;
    for (std::size_t done = 0; open && done < start.size();) {
      const ssize_t written = write(ends[1], start.data() + done, start.size() - done);
      open = written > 0;
      done += open ? static_cast<std::size_t>(written) : 0;
    }
    while (open)
      open = write(ends[1], chunk.data(), chunk.size()) > 0;
    close(ends[1]);
  });
  testAllocReset(5);
  char* text = loadTextFile(testAlloc, testRelease, ("/dev/fd/" + std::to_string(ends[0])).c_str());
  close(ends[0]);  // the writer's next write fails: it has no reader left
  writer.join();
  return text;
}

TEST_F(TextUtilTest, AStreamThatNeverEndsFailsWhenMemoryRunsOut) {
  EXPECT_EQ(loadNeverEnding("", std::string(4096, '#')), nullptr);
  EXPECT_EQ(testAllocState.calls, 5u);
  EXPECT_EQ(testAllocState.live, 0u);

  // In UTF-16, a 0 character ends it in time; 0 bytes of other characters do not.
  char* text = loadNeverEnding(utf16(std::string(100000, '#'), true) + std::string(2, '\0'),
                               utf16(std::string(4096, '#'), true).substr(2));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), std::string(100000, '#'));
  testRelease(text);
  EXPECT_EQ(testAllocState.live, 0u);
}

TEST_F(TextUtilTest, EachFailedGrowthOfAPipeFailsCleanly) {
  // Three blocks (64 KB, 128 KB, 256 KB): a failure at each, then none.
  const std::string bytes = largeDrawing(200000);
  for (std::size_t k = 1; k <= 4; ++k) {
    testAllocReset(k);
    char* text = loadThroughPipe(bytes);
    EXPECT_EQ(text != nullptr, k == 4) << "allocation " << k << " failed";
    testRelease(text);
    EXPECT_EQ(testAllocState.live, 0u) << "allocation " << k << " failed";
    EXPECT_EQ(testAllocState.calls, std::min<std::size_t>(k, 3)) << "allocation " << k;
  }
}
#elif defined(__EMSCRIPTEN__)
TEST_F(TextUtilTest, SourcesWithoutASizeLoadAsTheSameFileDoes) {
  GTEST_SKIP() << "WebAssembly under Node has no pipes, FIFOs, /proc files or endless devices: "
                  "sources without a size are tested on Linux";
}
#endif

#ifdef _WIN32
TEST_F(TextUtilTest, OpenTurnsEachSlashIntoABackslash) {
  // Windows reads "/" as "\" in most names, but not after the \\?\ prefix, which hands the name
  // to the file system as it is: there only the turned name opens.
  std::filesystem::create_directory(dir / "sub");
  writeFileBytes(dir / "sub" / "in.txt", "ok\n");
  const std::string folder = "\\\\?\\" + dir.path().string() + "\\";
  for (const char* name : {"sub/in.txt", "sub\\in.txt"}) {
    std::FILE* stream = openInDirectory(folder.c_str(), name, "rb");
    EXPECT_NE(stream, nullptr) << folder << name;
    if (stream != nullptr) std::fclose(stream);
  }
  char* text = loadTextFileIn(testAlloc, testRelease, folder.c_str(), "sub/in.txt");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "ok\n");
  testRelease(text);
}
#endif

TEST_F(TextUtilTest, SplitCutsInPlaceAndObeysTheCap) {
  struct Case {
    std::string text;
    char delimiter;
    std::int32_t maxPieces;
    Pieces pieces;
  };
  const Case cases[] = {
      {"a\n\nb\n", '\n', 0, {"a", "", "b", ""}},
      {"", '\n', 0, {""}},
      {",", ',', 0, {"", ""}},
      {"abc", ',', 0, {"abc"}},
      {"a,b,c", ',', 0, {"a", "b", "c"}},
      {"a,b,c", ',', 2, {"a", "b,c"}},
      {"a,b,c", ',', 1, {"a,b,c"}},
      {"a,b,c", ',', -1, {"a,b,c"}},
      {"a,b,c", ',', INT32_MIN, {"a,b,c"}},
      {"a,b,c", ',', 3, {"a", "b", "c"}},
      {"a,b,c", ',', INT32_MAX, {"a", "b", "c"}},
      {"\xFF\xFFx\xFF", '\xFF', 0, {"", "", "x", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " cap " + std::to_string(c.maxPieces));
    std::string text = c.text;
    splitMaxPieces = c.maxPieces;
    testAllocReset();
    StringTable table = splitText(testAlloc, text.data(), c.delimiter);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(piecesOf(table), c.pieces);
    EXPECT_EQ(countEntries(table), c.pieces.size());
    EXPECT_EQ(testAllocState.lastRequest, (c.pieces.size() + 1) * sizeof(char*));
    if (c.pieces.size() == 1) {
      EXPECT_EQ(text, c.text) << "one piece leaves the text unchanged";
    }
    EXPECT_GE(table[0], text.data());  // the pieces point into the text, not into copies
    EXPECT_LE(table[0], text.data() + text.size());
    testRelease(table);
  }
}

TEST_F(TextUtilTest, SplitFindsTheEndOfLongTextsWhereverItFalls) {
  // Texts around and across the lengths at which the split looks for the end in pieces (64 KB),
  // with a delimiter just before, at and just after each of those places; each text in a block
  // of exactly its size, so that a read past its end shows in the sanitizer build.
  constexpr std::size_t piece = std::size_t{1} << 16;
  for (const std::size_t length : {piece - 1, piece, piece + 1, 2 * piece, 2 * piece + 3}) {
    std::string text(length, 'x');
    Pieces expected;
    std::size_t start = 0;
    for (const std::size_t place : {piece - 2, piece - 1, piece, piece + 1, 2 * piece - 1}) {
      if (place >= length) continue;
      text[place] = '\n';
      expected.push_back(text.substr(start, place - start));
      start = place + 1;
    }
    expected.push_back(text.substr(start));
    auto block = std::make_unique<char[]>(length + 1);
    std::memcpy(block.get(), text.c_str(), length + 1);
    StringTable table = splitText(testAlloc, block.get(), '\n');
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(piecesOf(table), expected) << "length " << length;
    testRelease(table);
  }
}

TEST_F(TextUtilTest, SplitFailsWithoutTextOrMemoryAndLeavesTheTextAlone) {
  EXPECT_EQ(splitText(testAlloc, nullptr, '\n'), nullptr);
  EXPECT_EQ(testAllocState.calls, 0u);
  std::string text = "a\nb";
  testAllocReset(1);
  EXPECT_EQ(splitText(testAlloc, text.data(), '\n'), nullptr);
  EXPECT_EQ(text, "a\nb");
  EXPECT_EQ(testAllocState.live, 0u);
  EXPECT_EQ(countEntries(static_cast<const char* const*>(nullptr)), 0u);
  EXPECT_EQ(countEntries(static_cast<const StringTable*>(nullptr)), 0u);
}

std::vector<Pieces> rowsOf(const StringTable* tables) {
  std::vector<Pieces> rows;
  for (std::size_t i = 0; i < countEntries(tables); ++i)
    rows.push_back(piecesOf(tables[i]));
  return rows;
}

void releaseTwoLevel(StringTable* tables, std::size_t rows) {
  for (std::size_t i = 0; i < rows; ++i)
    testRelease(tables[i]);
  testRelease(tables);
}

TEST_F(TextUtilTest, TwoLevelSplitNeverCapsRowsButCapsFields) {
  struct Case {
    std::int32_t maxPieces;
    std::vector<Pieces> rows;
  };
  const Case cases[] = {
      {0, {{"1", "2"}, {"3"}}},
      {1, {{"1,2"}, {"3"}}},
      {-1, {{"1,2"}, {"3"}}},
      {2, {{"1", "2"}, {"3"}}},
  };
  for (const Case& c : cases) {
    std::string text = "1,2;3";
    splitMaxPieces = c.maxPieces;
    StringTable* tables = splitTextTwoLevel(testAlloc, text.data(), ';', ',');
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(rowsOf(tables), c.rows) << "cap " << c.maxPieces;
    EXPECT_EQ(splitMaxPieces, c.maxPieces) << "the cap is put back";
    releaseTwoLevel(tables, c.rows.size());
  }
  EXPECT_EQ(testAllocState.live, 0u);
}

TEST_F(TextUtilTest, TwoLevelSplitFailuresLeaveTheCapAndTheOtherRows) {
  splitMaxPieces = 7;
  EXPECT_EQ(splitTextTwoLevel(testAlloc, nullptr, ';', ','), nullptr);
  EXPECT_EQ(splitMaxPieces, 7);

  std::string text = "1,2;3";
  testAllocReset(1);  // the row split fails
  EXPECT_EQ(splitTextTwoLevel(testAlloc, text.data(), ';', ','), nullptr);
  EXPECT_EQ(splitMaxPieces, 7);
  EXPECT_EQ(testAllocState.live, 0u);

  splitMaxPieces = 0;
  testAllocReset(2);  // the first row's field split fails
  StringTable* tables = splitTextTwoLevel(testAlloc, text.data(), ';', ',');
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(countEntries(tables), 0u) << "a failed row ends the table for readers";
  ASSERT_NE(tables[1], nullptr) << "the rows after it are still split";
  EXPECT_EQ(piecesOf(tables[1]), Pieces{"3"});
  EXPECT_EQ(tables[2], nullptr);
  releaseTwoLevel(tables, 2);
  EXPECT_EQ(testAllocState.live, 0u);
}

}  // namespace
