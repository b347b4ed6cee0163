/* Reads an XBM with libX11's own reader, XReadBitmapFileData, and prints it as a plain PBM
   (1 = a set bit, black): what an X11 program draws of the file. Compiled and run by
   tests/formats_test.cpp. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>

int main(int argc, char** argv) {
  unsigned width = 0, height = 0;
  unsigned char* data = NULL;
  int xHot = 0, yHot = 0;
  if (argc != 2) return 2;
  int status = XReadBitmapFileData(argv[1], &width, &height, &data, &xHot, &yHot);
  if (status != BitmapSuccess) {
    fprintf(stderr, "XReadBitmapFileData: status %d\n", status);
    return 1;
  }
  /* Rows of (width + 7) / 8 bytes, the leftmost pixel in the least significant bit. */
  unsigned bytesPerRow = (width + 7) / 8;
  printf("P1\n%u %u\n", width, height);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x)
      putchar(data[y * bytesPerRow + x / 8] >> (x % 8) & 1 ? '1' : '0');
    putchar('\n');
  }
  XFree(data);
  return 0;
}
