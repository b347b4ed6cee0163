// The characters of a row of pixels, eight at a time from a table: the one expansion behind the
// drawing of a file, of a stream and of an image in memory.
//
// Internal to wbmptotext and its tests; not installed.
#ifndef RASTERQUILL_ROW_DRAWER_H
#define RASTERQUILL_ROW_DRAWER_H

#include <cstddef>
#include <cstdint>

#include "rasterquill/wbmptotext.h"

class RowDrawer {
 public:
  explicit RowDrawer(DrawingCharacters characters);

  // Puts the characters of the first pixels pixels of row at out: ink for a clear bit, paper for
  // a set one, most significant bit first. Answers the place just after them.
  //   row: at least (pixels + 7) / 8 bytes; out: room for pixels bytes.
  char* draw(const std::uint8_t* row, std::size_t pixels, char* out) const;

 private:
  char table_[256][8];
};

#endif  // RASTERQUILL_ROW_DRAWER_H
