/*
 * Turns a WBMP held in memory into text, one character a pixel and one line a row. The header is
 * parsed and the sizes checked before the single block is allocated; then each row goes through a
 * table built once per drawing. The caller's drawing is set last, so a refusal leaves it
 * untouched.
 */
#include <cstdint>
#include <cstring>

#include "rasterquill/bitmap.h"
#include "rasterquill/wbmptotext.h"
#include "row_drawer.h"

// The table from the sixteen patterns of four pixels: two copies an entry, where a test of
// every bit took longer than drawing a small image.
RowDrawer::RowDrawer(DrawingCharacters characters) {
  char fours[16][4];
  for (int nibble = 0; nibble < 16; ++nibble) {
    for (int bit = 0; bit < 4; ++bit) {
      // The last four masks pick a nibble's bits, highest first: with '#' and '.', nibble 5 (0101)
      // becomes "#.#.".
      fours[nibble][bit] = (nibble & pixelMasks[bit + 4]) != 0 ? characters.paper : characters.ink;
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    std::memcpy(table_[byte], fours[byte >> 4], 4);
    std::memcpy(table_[byte] + 4, fours[byte & 15], 4);
  }
}

char* RowDrawer::draw(const std::uint8_t* row, std::size_t pixels, char* out) const {
  const std::size_t wholeBytes = pixels / 8;
  for (std::size_t i = 0; i < wholeBytes; ++i) {
    std::memcpy(out + 8 * i, table_[row[i]], 8);
  }
  out += 8 * wholeBytes;
  const std::size_t rest = pixels % 8;
  // Ten pixels take one whole byte and two characters of the next. With no rest, row[wholeBytes]
  // would lie past the row.
  if (rest != 0) std::memcpy(out, table_[row[wholeBytes]], rest);
  return out + rest;
}

bool validInk(char c) {
  // Bytes above 127 fail whether char is signed (negative) or unsigned (above '~').
  return c > ' ' && c <= '~' && c != '.';
}

bool validPaper(char c) {
  return c == ' ' || c == '.';
}

const char* imageHeaderFault(int status) {
  switch (status) {
    case wbmpHeaderOtherType:
      return "its type is not 0";
    case wbmpHeaderExtended:
      return "it has extension headers";
    case wbmpHeaderBadNumber:
      return "a size is longer than 5 bytes or over 32 bits";
    case wbmpHeaderZeroSize:
      return "its width or height is 0";
    default:
      return "it ends inside its header";
  }
}

int drawImageBytes(const std::uint8_t* bytes, std::size_t size, DrawingCharacters characters,
                   const char* lineEnd, AllocFn alloc, Drawing* drawing) {
  if ((bytes == nullptr && size != 0) || !validInk(characters.ink) ||
      !validPaper(characters.paper) || lineEnd == nullptr || *lineEnd == '\0' || alloc == nullptr ||
      drawing == nullptr) {
    return drawingBadArgument;
  }
  WbmpHeader header;
  // The header's status is passed on unchanged, so the drawing codes must stay distinct from it.
  if (const int status = wbmpParseHeader(&header, bytes, size); status != wbmpHeaderOk) {
    return status;
  }
  // At most 12 + 2^61 bytes, so the sum cannot overflow.
  if (size < header.dataOffset + header.byteCount) return drawingTruncated;
  const std::size_t lineEndLength = std::strlen(lineEnd);
  const std::uint64_t lineBytes = std::uint64_t{header.width} + lineEndLength;
  // The drawing and a 0 after it, in one block no larger than the largest object.
  constexpr auto largestLength = static_cast<std::uint64_t>(PTRDIFF_MAX) - 1;
  // Dividing avoids an overflowing product; a zero height was refused with the header. A 4 by 2
  // image with "\n" gives 5 * 2 = 10 bytes, 11 allocated.
  if (lineBytes > largestLength / header.height) return drawingNoMemory;
  const auto length = static_cast<std::size_t>(lineBytes * header.height);
  auto* text = static_cast<char*>(alloc(length + 1));
  if (text == nullptr) return drawingNoMemory;
  const RowDrawer drawer(characters);
  char* out = text;
  for (std::uint32_t y = 0; y < header.height; ++y) {
    out = drawer.draw(wbmpRowAt(&header, bytes, size, y), header.width, out);
    std::memcpy(out, lineEnd, lineEndLength);
    out += lineEndLength;
  }
  *out = '\0';
  drawing->text = text;
  drawing->length = length;
  return drawingMade;
}
