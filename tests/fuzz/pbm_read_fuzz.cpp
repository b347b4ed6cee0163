// pbmRead over arbitrary bytes, P1 and P4 alike; see format_read.h.
#include "format_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzFormatReader(
      "pbm", {formatImageTooLarge, pbmBadHeader, pbmNotBitmap, pbmBadPixel, pbmCutShort}, data,
      size);
}
