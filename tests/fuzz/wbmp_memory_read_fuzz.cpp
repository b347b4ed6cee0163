// The table's WBMP reader, over memory, on arbitrary bytes; see format_read.h.
#include "format_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzFormatReader("wbmp", {formatImageTooLarge, wbmpBadHeaderBytes, wbmpCutShort}, data,
                          size);
}
