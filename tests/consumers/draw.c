/* Draws an image of rasterQuill's C or XBM output the way the display libraries do, and prints
   what it drew as a plain PBM (1 = ink). Compiled by tests/formats_test.cpp as C and as C++,
   with the output as "image.h" (or "image.xbm") beside it and one of:
     DRAW_BITMAP   Adafruit GFX drawBitmap: rows of (w + 7) / 8 bytes, bit 0x80 first
     DRAW_XBITMAP  Adafruit GFX drawXBitmap (u8g2 drawXBM): the same rows, bit 0x01 first
     DRAW_PAGES    an SSD1306/SH1106 frame buffer: buffer[x + (y / 8) * WIDTH], bit y & 7
   The loops are those libraries' documented ones, with writePixel setting a pixel of the
   screen, and pgm_read_byte a plain read off AVR. */
#if defined(DRAW_XBITMAP)
#include "image.xbm"
#else
#include "image.h"
#endif
#include <stdio.h>

#define SCREEN_WIDTH 128
#define SCREEN_HEIGHT 128
#define pgm_read_byte(address) (*(const unsigned char*)(address))

static unsigned char screen[SCREEN_HEIGHT][SCREEN_WIDTH];

static void writePixel(int x, int y) {
  if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT) screen[y][x] = 1;
}

#if defined(DRAW_BITMAP)
static void drawBitmap(int x, int y, const unsigned char bitmap[], int w, int h) {
  int byteWidth = (w + 7) / 8;
  unsigned char b = 0;
  for (int j = 0; j < h; j++, y++) {
    for (int i = 0; i < w; i++) {
      if (i & 7)
        b = (unsigned char)(b << 1);
      else
        b = pgm_read_byte(&bitmap[j * byteWidth + i / 8]);
      if (b & 0x80) writePixel(x + i, y);
    }
  }
}
#elif defined(DRAW_XBITMAP)
static void drawXBitmap(int x, int y, const unsigned char bitmap[], int w, int h) {
  int byteWidth = (w + 7) / 8;
  unsigned char b = 0;
  for (int j = 0; j < h; j++, y++) {
    for (int i = 0; i < w; i++) {
      if (i & 7)
        b >>= 1;
      else
        b = pgm_read_byte(&bitmap[j * byteWidth + i / 8]);
      if (b & 0x01) writePixel(x + i, y);
    }
  }
}
#elif defined(DRAW_PAGES)
/* The controller's memory: one byte a column of each 8-row page. The image is copied into the
   top left corner page by page, as a display driver blits a full-width image; then each pixel
   is what the controller shows. */
static unsigned char buffer[SCREEN_WIDTH * SCREEN_HEIGHT / 8];
static void blitPages(const unsigned char* pages, int w, int pageCount) {
  for (int page = 0; page < pageCount; ++page)
    for (int x = 0; x < w; ++x)
      buffer[x + page * SCREEN_WIDTH] = pgm_read_byte(&pages[page * w + x]);
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x)
      if (buffer[x + (y / 8) * SCREEN_WIDTH] & (1 << (y & 7))) writePixel(x, y);
}
#endif

int main(void) {
#if defined(DRAW_BITMAP)
  drawBitmap(0, 0, image_bits, image_width, image_height);
#elif defined(DRAW_XBITMAP)
  drawXBitmap(0, 0, image_bits, image_width, image_height);
#elif defined(DRAW_PAGES)
  blitPages(image_bits, image_width, image_pages);
#endif
  printf("P1\n%d %d\n", image_width, image_height);
  for (int y = 0; y < image_height; ++y) {
    for (int x = 0; x < image_width; ++x)
      putchar(screen[y][x] ? '1' : '0');
    putchar('\n');
  }
  return 0;
}
