// console_text REPORT
// Writes a message of 5,700 bytes, 1,900 euro signs of three bytes each in UTF-8, through
// writeText to a screen buffer of this console, reads the buffer back and compares: the console
// writer converts in pieces of 4,096 bytes, and that edge falls inside a character. Writes to
// the file REPORT what it found (the console itself is a terminal's, which garbles what is
// printed); exits 0 when every character shows, in order, and 1 otherwise. Needs a console: run
// it on a terminal, of which wine makes one.
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "rasterquill/fileio.h"

namespace {

constexpr int characters = 1900;  // fewer than the cells of the smallest console, 80 x 25
constexpr wchar_t euro = 0x20AC;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 1;
  std::FILE* report = _wfopen(argv[1], L"w");
  if (report == nullptr) return 1;
  std::string text;
  for (int i = 0; i < characters; ++i)
    text += "\xE2\x82\xAC";
  const HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  const int descriptor = screen == INVALID_HANDLE_VALUE
                             ? -1
                             : _open_osfhandle(reinterpret_cast<std::intptr_t>(screen), _O_WRONLY);
  std::FILE* stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
  if (stream == nullptr) {
    std::fprintf(report, "no console screen buffer (%lu)\n", GetLastError());
    std::fclose(report);
    return 1;
  }
  const bool written = writeText(stream, text.data(), text.size());
  std::wstring shown(characters, L'\0');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(screen, shown.data(), characters, COORD{0, 0}, &read);
  int first = 0;
  while (first < static_cast<int>(read) && shown[static_cast<std::size_t>(first)] == euro)
    ++first;
  std::fprintf(report, "written %s, %lu read, the first %d euro signs\n", written ? "yes" : "no",
               read, first);
  std::fclose(report);
  std::fclose(stream);
  return written && first == characters ? 0 : 1;
}
