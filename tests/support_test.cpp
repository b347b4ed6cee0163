// The byte comparison every image and page check relies on must point at the difference, and
// the guarded block the scan checks rely on must fault just past what it holds.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

TEST(SameBytes, ReportsSizesAndTheFirstDifferenceWithItsSurroundings) {
  Bytes expected(64);
  for (std::size_t i = 0; i < expected.size(); ++i)
    expected[i] = static_cast<unsigned char>(i);
  Bytes actual = expected;
  actual[40] = 0xEE;
  const ::testing::AssertionResult result = sameBytes(actual, expected);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("actual 64 bytes, expected 64 bytes"), std::string::npos) << message;
  EXPECT_NE(message.find("offset 40 (0x28)"), std::string::npos) << message;
  EXPECT_NE(message.find("@32: 20 21 22 23 24 25 26 27[ee] 29"), std::string::npos) << message;
  EXPECT_NE(message.find("@32: 20 21 22 23 24 25 26 27[28] 29"), std::string::npos) << message;
}

TEST(SameBytes, ReportsWhereTheShorterRunsOut) {
  const Bytes longer = {1, 2, 3};
  const Bytes shorter = {1, 2};
  const ::testing::AssertionResult result = sameBytes(shorter, longer);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("actual 2 bytes, expected 3 bytes; first difference at offset 2"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("[(end)]"), std::string::npos) << message;
  EXPECT_TRUE(sameBytes(longer, longer));
  EXPECT_TRUE(sameBytes(Bytes{}, Bytes{}));
}

#ifndef __EMSCRIPTEN__
// Reads the byte at place, as the compiler may not drop.
char readByte(const char* place) {
  return *static_cast<const volatile char*>(place);
}
#endif

TEST(GuardedBlock, HoldsThePlacedBytesAndFaultsJustPastThem) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "WebAssembly memory has no pages to protect and no process to die";
#else
  GuardedBlock block;
  // Growing from nothing to more than a page, and back to a short placement in the large block.
  for (const std::size_t size : {0u, 1u, 33u, 70000u, 5u}) {
    SCOPED_TRACE(size);
    std::string bytes(size, 'x');
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>('a' + i % 26);
    const char* start = block.place(bytes.data(), size);
    EXPECT_EQ(std::string(start, size), bytes);
    EXPECT_DEATH(readByte(start + size), "");
  }
#endif
}

}  // namespace
