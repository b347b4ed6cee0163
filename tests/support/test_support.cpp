#include "test_support.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // std::max, not the macro; the C++ runtime may have asked already
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

TestAllocState testAllocState;

void testAllocReset(std::size_t failAt) {
  testAllocState = TestAllocState{0, 0, failAt, 0};
}

void* testAlloc(std::size_t byteCount) {
  ++testAllocState.calls;
  testAllocState.lastRequest = byteCount;
  if (testAllocState.calls == testAllocState.failAt) return nullptr;
  void* block = std::malloc(byteCount == 0 ? 1 : byteCount);
  if (block != nullptr) ++testAllocState.live;
  return block;
}

void testRelease(void* block) {
  if (block == nullptr) return;
  --testAllocState.live;
  std::free(block);
}

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

namespace {

// The bytes of [from, to) in hex, the byte at mark in brackets; "(end)" where the bytes run out.
std::string hexAround(const Bytes& bytes, std::size_t from, std::size_t to, std::size_t mark) {
  std::ostringstream out;
  out << std::hex;
  for (std::size_t i = from; i < to; ++i) {
    const bool marked = i == mark;
    out << (marked ? "[" : " ");
    if (i < bytes.size()) {
      out << (bytes[i] < 0x10 ? "0" : "") << static_cast<unsigned>(bytes[i]);
    } else {
      out << "(end)";
    }
    if (marked) out << "]";
    if (i >= bytes.size()) break;
  }
  return out.str();
}

}  // namespace

::testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected) {
  const auto mismatch =
      std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (mismatch.first == actual.end() && mismatch.second == expected.end()) {
    return ::testing::AssertionSuccess();
  }
  constexpr std::size_t context = 8;  // bytes shown on each side of the first difference
  const auto offset = static_cast<std::size_t>(mismatch.first - actual.begin());
  const std::size_t from = offset > context ? offset - context : 0;
  const std::size_t to = offset + context + 1;
  std::ostringstream report;
  report << "actual " << actual.size() << " bytes, expected " << expected.size()
         << " bytes; first difference at offset " << offset << " (0x" << std::hex << offset
         << std::dec << ")\n  actual   @" << from << ":" << hexAround(actual, from, to, offset)
         << "\n  expected @" << from << ":" << hexAround(expected, from, to, offset);
  return ::testing::AssertionFailure() << report.str();
}

Bytes readFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeFileBytes(const std::filesystem::path& path, const std::string& text) {
  writeFileBytes(path, bytesOf(text));
}

namespace {

#ifdef _WIN32
// A name under the system's temporary folder that no other run picks, but for chance.
std::filesystem::path randomTemporaryPath(const char* suffix) {
  static std::mt19937_64 random{std::random_device{}()};
  std::ostringstream name;
  name << "rasterquill-" << std::hex << random() << suffix;
  return std::filesystem::temp_directory_path() / name.str();
}
#endif

// Like tmpfile: a new binary file open for update, gone once closed; null when none can be
// made. Windows' tmpfile makes its file in the root of the current drive, which a user may not
// write to, and under names that processes running at once share.
std::FILE* temporaryStream() {
#ifdef _WIN32
  constexpr int attempts = 100;
  for (int i = 0; i < attempts; ++i) {
    const int descriptor =
        _wopen(randomTemporaryPath(".tmp").c_str(),
               _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (descriptor >= 0) {
      std::FILE* stream = _fdopen(descriptor, "w+b");
      if (stream == nullptr) _close(descriptor);
      return stream;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
#else
  return std::tmpfile();
#endif
}

}  // namespace

std::FILE* streamOf(const Bytes& bytes) {
  std::FILE* stream = temporaryStream();
  if (stream == nullptr) throw std::runtime_error("no temporary stream");
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    throw std::runtime_error("cannot fill temporary stream");
  }
  std::rewind(stream);
  return stream;
}

Bytes streamBytes(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  Bytes bytes;
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
    bytes.push_back(static_cast<unsigned char>(c));
  }
  return bytes;
}

namespace {

// A new folder under the system's temporary folder, made by this call and no other.
std::filesystem::path makeFreshFolder() {
#ifdef _WIN32
  // No mkdtemp: random names until create_directory makes one that was not there.
  constexpr int attempts = 100;
  for (int i = 0; i < attempts; ++i) {
    const std::filesystem::path path = randomTemporaryPath("");
    if (std::filesystem::create_directory(path)) return path;
  }
  throw std::runtime_error("no fresh temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "rasterquill-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
#endif
}

}  // namespace

TempDir::TempDir() : path_(makeFreshFolder()) {}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {

std::size_t pageBytes() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// A fresh mapping of usable read-write bytes and, right after them, one page without access.
char* mapGuarded(std::size_t usable, std::size_t page) {
#ifdef _WIN32
  auto* base = static_cast<char*>(
      VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (base == nullptr) throw std::runtime_error("VirtualAlloc failed");
  DWORD previous = 0;
  if (VirtualProtect(base + usable, page, PAGE_NOACCESS, &previous) == 0) {
    VirtualFree(base, 0, MEM_RELEASE);
    throw std::runtime_error("VirtualProtect failed");
  }
#else
  void* mapped =
      mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::runtime_error("mmap failed");
  auto* base = static_cast<char*>(mapped);
  if (mprotect(base + usable, page, PROT_NONE) != 0) {
    munmap(base, usable + page);
    throw std::runtime_error("mprotect failed");
  }
#endif
  return base;
}

void unmapGuarded(char* base, std::size_t usable, std::size_t page) {
#ifdef _WIN32
  (void)usable;
  (void)page;
  VirtualFree(base, 0, MEM_RELEASE);
#else
  munmap(base, usable + page);
#endif
}

}  // namespace

GuardedBlock::~GuardedBlock() {
  if (base_ != nullptr) unmapGuarded(base_, usable_, pageBytes());
}

char* GuardedBlock::place(const void* bytes, std::size_t size) {
  const std::size_t page = pageBytes();
  if (base_ == nullptr || size > usable_) {
    if (size > SIZE_MAX - 2 * page) throw std::length_error("placement too large");
    const std::size_t usable = std::max((size + page - 1) / page, std::size_t{1}) * page;
    char* base = mapGuarded(usable, page);
    if (base_ != nullptr) unmapGuarded(base_, usable_, page);
    base_ = base;
    usable_ = usable;
  }
  char* start = base_ + (usable_ - size);
  if (size != 0) std::memcpy(start, bytes, size);
  return start;
}

#ifndef _WIN32
namespace {
std::string slurp(const std::filesystem::path& path) {
  const Bytes bytes = readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}
}  // namespace

namespace {

std::string readAll(int descriptor) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

constexpr int childSetupFailed = 127;

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                     const RunOptions& options) {
  // Output goes to files beside the test's folder, not into it, so the program sees cwd as is.
  TempDir capture;
  const std::string outPath =
      options.outputFile.empty() ? (capture / "stdout").string() : options.outputFile.string();
  const std::string errPath =
      options.errorFile.empty() ? (capture / "stderr").string() : options.errorFile.string();
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The child's streams are opened here rather than between fork and exec: an emulator such as
  // qemu-user can hold a lock of its own in another thread at the fork, which the child's open
  // would then wait on for ever. Close-on-exec, so that programs started at the same time from
  // other threads do not inherit them.
  int pipeEnds[2] = {-1, -1};
  if (options.oneStream && pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  constexpr int outputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  const int out = options.oneStream ? pipeEnds[1] : open(outPath.c_str(), outputFlags, 0600);
  const int err = options.oneStream ? pipeEnds[1] : open(errPath.c_str(), outputFlags, 0600);
  const auto closeParentEnds = [&] {
    for (const int descriptor : {in, out, err == out ? -1 : err}) {
      if (descriptor >= 0) close(descriptor);
    }
  };
  if (in < 0 || out < 0 || err < 0) {
    closeParentEnds();
    if (options.oneStream) close(pipeEnds[0]);
    throw std::runtime_error("cannot open the program's streams");
  }

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec: the tests may run programs from threads.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
      _exit(childSetupFailed);
    }
    if (options.fileSizeLimit != 0) {
      rlimit limit{};
      if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(childSetupFailed);
      limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(childSetupFailed);
    }
    execv(args[0], args.data());
    _exit(childSetupFailed);
  }
  closeParentEnds();
  RunResult result;
  if (options.oneStream) {
    result.out = readAll(pipeEnds[0]);
    close(pipeEnds[0]);
  }
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) throw std::runtime_error("waitpid failed");
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (!options.oneStream) {
    result.out = slurp(outPath);
    result.err = slurp(errPath);
  }
  return result;
}

unsigned unprivilegedUser() {
  return geteuid() == 0 ? 65534u : static_cast<unsigned>(geteuid());
}

std::vector<std::string> withArguments(std::vector<std::string> command,
                                       const std::vector<std::string>& args) {
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> unprivilegedCommand(const std::vector<std::string>& command,
                                             const std::filesystem::path& folder) {
  if (geteuid() != 0) return command;
  namespace fs = std::filesystem;
  fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  const std::string& program = command.back();
  const fs::path copy = folder / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::others_exec, fs::perm_options::add);
  std::vector<std::string> unprivileged = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups", "--"};
  unprivileged.insert(unprivileged.end(), command.begin(), command.end() - 1);
  unprivileged.push_back(copy.string());
  return unprivileged;
}
#endif
