// The banner and the page: the expander over hand-made packed pages (CR LF, entries of every
// length it treats apart), the built-in page against document/cv.html, the page's HTML checked
// by tidy, and the packer's round trip, its refusal of a 0 byte and its size on our page.
#include "rasterquill/document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "packer.h"
#include "support/test_support.h"

namespace {

// What a page must look like in its file: each LF as CR LF.
std::string withCrLf(const std::string& page) {
  std::string out;
  for (const char c : page) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string expanded(const unsigned char* packed) {
  std::FILE* stream = streamOf({});
  expandDocument(packed, stream);
  const Bytes bytes = streamBytes(stream);
  std::fclose(stream);
  return std::string(bytes.begin(), bytes.end());
}

std::string expanded(const std::string& packed) {
  return expanded(reinterpret_cast<const unsigned char*>(packed.c_str()));
}

std::string readPage() {
  const Bytes bytes = readFileBytes(RASTERQUILL_PAGE);
  return std::string(bytes.begin(), bytes.end());
}

TEST(ExpandDocument, FirstCodeZeroWritesNothing) {
  // 255 empty entries, then the end of the codes at once.
  EXPECT_EQ(expanded(std::string(255, '\0')), "");
  // Non-empty entries change nothing when no code names them.
  std::string packed;
  for (int k = 1; k <= 255; ++k)
    packed += "entry" + std::to_string(k) + '\0';
  EXPECT_EQ(expanded(packed), "");
}

TEST(ExpandDocument, IdentityDictionaryPassesTextThroughWithCrLf) {
  std::string packed;
  for (int k = 1; k <= 255; ++k)
    packed += std::string(1, static_cast<char>(k)) + '\0';
  const std::string text = "<p>\n\tline\r\nend\xFF\n\n";
  EXPECT_EQ(expanded(packed + text), withCrLf(text));
  EXPECT_EQ(withCrLf(text), "<p>\r\n\tline\r\r\nend\xFF\r\n\r\n");
}

TEST(ExpandDocument, EntriesOfAnyLengthAndRepeatedCodes) {
  std::string packed = std::string("ab\0\0line\n\0", 10) + std::string(252, '\0');
  packed += "\x01\x03\x02\x01\x01\xFF";  // "ab", "line\n", "", "ab", "ab", entry 255 (empty)
  EXPECT_EQ(expanded(packed), "abline\r\nabab");
}

// A packed document of the given entries (the rest empty) and codes.
std::string packOf(const std::vector<std::string>& entries, const std::vector<int>& codes) {
  std::string packed;
  for (std::size_t k = 0; k < 255; ++k)
    packed += (k < entries.size() ? entries[k] : "") + '\0';
  for (const int code : codes)
    packed += static_cast<char>(code);
  return packed;
}

TEST(ExpandDocument, EntriesAroundEveryLengthTheExpanderTreatsApart) {
  // Stream forms of 15 to 18 bytes, an LF as the byte that crosses 16, and pages long enough to
  // fill the expander's buffer many times over, in short and in long entries. The last slot
  // holds a long entry whose LF is its 16th byte: the edge of the dictionary, and, after 511
  // entries of 16 bytes, a CR LF whose CR is the last byte of the expander's 8192-byte buffer.
  std::vector<std::string> entries = {std::string(15, 'a'),
                                      std::string(16, 'b'),
                                      std::string(17, 'c'),
                                      std::string(14, 'd') + '\n',
                                      std::string(15, 'e') + '\n',
                                      std::string(16, 'f') + '\n',
                                      "\n",
                                      std::string(20000, '\n'),
                                      "x\ny",
                                      std::string(7, 'g') + "\n\n" + std::string(7, 'h'),
                                      "k"};
  entries.resize(255);
  entries.back() = std::string(15, 'i') + '\n' + std::string(4, 'j');
  struct Case {
    const char* name;
    std::vector<int> codes;
  };
  std::vector<int> allOfThem;
  for (int round = 0; round < 40; ++round)
    for (int code = 1; code <= 11; ++code)
      allOfThem.push_back(code);
  std::vector<int> toTheBufferEdge(511, 2);
  toTheBufferEdge.push_back(255);
  const Case cases[] = {{"each once", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                        {"a line feed 50000 times", std::vector<int>(50000, 7)},
                        {"the long entry three times", {8, 9, 8, 7, 8}},
                        {"all of them, 40 rounds", allOfThem},
                        {"the long entry in the last slot", {255, 1, 255}},
                        {"a CR LF on the buffer's last byte", toTheBufferEdge},
                        // Each copied whole from its short form: the buffer's room is for that.
                        {"a one-byte entry 8,200 times", std::vector<int>(8200, 11)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page;
    for (const int code : c.codes)
      page += entries[static_cast<std::size_t>(code - 1)];
    EXPECT_TRUE(sameBytes(bytesOf(expanded(packOf(entries, c.codes))), bytesOf(withCrLf(page))));
    EXPECT_EQ(expandedDocumentSize(
                  reinterpret_cast<const unsigned char*>(packOf(entries, c.codes).c_str())),
              withCrLf(page).size());
  }
}

TEST(BuiltInDocument, ExpandsToThePageWithCrLf) {
  const std::string page = readPage();
  EXPECT_EQ(page.find('\r'), std::string::npos) << "the page source has LF line ends";
  EXPECT_EQ(page.find('\0'), std::string::npos);
  EXPECT_NE(page.find(downloadAddress), std::string::npos) << "the page links the download page";
  EXPECT_TRUE(sameBytes(bytesOf(expanded(packedDocument)), bytesOf(withCrLf(page))));
  EXPECT_EQ(expandedDocumentSize(packedDocument), withCrLf(page).size());
}

TEST(BuiltInDocument, PageIsValidHtml) {
#ifdef _WIN32
  GTEST_SKIP() << "tidy runs on the build machine: the Linux build checks the page";
#else
  const std::string tidy = TIDY;
  if (tidy.empty()) {
    if (std::getenv("RASTERQUILL_REQUIRE_TOOLS") != nullptr) FAIL() << "tidy is required";
    GTEST_SKIP() << "tidy not installed (Debian: tidy)";
  }
  TempDir dir;
  const RunResult result = runProgram({tidy, "-q", "-e", RASTERQUILL_PAGE}, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err + result.out, "") << "tidy must find no warning";
#endif
}

TEST(Banner, IsThreeLinesAndAnEmptyOne) {
  std::FILE* stream = streamOf({});
  printBanner(stream);
  const Bytes bytes = streamBytes(stream);
  std::fclose(stream);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "\nLogiciels downloadables sur https://example.org/rasterquill/\n"
            "Quand on les utilise, ils recopient mon CV, merci de le lire...\n\n");
}

// The packed form, taken apart by the layout rather than by the expander.
void expectWellFormed(const PackedPage& packed) {
  std::size_t place = 0;
  for (int k = 0; k < 255; ++k) {
    const std::size_t end = packed.bytes.find('\0', place);
    ASSERT_NE(end, std::string::npos) << "entry " << k + 1 << " has no 0 byte";
    place = end + 1;
  }
  EXPECT_EQ(place, packed.dictionaryBytes);
  ASSERT_EQ(packed.bytes.size(), packed.dictionaryBytes + packed.codes + 1);
  EXPECT_EQ(packed.bytes.back(), '\0');
  EXPECT_EQ(packed.bytes.find('\0', place), packed.bytes.size() - 1) << "codes are 1..255";
}

TEST(Packer, RoundTripsEveryKindOfPage) {
  std::string everyByte;
  for (int b = 1; b <= 255; ++b)
    everyByte += static_cast<char>(b);
  std::mt19937 random(20261222);
  std::string noise;
  for (int i = 0; i < 5000; ++i)
    noise += static_cast<char>(1 + random() % 255);
  std::string words;
  for (int i = 0; i < 2000; ++i)
    words += i % 3 == 0 ? "<li>one</li>\n" : i % 3 == 1 ? "two " : "three";
  struct Case {
    const char* name;
    std::string page;
  };
  const Case cases[] = {{"empty", ""},
                        {"one byte", "x"},
                        {"one byte 100000 times", std::string(100000, 'a')},
                        {"every byte 1..255", everyByte},
                        {"random bytes", noise},
                        {"repeated words", words},
                        {"our page", readPage()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto packed = packPage(c.page);
    ASSERT_TRUE(packed.has_value());
    expectWellFormed(*packed);
    EXPECT_TRUE(sameBytes(bytesOf(expanded(packed->bytes)), bytesOf(withCrLf(c.page))));
    EXPECT_EQ(packPage(c.page)->bytes, packed->bytes) << "packing is reproducible";
  }
}

TEST(Packer, RefusesAPageWithAZeroByte) {
  EXPECT_FALSE(packPage(std::string("ab\0cd", 5)).has_value());
  EXPECT_FALSE(packPage(std::string(1, '\0')).has_value());
}

TEST(Packer, PacksOurPageToAtMost45PercentOfItsSizeUsingEverySlot) {
  const std::string page = readPage();
  const auto packed = packPage(page);
  ASSERT_TRUE(packed.has_value());
  EXPECT_LE(packed->bytes.size() * 100, page.size() * 45)
      << packed->bytes.size() << " packed bytes for a page of " << page.size();
  // A page this long has more substrings worth an entry than there are slots: a slot left
  // empty, or holding an entry no code names, is room given away.
  std::vector<bool> named(256, false);
  for (std::size_t i = packed->dictionaryBytes; i + 1 < packed->bytes.size(); ++i)
    named[static_cast<unsigned char>(packed->bytes[i])] = true;
  std::size_t place = 0;
  for (std::size_t k = 1; k <= packedEntryCount; ++k) {
    const std::size_t end = packed->bytes.find('\0', place);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(end, place) << "entry " << k << " is empty";
    EXPECT_TRUE(named[k]) << "no code names entry " << k;
    place = end + 1;
  }
}

}  // namespace
