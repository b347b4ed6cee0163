// Loading arbitrary file contents and splitting them into lines: the text must follow the
// text-mode rules exactly, and the lines must be the text cut at each LF.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "rasterquill/textutil.h"
#include "textscan.h"

namespace {

// A copy of the bytes in a block of exactly their size, so that a read past them is caught.
std::unique_ptr<char[]> blockOf(const std::uint8_t* data, std::size_t size) {
  auto block = std::make_unique<char[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(block.get(), data, size);
  return block;
}

// Every scan path the processor runs gives what the portable one gives on the same bytes: the
// text-mode rules, the line feed count, and every cut.
void compareScanPaths(const std::uint8_t* data, std::size_t size) {
  const TextScanPath& portable = textScanPaths().front();
  auto reference = blockOf(data, size);
  char* referenceEnd = portable.applyTextModeRules(reference.get(), reference.get() + size);
  const auto foldedSize = static_cast<std::size_t>(referenceEnd - reference.get());
  const std::string folded(reference.get(), foldedSize);
  const std::size_t lineFeeds = portable.countByte(reference.get(), referenceEnd, '\n');
  std::vector<char*> referencePieces(lineFeeds);
  portable.cutAtByte(reference.get(), referenceEnd, '\n', referencePieces.data(), lineFeeds);
  for (const TextScanPath& path : textScanPaths()) {
    auto block = blockOf(data, size);
    char* end = path.applyTextModeRules(block.get(), block.get() + size);
    FUZZ_CHECK(std::string(block.get(), end) == folded);
    FUZZ_CHECK(path.countByte(block.get(), end, '\n') == lineFeeds);
    std::vector<char*> pieces(lineFeeds);
    FUZZ_CHECK(path.cutAtByte(block.get(), end, '\n', pieces.data(), lineFeeds) ==
               pieces.data() + lineFeeds);
    for (std::size_t i = 0; i < lineFeeds; ++i)
      FUZZ_CHECK(pieces[i] - block.get() == referencePieces[i] - reference.get());
    FUZZ_CHECK(foldedSize == 0 || std::memcmp(block.get(), reference.get(), foldedSize) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratchPath("source.txt");
  writeScratch(path, data, size);
  compareScanPaths(data, size);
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
