/*
 * Answers questions about an open stdio stream: how many bytes its regular file holds, how wide
 * its terminal is, and whether it could be put in binary mode. Each function has a Windows and a
 * POSIX form with the same results. They go from the stream to its descriptor and keep no state
 * between calls.
 */
#include <cstdint>
#include <cstdio>

#include "rasterquill/fileio.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

bool regularFileSize(std::FILE* stream, std::uint64_t* size) {
  const int descriptor = _fileno(stream);
  struct _stat64 information {};
  if (descriptor < 0 || _fstat64(descriptor, &information) != 0) return false;
  // Pipes and devices are turned away here, leaving size unwritten.
  if ((information.st_mode & _S_IFMT) != _S_IFREG || information.st_size < 0) return false;
  *size = static_cast<std::uint64_t>(information.st_size);
  return true;
}

int terminalColumns(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (handle == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(handle, &information) == 0) {
    return 0;
  }
  // Both window edges are inclusive: 0 to 79 is 80 columns.
  const int columns = information.srWindow.Right - information.srWindow.Left + 1;
  return columns > 0 ? columns : 0;
}

bool setBinaryMode(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  return descriptor >= 0 && _setmode(descriptor, _O_BINARY) != -1;
}

#else

bool regularFileSize(std::FILE* stream, std::uint64_t* size) {
  const int descriptor = fileno(stream);
  struct stat information {};
  if (descriptor < 0 || fstat(descriptor, &information) != 0) return false;
  if (!S_ISREG(information.st_mode) || information.st_size < 0) return false;
  *size = static_cast<std::uint64_t>(information.st_size);
  return true;
}

int terminalColumns(std::FILE* stream) {
  const int descriptor = fileno(stream);
  winsize size{};
  // The request fails on anything but a terminal, which gives 0.
  if (descriptor < 0 || ioctl(descriptor, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// POSIX streams translate no line ends.
bool setBinaryMode(std::FILE*) {
  return true;
}

#endif
