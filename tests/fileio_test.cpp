// The replacement of a file whole: commit, abandon and a failed write, and the names that are
// written in place (a device, a file of two names). The program's own runs against real files
// and folders are in replace_test.cpp.
#include "rasterquill/fileio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "support/test_support.h"

#ifdef _WIN32
#include "pending_files.h"
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

class FileReplacementTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir / name).string(); }
  TempDir dir;
};

TEST_F(FileReplacementTest, AReplacementEndsWholeOrLeavesTheOldFile) {
  const std::filesystem::path file = dir / "file";
  enum class Fault {
    none,
    // The stream's error state is set, as a failed write leaves it.
    writeFails,
    // Every byte is flushed, then the close fails, as a network file system or a full quota
    // reports an error only there.
    closeFails,
  };
  struct Case {
    const char* what;
    bool commit;  // commit, or abandon
    Fault fault;
    bool done;          // what the commit answers
    std::string after;  // the file afterwards
  };
  const Case cases[] = {
      {"committed", true, Fault::none, true, "new"},
      {"abandoned", false, Fault::none, false, "old"},
      {"a write failed", true, Fault::writeFails, false, "old"},
#ifndef _WIN32  // Windows' C library takes a closed descriptor for a fault of the program
      {"the close failed after a good flush", true, Fault::closeFails, false, "old"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFileBytes(file, "old");
    writeFileBytes(dir / "read-only", "");
    FileReplacement replacement;
    ASSERT_TRUE(replacementOpen(&replacement, file.string().c_str(), 3));
    EXPECT_FALSE(replacement.inPlace);
    std::fputs("new", replacement.stream);
    if (c.fault == Fault::writeFails) {
      // A stream open for reading only refuses the next write and keeps its error state, as a
      // write to a full disk leaves it. (Reading from the write-only stream instead sets no
      // error in every C library.)
      std::fclose(replacement.stream);
      replacement.stream = std::fopen(path("read-only").c_str(), "rb");
      ASSERT_NE(replacement.stream, nullptr);
      EXPECT_EQ(std::fputs("more", replacement.stream), EOF);
    }
#ifndef _WIN32
    if (c.fault == Fault::closeFails) {
      ASSERT_EQ(std::fflush(replacement.stream), 0);
      ASSERT_EQ(close(fileno(replacement.stream)), 0);  // behind the stream's back
    }
#endif
    if (c.commit) {
      EXPECT_EQ(replacementCommit(&replacement), c.done);
    } else {
      replacementAbandon(&replacement);
    }
    EXPECT_EQ(replacement.stream, nullptr);
    EXPECT_TRUE(sameBytes(readFileBytes(file), bytesOf(c.after)));
    std::filesystem::remove(dir / "read-only");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no new file left beside it";
  }
  // Written in place, a full device fails at the commit.
  if (std::filesystem::exists("/dev/full")) {
    FileReplacement full;
    ASSERT_TRUE(replacementOpen(&full, "/dev/full", 3));
    std::fputs("new", full.stream);
    EXPECT_FALSE(replacementCommit(&full));
  }
}

TEST_F(FileReplacementTest, ADeviceAndAFileOfTwoNamesAreWrittenInPlace) {
  // The null device by the name each platform gives it (Windows' reserved names name devices in
  // any folder): a renamed new file could not take its place.
#ifdef _WIN32
  const char* const device = "NUL";
#else
  const char* const device = "/dev/null";
#endif
  FileReplacement replacement;
  ASSERT_TRUE(replacementOpen(&replacement, device, 3));
  EXPECT_TRUE(replacement.inPlace) << "no new file for a device";
  std::fputs("new", replacement.stream);
  EXPECT_TRUE(replacementCommit(&replacement));

  // Both names must show the new content, so the file is written where it is: every byte as
  // it was written, line ends, an end-of-file mark and a 0 included.
  const std::string content("new\r\n\x1A\0\n\r", 8);
  writeFileBytes(dir / "first", "old");
  std::filesystem::create_hard_link(dir / "first", dir / "second");
  ASSERT_TRUE(replacementOpen(&replacement, path("first").c_str(), content.size()));
  EXPECT_TRUE(replacement.inPlace) << "no new file for a file of two names";
  std::fwrite(content.data(), 1, content.size(), replacement.stream);
  EXPECT_TRUE(replacementCommit(&replacement));
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "first"), bytesOf(content)));
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "second"), bytesOf(content)));
}

#ifdef _WIN32
TEST_F(FileReplacementTest, TheConsoleHandlerRemovesTheNewFilesWhileTheyAreOpen) {
  // What Ctrl-Break or a closed console window has done before the process ends, one new file
  // for an old one and one for a new name, both open and half written.
  writeFileBytes(dir / "old", "old");
  FileReplacement replacing;
  FileReplacement making;
  ASSERT_TRUE(replacementOpen(&replacing, path("old").c_str(), 3));
  ASSERT_TRUE(replacementOpen(&making, path("new").c_str(), 3));
  for (std::FILE* stream : {replacing.stream, making.stream}) {
    std::fputs("new", stream);
    ASSERT_EQ(std::fflush(stream), 0);
  }
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
  removePendingFiles();
  // Removed, or to go with their last handle (wine still lists them till then): neither can
  // take its name.
  EXPECT_FALSE(replacementCommit(&replacing)) << "a removed file took the old one's place";
  EXPECT_FALSE(replacementCommit(&making)) << "a removed file took the new name";
  EXPECT_TRUE(sameBytes(readFileBytes(dir / "old"), bytesOf("old")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "the old file alone";
}
#endif

TEST(MemoryBlocks, EachSizeIsAlignedAndWritableOrRefused) {
  struct Case {
    std::size_t size;
    bool given;  // false: no block can be that large, or its rounded size overflows
  };
  const Case cases[] = {
      {0, true},
      {1, true},
      {blockAlignment - 1, true},
      {blockAlignment, true},
      {blockAlignment + 1, true},
      {prefaultMinBytes - 1, true},
      {prefaultMinBytes, true},
      {prefaultMinBytes + 1, true},
      {SIZE_MAX / 2 + 1, false},
      {SIZE_MAX - 2 * blockAlignment, false},
      {SIZE_MAX - blockAlignment + 1, false},  // the largest multiple of the alignment
      {SIZE_MAX - blockAlignment + 2, false},  // rounded up, past SIZE_MAX
      {SIZE_MAX - 1, false},
      {SIZE_MAX, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    void* block = blockAlloc(c.size);
    EXPECT_EQ(block != nullptr, c.given);
    if (block != nullptr) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % blockAlignment, 0u);
      // Every byte asked for, and the rounding after them, may be written (the sanitizer and the
      // allocator's own checks see an overrun).
      const std::size_t rounded =
          c.size == 0 ? blockAlignment
                      : (c.size + blockAlignment - 1) / blockAlignment * blockAlignment;
      std::memset(block, 0xA5, rounded);
    }
    blockRelease(block);
  }
  blockRelease(nullptr);
}

#ifndef _WIN32
TEST(Terminal, ColumnsAreTheTerminalsWidthAndNoneElsewhere) {
  // A pseudo-terminal of 20 columns and 50 rows, so that rows for columns shows.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  winsize size{};
  size.ws_col = 20;
  size.ws_row = 50;
  ASSERT_EQ(ioctl(terminal, TIOCSWINSZ, &size), 0);
  std::FILE* onTerminal = fdopen(terminal, "w");
  ASSERT_NE(onTerminal, nullptr);
  std::FILE* onFile = streamOf({});
  struct Case {
    const char* what;
    std::FILE* stream;
    int columns;
  };
  const Case cases[] = {{"a terminal of 20 x 50", onTerminal, 20}, {"a file", onFile, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(terminalColumns(c.stream), c.columns);
  }
  std::fclose(onFile);
  std::fclose(onTerminal);
  close(master);
}
#endif

TEST(CommandLine, ArgumentsFromUtf16AreUtf8InOneBlock) {
  // UTF-16 units as Windows gives them: a pair, a lone half, a name in no ANSI code page.
  const std::wstring units[] = {
      L"rasterQuill", {0x6C, 0x2019, 0xE9, 0x74, 0xE9}, L"", {0xD83D, 0xDE00, 0xFF0F, 0xD800}};
  const wchar_t* const argv[] = {units[0].c_str(), units[1].c_str(), units[2].c_str(),
                                 units[3].c_str()};
  char** arguments = argumentsToUtf8(4, argv);
  ASSERT_NE(arguments, nullptr);
  EXPECT_STREQ(arguments[0], "rasterQuill");
  EXPECT_STREQ(arguments[1], "l\xE2\x80\x99\xC3\xA9t\xC3\xA9");
  EXPECT_STREQ(arguments[2], "");
  EXPECT_STREQ(arguments[3], "\xF0\x9F\x98\x80\xEF\xBC\x8F\xED\xA0\x80");
  EXPECT_EQ(arguments[4], nullptr);
  std::free(arguments);

  char** none = argumentsToUtf8(0, argv);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], nullptr);
  std::free(none);
  EXPECT_EQ(argumentsToUtf8(-1, argv), nullptr);
}

}  // namespace
