// Writes a small WBMP with the installed codec, reads it back, and checks both the bytes and
// the pixels; splits a text with the installed text utilities. Exits 0 when all is right.
#include <rasterquill/bitmap.h>
#include <rasterquill/textutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
void* allocate(std::size_t byteCount) {
  return std::malloc(byteCount);
}
void release(void* block) {
  std::free(block);
}
}  // namespace

int main() {
  MonoBitmap image;
  if (bitmapCreate(&image, 3, 2, allocate) != bitmapOk) return 1;
  bitmapSetPixel(&image, 1, 0, 1);  // #.#
  bitmapSetPixel(&image, 1, 1, 1);  // #..
  bitmapSetPixel(&image, 2, 1, 1);
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr || wbmpWrite(&image, stream) != bitmapOk) return 2;

  std::rewind(stream);
  unsigned char bytes[16];
  const std::size_t count = std::fread(bytes, 1, sizeof bytes, stream);
  const unsigned char expected[] = {0x00, 0x00, 0x03, 0x02, 0x40, 0x60};
  if (count != sizeof expected || std::memcmp(bytes, expected, count) != 0) return 3;

  std::rewind(stream);
  MonoBitmap back;
  if (wbmpRead(&back, stream, allocate) != bitmapOk) return 4;
  std::fclose(stream);
  if (back.width != 3 || back.height != 2 || bitmapGetPixel(&back, 1, 0) != 1 ||
      bitmapGetPixel(&back, 0, 1) != 0 || bitmapGetPixel(&back, 2, 1) != 1) {
    return 5;
  }
  bitmapRelease(&image, release);
  bitmapRelease(&back, release);

  char text[] = "a\nb";
  StringTable lines = splitText(allocate, text, '\n');
  if (countEntries(lines) != 2 || std::strcmp(lines[1], "b") != 0) return 6;
  release(lines);
  std::puts("consumer: the installed codec wrote and read 00 00 03 02 40 60");
  return 0;
}
