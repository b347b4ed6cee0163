// Every scan path the processor runs, over the same tables, against a byte-at-a-time reference:
// every byte value at every place of two vector blocks and a tail, every length up to three
// blocks, CR LF pairs across every block boundary, Ctrl-Z anywhere. Each text is scanned twice:
// in a heap block of exactly its size, where the sanitizer build catches a read past either end,
// and ending right before an unreadable page, where a read past the end faults in every build.
#include "textscan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rasterquill/textutil.h"
#include "support/test_support.h"

namespace {

constexpr std::size_t span = 100;  // three 32-byte blocks and a tail

// The text-mode rules, one byte at a time.
std::string referenceRules(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && text[i] != textEndMark; ++i) {
    if (text[i] == textCarriageReturn && i + 1 < text.size() && text[i + 1] == textLineFeed)
      continue;
    out += text[i];
  }
  return out;
}

// A text with lone CRs, CR LF pairs, doubled CRs and other bytes, at places that move against
// the block boundaries as the length grows.
std::string mixedText(std::size_t length) {
  const std::string pattern = "ab\r\ncd\rx.\r\r\n \n\r\r\r\nlonger line of text\r\n#";
  std::string text;
  while (text.size() < length)
    text += pattern;
  return text.substr(0, length);
}

// A text for a failure message: long ones by their size and start only.
std::string describe(const std::string& text) {
  if (text.size() <= span) return testing::PrintToString(text);
  return std::to_string(text.size()) + " bytes from " + testing::PrintToString(text.substr(0, 40));
}

enum class Placement { exactBlock, beforeUnreadablePage };
constexpr Placement placements[] = {Placement::exactBlock, Placement::beforeUnreadablePage};

const char* nameOf(Placement placement) {
  return placement == Placement::exactBlock ? "in an exact block" : "before an unreadable page";
}

// A copy of a text, placed as asked. Only one before the unreadable page at a time: the next
// placement there takes its place.
class Block {
 public:
  Block(const std::string& text, Placement placement) : size_(text.size()) {
    if (placement == Placement::exactBlock) {
      own_ = std::make_unique<char[]>(size_ == 0 ? 1 : size_);
      text.copy(own_.get(), size_);
      begin_ = own_.get();
    } else {
      static GuardedBlock guarded;
      begin_ = guarded.place(text.data(), size_);
    }
  }
  char* begin() const { return begin_; }
  char* end() const { return begin_ + size_; }

 private:
  std::unique_ptr<char[]> own_;
  char* begin_ = nullptr;
  std::size_t size_;
};

void expectRules(const TextScanPath& path, const std::string& text) {
  for (const Placement placement : placements) {
    Block block(text, placement);
    char* end = path.applyTextModeRules(block.begin(), block.end());
    const std::string got(block.begin(), end);
    EXPECT_TRUE(sameBytes(bytesOf(got), bytesOf(referenceRules(text))))
        << path.name << " " << nameOf(placement) << " on " << describe(text);
  }
}

TEST(TextScanPaths, TheLibraryUsesTheLastRunnablePath) {
  ASSERT_FALSE(textScanPaths().empty());
  EXPECT_STREQ(textScanPaths().front().name, "portable");
  EXPECT_EQ(&textScanPath(), &textScanPaths().back());
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  EXPECT_STREQ(textScanPath().name, "neon");  // in every 64-bit ARM processor
#endif
}

TEST(TextScanPaths, RulesGiveTheReferenceForEveryByteAtEveryPlace) {
  for (const TextScanPath& path : textScanPaths()) {
    for (std::size_t place = 0; place < span; ++place) {
      for (int value = 0; value < 256; ++value) {
        std::string text = mixedText(span);
        text[place] = static_cast<char>(value);
        expectRules(path, text);
        if (HasFailure()) return;
      }
    }
  }
}

TEST(TextScanPaths, RulesGiveTheReferenceForEveryLengthAndPairPlace) {
  for (const TextScanPath& path : textScanPaths()) {
    for (std::size_t length = 0; length <= span; ++length) {
      expectRules(path, mixedText(length));
      // A CR, then each byte that matters, at every place: pairs across every block boundary,
      // a CR as the very last byte, a Ctrl-Z just after a CR.
      for (std::size_t place = 0; place < length; ++place) {
        for (const char next : {textLineFeed, textCarriageReturn, textEndMark, 'x'}) {
          std::string text(length, 'x');
          text[place] = textCarriageReturn;
          if (place + 1 < length) text[place + 1] = next;
          expectRules(path, text);
        }
      }
      if (HasFailure()) return;
    }
  }
}

// The count and the cuts of one text at one delimiter, against std::count and a plain walk,
// with every number of cuts up to all of them.
void expectCounted(const TextScanPath& path, const std::string& text, char delimiter) {
  std::size_t expectedCount = 0;
  std::vector<std::size_t> places;  // just past each delimiter
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == delimiter) {
      ++expectedCount;
      places.push_back(i + 1);
    }
  }
  for (const Placement placement : placements) {
    const std::string where = std::string(path.name) + " " + nameOf(placement);
    {
      const Block counted(text, placement);
      EXPECT_EQ(path.countByte(counted.begin(), counted.end(), delimiter), expectedCount)
          << where << " on " << describe(text);
    }
    for (std::size_t cuts : {expectedCount, expectedCount / 2, std::size_t{1}}) {
      if (cuts > expectedCount) continue;
      Block block(text, placement);
      std::vector<char*> pieces(cuts + 1, nullptr);
      char** last = path.cutAtByte(block.begin(), block.end(), delimiter, pieces.data(), cuts);
      EXPECT_EQ(last, pieces.data() + cuts) << where;
      std::string expectedText = text;
      std::vector<std::size_t> got;
      for (std::size_t i = 0; i < cuts; ++i) {
        expectedText[places[i] - 1] = '\0';
        got.push_back(static_cast<std::size_t>(pieces[i] - block.begin()));
      }
      EXPECT_EQ(got,
                std::vector<std::size_t>(places.begin(), places.begin() + static_cast<long>(cuts)))
          << where << " on " << describe(text);
      EXPECT_TRUE(
          sameBytes(bytesOf(std::string(block.begin(), block.end())), bytesOf(expectedText)))
          << where;
    }
  }
}

TEST(TextScanPaths, CountAndCutsGiveTheReferenceForEveryByteAtEveryPlace) {
  for (const TextScanPath& path : textScanPaths()) {
    for (std::size_t place = 0; place < span; ++place) {
      for (int value = 1; value < 256; ++value) {
        std::string text = mixedText(span);
        text[place] = static_cast<char>(value);
        expectCounted(path, text, textLineFeed);
        expectCounted(path, text, static_cast<char>(value));
        if (HasFailure()) return;
      }
    }
  }
}

TEST(TextScanPaths, CountAndCutsGiveTheReferenceForLinesOfEveryLength) {
  for (const TextScanPath& path : textScanPaths()) {
    // Lines of every length modulo 32 in every order a run of them falls against the blocks,
    // the last with and without its line feed; more than 255 blocks, so counters overflow.
    std::string text;
    for (std::size_t length = 0; length < 3 * 32; ++length)
      text += std::string(length, '#') + '\n';
    for (std::size_t cut = 0; cut <= text.size(); cut += 7) {
      expectCounted(path, text.substr(cut), textLineFeed);
    }
    expectCounted(path, std::string(300 * 32, textLineFeed), textLineFeed);
    if (HasFailure()) return;
  }
}

}  // namespace
