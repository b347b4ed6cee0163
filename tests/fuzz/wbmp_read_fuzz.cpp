// wbmpRead over arbitrary bytes. Whatever it reads with status 0 must write back in the
// canonical layout and read again to the same sizes and bytes.
#include <cstring>

#include "fuzz_support.h"
#include "rasterquill/bitmap.h"

namespace {

// A read-only stream over the bytes; fmemopen refuses an empty buffer, so that is /dev/null.
std::FILE* streamOver(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return std::fopen("/dev/null", "rb");
  return fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* in = streamOver(data, size);
  FUZZ_CHECK(in != nullptr);
  MonoBitmap image;
  const int status = wbmpRead(&image, in, fuzzAlloc);
  std::fclose(in);
  FUZZ_CHECK(status >= bitmapOk && status <= wbmpTruncated);
  FUZZ_CHECK(status != wbmpCreateFailed);  // a record is given and memory is plentiful
  if (status != bitmapOk && status != wbmpTruncated) {
    FUZZ_CHECK(image.pixels == nullptr);
    return 0;
  }
  FUZZ_CHECK(image.width >= 1 && image.width <= wbmpMaxDimension);
  FUZZ_CHECK(image.height >= 1 && image.height <= wbmpMaxDimension);
  FUZZ_CHECK(image.byteCount == (image.width + 7) / 8 * image.height);

  if (status == bitmapOk) {
    char* written = nullptr;
    std::size_t writtenSize = 0;
    std::FILE* out = open_memstream(&written, &writtenSize);
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(wbmpWrite(&image, out) == bitmapOk);
    FUZZ_CHECK(std::fclose(out) == 0);
    const auto byteCount = static_cast<std::size_t>(image.byteCount);
    FUZZ_CHECK(writtenSize > byteCount);
    FUZZ_CHECK(std::memcmp(written + writtenSize - byteCount, image.pixels, byteCount) == 0);

    std::FILE* again = streamOver(reinterpret_cast<const std::uint8_t*>(written), writtenSize);
    MonoBitmap reread;
    FUZZ_CHECK(wbmpRead(&reread, again, fuzzAlloc) == bitmapOk);
    std::fclose(again);
    FUZZ_CHECK(reread.width == image.width && reread.height == image.height);
    FUZZ_CHECK(std::memcmp(reread.pixels, image.pixels, byteCount) == 0);
    bitmapRelease(&reread, fuzzRelease);
    std::free(written);
  }
  FUZZ_CHECK(bitmapRelease(&image, fuzzRelease) == bitmapOk);
  return 0;
}
