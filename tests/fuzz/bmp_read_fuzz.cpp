// bmpRead over arbitrary bytes; see format_read.h.
#include "format_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzFormatReader(
      "bmp", {formatImageTooLarge, bmpBadHeader, bmpNotOneBit, bmpCompressed, bmpCutShort}, data,
      size);
}
