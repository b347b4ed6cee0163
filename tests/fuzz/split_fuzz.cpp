// splitText and splitTextTwoLevel over arbitrary text, delimiters and piece caps. The input's
// first three bytes choose the row delimiter, the field delimiter and splitMaxPieces; the rest
// is the text.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "rasterquill/textutil.h"

namespace {

std::int32_t capFrom(std::uint8_t byte) {
  // Small caps, negative ones and the extremes.
  if (byte == 0x7F) return INT32_MAX;
  if (byte == 0x80) return INT32_MIN;
  return static_cast<std::int8_t>(byte);
}

// Checks one split of text (as a string) at delimiter under cap, and answers the pieces.
std::vector<std::string> checkSplit(StringTable table, const std::string& text, char delimiter,
                                    std::int32_t cap) {
  FUZZ_CHECK(table != nullptr);
  std::vector<std::string> pieces;
  for (std::size_t i = 0; table[i] != nullptr; ++i)
    pieces.emplace_back(table[i]);
  FUZZ_CHECK(pieces.size() == countEntries(table));
  const std::size_t all =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter)) + 1;
  std::size_t expected = all;
  if (cap < 0) expected = 1;
  if (cap > 0) expected = std::min(all, static_cast<std::size_t>(cap));
  FUZZ_CHECK(pieces.size() == expected);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Every piece but the last holds no delimiter; the last holds the rest of the text.
    if (i + 1 < pieces.size()) FUZZ_CHECK(pieces[i].find(delimiter) == std::string::npos);
    joined += (i == 0 ? "" : std::string(1, delimiter)) + pieces[i];
  }
  FUZZ_CHECK(joined == text);
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const char rowDelimiter = data[0] == 0 ? '\n' : static_cast<char>(data[0]);
  const char fieldDelimiter = data[1] == 0 ? ',' : static_cast<char>(data[1]);
  const std::int32_t cap = capFrom(data[2]);
  const std::string input(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::string text = input.substr(0, input.find('\0'));

  std::string buffer = input;
  splitMaxPieces = cap;
  StringTable table = splitText(fuzzAlloc, buffer.data(), rowDelimiter);
  checkSplit(table, text, rowDelimiter, cap);
  if (cap < 0 || countEntries(table) == 1)
    FUZZ_CHECK(std::strcmp(buffer.c_str(), text.c_str()) == 0);
  std::free(table);

  buffer = input;
  StringTable* rows = splitTextTwoLevel(fuzzAlloc, buffer.data(), rowDelimiter, fieldDelimiter);
  FUZZ_CHECK(splitMaxPieces == cap);
  FUZZ_CHECK(rows != nullptr);
  splitMaxPieces = 0;
  std::vector<std::string> expectedRows;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(rowDelimiter, start)) != std::string::npos;
       start = end + 1) {
    expectedRows.push_back(text.substr(start, end - start));
  }
  expectedRows.push_back(text.substr(start));
  FUZZ_CHECK(countEntries(rows) == expectedRows.size());
  for (std::size_t i = 0; i < expectedRows.size(); ++i) {
    // A field delimiter equal to the row delimiter is gone from the rows by then.
    checkSplit(rows[i], expectedRows[i], fieldDelimiter, cap);
    std::free(rows[i]);
  }
  std::free(rows);
  return 0;
}
