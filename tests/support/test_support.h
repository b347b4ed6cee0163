// Helpers shared by the tests: a counting allocator that can be told to fail, byte files and
// streams, memory that ends at an unreadable page, temporary folders and running a program with
// its output captured.
#ifndef RASTERQUILL_TEST_SUPPORT_H
#define RASTERQUILL_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// An AllocFn/ReleaseFn pair over malloc/free that counts calls and live blocks, and answers null
// at call number failAt (1-based; 0 never fails). Reset with testAllocReset().
struct TestAllocState {
  std::size_t calls = 0;
  std::size_t live = 0;
  std::size_t failAt = 0;
  std::size_t lastRequest = 0;
};
extern TestAllocState testAllocState;
void testAllocReset(std::size_t failAt = 0);
void* testAlloc(std::size_t byteCount);
void testRelease(void* block);

Bytes bytesOf(const std::string& text);

// Byte-for-byte comparison for EXPECT_TRUE / ASSERT_TRUE. On a difference it reports both sizes,
// the first offset where they differ and the bytes around it on both sides, in hex, so that a
// difference deep inside an image or a page shows.
::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected);
Bytes readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const Bytes& bytes);
void writeFileBytes(const std::filesystem::path& path, const std::string& text);

// A binary stream holding bytes, positioned at the start; the caller closes it.
std::FILE* streamOf(const Bytes& bytes);
// Everything written to a stream so far (the stream is left at its end).
Bytes streamBytes(std::FILE* stream);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Memory whose usable bytes end right before a page that may be neither read nor written (an
// anonymous mapping with its last page protected; on Windows VirtualAlloc and VirtualProtect),
// so that a read one byte past what it holds faults in every build, not only under the
// sanitizer. It grows as larger placements ask for it.
class GuardedBlock {
 public:
  GuardedBlock() = default;
  ~GuardedBlock();
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;
  // Copies size bytes from bytes so that the last of them is the last byte before the
  // unreadable page, and answers where the first one now is (the unreadable page itself when
  // size is 0). The place stays valid until the next placement or the block's end.
  char* place(const void* bytes, std::size_t size);

 private:
  char* base_ = nullptr;
  std::size_t usable_ = 0;  // bytes before the unreadable page, a whole number of pages
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

#ifndef _WIN32
// How runProgram sets up the program's process (POSIX: the child between fork and exec).
struct RunOptions {
  // The file-size limit of the process (RLIMIT_FSIZE) in bytes; 0 leaves the limit as it is.
  std::uintmax_t fileSizeLimit = 0;
  // Standard output and standard error on one pipe: RunResult::out gets both, in the order they
  // reached it, and RunResult::err stays empty.
  bool oneStream = false;
  // When set (and oneStream is not), standard output goes to this file, created or emptied, and
  // RunResult::out is what the file holds once the program has ended.
  std::filesystem::path outputFile;
  // The same for standard error and RunResult::err.
  std::filesystem::path errorFile{};
};

// Runs argv[0] (a path) with its arguments in folder cwd, standard input empty, and captures
// its exit status, standard output and standard error byte for byte. POSIX only (fork and
// exec): Windows runs its programs from a script.
RunResult runProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                     const RunOptions& options = {});

// A command that runs a program of the build, such as {RASTERQUILL_RUN} (the emulator's words in
// a cross build, then the program's path; see tests/CMakeLists.txt), with args after it.
std::vector<std::string> withArguments(std::vector<std::string> command,
                                       const std::vector<std::string>& args);

// The command line that runs command (a program's path last, after the emulator's words in a
// cross build) as an unprivileged user, to which folder modes apply: command itself when the
// tests do not run as root; as root, setpriv running nobody (uid and gid 65534, no groups) on a
// copy of the program in folder, which is opened to others (nobody may not be able to reach the
// build tree). POSIX only.
std::vector<std::string> unprivilegedCommand(const std::vector<std::string>& command,
                                             const std::filesystem::path& folder);
// The user unprivilegedCommand runs as.
unsigned unprivilegedUser();
#endif

#endif  // RASTERQUILL_TEST_SUPPORT_H
