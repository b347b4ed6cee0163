// What the formats' files share: the bitmap's checks, the output block, row transforms and the
// small text helpers of the text formats. Internal to the module.
#ifndef RASTERQUILL_FORMAT_INTERNAL_H
#define RASTERQUILL_FORMAT_INTERNAL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "rasterquill/formats.h"

namespace formats_internal {

// Whether bitmap is a created record whose sizes agree with each other, so that every size
// computed from them below is bounded: width and height below 2^31, byteCount at most
// bitmapMaxBytes. Products of two such numbers and a small factor stay far below 2^64, so the
// sizes are computed in 64 bits and only their fit in std::size_t is checked.
inline bool validBitmap(const MonoBitmap* bitmap) {
  if (bitmap == nullptr || bitmap->pixels == nullptr) return false;
  if (bitmap->width < 1 || bitmap->height < 1) return false;
  if (bitmap->bytesPerRow != bitmap->width / 8 + (bitmap->width % 8 != 0 ? 1 : 0)) return false;
  return std::int64_t{bitmap->bytesPerRow} * bitmap->height == bitmap->byteCount;
}

inline std::size_t rowBytes(const MonoBitmap* bitmap) {
  return static_cast<std::size_t>(bitmap->bytesPerRow);
}

inline const std::uint8_t* rowAt(const MonoBitmap* bitmap, std::int64_t y) {
  return bitmap->pixels + static_cast<std::size_t>(y) * rowBytes(bitmap);
}

// The bits of a row's last byte that hold pixels (the rest is padding).
inline std::uint8_t lastByteMask(std::int32_t width) {
  const int used = width % 8 == 0 ? 8 : width % 8;
  return static_cast<std::uint8_t>(0xFF00u >> used);
}

// Takes a block of size bytes from alloc for output; answers formatOk, formatOutputTooLarge or
// formatNoMemory.
inline int takeBlock(std::uint64_t size, AllocFn alloc, std::uint8_t** block) {
  if (size > SIZE_MAX) return formatOutputTooLarge;
  *block = static_cast<std::uint8_t*>(alloc(static_cast<std::size_t>(size)));
  return *block == nullptr ? formatNoMemory : formatOk;
}

inline void giveOutput(std::uint8_t* block, std::size_t size, std::size_t capacity,
                       FormatOutput* output) {
  output->bytes = block;
  output->size = size;
  output->capacity = capacity;
}

// The checks every writer starts with.
inline int checkWriter(const MonoBitmap* bitmap, AllocFn alloc, ReleaseFn release,
                       FormatOutput* output) {
  if (!validBitmap(bitmap)) return formatNoBitmap;
  if (output == nullptr || alloc == nullptr || release == nullptr) return formatNoOutput;
  return formatOk;
}

// count bytes of a row inverted into out, eight at a time, and the bits of the last byte
// outside lastMask cleared: the bitmap's 1 = white becomes the ink formats' 1 = black and back.
inline void invertRow(const std::uint8_t* row, std::size_t count, std::uint8_t lastMask,
                      std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, row + i, 8);
    word = ~word;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < count; ++i)
    out[i] = static_cast<std::uint8_t>(~row[i]);
  out[count - 1] &= lastMask;
}

// Row y as the ink formats hold it (1 = black, padding 0), bytesPerRow bytes into out.
inline void storeInkRow(const MonoBitmap* bitmap, std::int64_t y, std::uint8_t* out) {
  invertRow(rowAt(bitmap, y), rowBytes(bitmap), lastByteMask(bitmap->width), out);
}

// Each byte with its bits in the other order: the leftmost pixel moves from the MSB to the LSB.
inline constexpr std::array<std::uint8_t, 256> reversedBits = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit)
      reversed |= (value >> bit & 1u) << (7 - bit);
    table[value] = static_cast<std::uint8_t>(reversed);
  }
  return table;
}();

// "0x00" to "0xff", four characters a byte value, for the C text formats.
inline constexpr std::array<std::array<char, 4>, 256> hexValues = [] {
  constexpr char digits[] = "0123456789abcdef";
  std::array<std::array<char, 4>, 256> table{};
  for (unsigned value = 0; value < 256; ++value)
    table[value] = {'0', 'x', digits[value >> 4], digits[value & 15]};
  return table;
}();

// "0xhh, " for each byte value of a C text format, with two bytes of room after it, so that a
// value goes out as one 8-byte move whose last two bytes the next value overwrites. value maps
// a bitmap byte to the byte written.
template <typename Value>
constexpr std::array<std::array<char, 8>, 256> valueTexts(Value value) {
  std::array<std::array<char, 8>, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto& hex = hexValues[value(byte) & 0xFFu];
    table[byte] = {hex[0], hex[1], hex[2], hex[3], ',', ' ', 0, 0};
  }
  return table;
}
inline constexpr std::size_t valueTextBytes = 6;  // 0xhh, and a space or line feed

// Characters of value in decimal.
inline std::size_t decimalLength(std::uint64_t value) {
  std::size_t length = 1;
  for (; value >= 10; value /= 10)
    ++length;
  return length;
}

// Puts value in decimal at out; answers the characters put.
inline std::size_t putDecimal(std::uint64_t value, std::uint8_t* out) {
  const std::size_t length = decimalLength(value);
  for (std::size_t i = length; i-- > 0; value /= 10)
    out[i] = static_cast<std::uint8_t>('0' + value % 10);
  return length;
}

inline std::size_t putText(const char* text, std::uint8_t* out) {
  const std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return length;
}

// The pieces of a text, put one after the other: the fixed start of a text format's file.
class TextParts {
 public:
  void add(std::initializer_list<const char*> parts) {
    for (const char* part : parts)
      parts_[count_++] = part;
  }
  std::uint64_t length() const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count_; ++i)
      total += std::strlen(parts_[i]);
    return total;
  }
  // Puts the pieces at out; answers where they end.
  std::uint8_t* put(std::uint8_t* out) const {
    for (std::size_t i = 0; i < count_; ++i)
      out += putText(parts_[i], out);
    return out;
  }

 private:
  const char* parts_[32] = {};
  std::size_t count_ = 0;
};

inline void putLittle16(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void putLittle32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void putBig32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
inline std::uint32_t little16(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0] | in[1] << 8);
}
inline std::uint32_t little32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// The checks every reader starts with.
inline int checkReader(const std::uint8_t* bytes, std::size_t size, MonoBitmap* bitmap,
                       AllocFn alloc, ReleaseFn release) {
  if (bitmap == nullptr || alloc == nullptr || release == nullptr) return formatNoOutput;
  if (bytes == nullptr && size != 0) return formatNoInput;
  return formatOk;
}

// Makes the width x height bitmap a reader fills, into a record of the reader's own, so that
// the caller's stays untouched until the whole file is read; answers formatOk,
// formatImageTooLarge or formatNoMemory.
inline int createImage(MonoBitmap* image, std::uint64_t width, std::uint64_t height,
                       AllocFn alloc) {
  if (width > INT32_MAX || height > INT32_MAX) return formatImageTooLarge;
  *image = MonoBitmap{};
  switch (bitmapCreate(image, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                       alloc)) {
    case bitmapOk:
      return formatOk;
    case bitmapTooLarge:
      return formatImageTooLarge;
    default:
      return formatNoMemory;
  }
}

// Hands a reader's finished image to the caller's record.
inline int keepImage(MonoBitmap* image, MonoBitmap* bitmap) {
  *bitmap = *image;
  return formatOk;
}

// Gives a reader's image back after a refusal part way; answers status.
inline int dropImage(MonoBitmap* image, ReleaseFn release, int status) {
  bitmapRelease(image, release);
  return status;
}

// A cursor over the bytes of a text format (PBM's header, XBM).
struct TextCursor {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t at = 0;

  bool atEnd() const { return at >= size; }
  int peek() const { return at < size ? bytes[at] : -1; }
  std::size_t left() const { return size - at; }
  bool startsWith(const char* text) const {
    const std::size_t length = std::strlen(text);
    return left() >= length && std::memcmp(bytes + at, text, length) == 0;
  }
};

inline bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
inline bool isDigit(int c) {
  return c >= '0' && c <= '9';
}
inline bool isIdentifierStart(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool isIdentifierPart(int c) {
  return isIdentifierStart(c) || isDigit(c);
}

// The name the options give: theirs, or formatDefaultName; null when it is no identifier.
inline const char* arrayName(const FormatOptions* options) {
  const char* name =
      options != nullptr && options->name != nullptr ? options->name : formatDefaultName;
  return formatCheckName(name) == formatOk ? name : nullptr;
}

}  // namespace formats_internal

#endif  // RASTERQUILL_FORMAT_INTERNAL_H
