// Loading arbitrary file contents and splitting them into lines: the text must follow the
// text-mode rules exactly, and the lines must be the text cut at each LF.
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "rasterquill/textutil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratchPath("source.txt");
  writeScratch(path, data, size);
  char* text = loadTextFile(fuzzAlloc, fuzzRelease, path.c_str());
  if (size == 0) {
    FUZZ_CHECK(text == nullptr);  // an empty file is no text
    return 0;
  }
  FUZZ_CHECK(text != nullptr);
  const std::string expected = referenceText(data, size);
  FUZZ_CHECK(std::strcmp(text, expected.c_str()) == 0);
  FUZZ_CHECK(std::memchr(text, 0x1A, std::strlen(text)) == nullptr);

  StringTable lines = splitText(fuzzAlloc, text, '\n');
  FUZZ_CHECK(lines != nullptr);
  const std::size_t lineFeeds =
      static_cast<std::size_t>(std::count(expected.begin(), expected.end(), '\n'));
  FUZZ_CHECK(countEntries(lines) == lineFeeds + 1);
  std::string joined;
  for (std::size_t i = 0; lines[i] != nullptr; ++i) {
    FUZZ_CHECK(std::strchr(lines[i], '\n') == nullptr);
    if (i != 0) joined += '\n';
    joined += lines[i];
  }
  FUZZ_CHECK(joined == expected);
  std::free(lines);
  std::free(text);
  return 0;
}
