#include "encoding.h"

#include <cstdint>
#include <cstring>

#include "rasterquill/textutil.h"

namespace {

constexpr unsigned char utf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr std::uint32_t highSurrogates = 0xD800;  // D800..DBFF: the first unit of a pair
constexpr std::uint32_t lowSurrogates = 0xDC00;   // DC00..DFFF: the second unit of a pair
constexpr std::uint32_t surrogateEnd = 0xE000;
constexpr std::uint32_t firstPairedCode = 0x10000;  // the first code that needs a pair
constexpr std::uint32_t lastCode = 0x10FFFF;
constexpr std::uint32_t asciiEnd = 0x80;

bool isHigh(std::uint32_t unit) {
  return unit >= highSurrogates && unit < lowSurrogates;
}

bool isLow(std::uint32_t unit) {
  return unit >= lowSurrogates && unit < surrogateEnd;
}

// The UTF-16 unit at place, in the byte order the mark gave.
std::uint32_t unitAt(const char* place, bool littleEndian) {
  const auto first = static_cast<unsigned char>(place[0]);
  const auto second = static_cast<unsigned char>(place[1]);
  return littleEndian ? (std::uint32_t{second} << 8 | first) : (std::uint32_t{first} << 8 | second);
}

// UTF-16 from just after its mark, in place: one byte a character, as textutil.h says.
char* decodeUtf16(char* text, char* end, bool littleEndian) {
  char* out = text;
  const char* in = text + 2;
  // Each character takes at least two bytes in and gives one out: out stays behind in.
  while (end - in >= 2) {
    const std::uint32_t unit = unitAt(in, littleEndian);
    in += 2;
    if (isHigh(unit) && end - in >= 2 && isLow(unitAt(in, littleEndian))) in += 2;
    *out++ = unit < asciiEnd ? static_cast<char>(unit) : textWideCharacter;
  }
  // A last byte with no partner is still something the file holds: one more character.
  if (in != end) *out++ = textWideCharacter;
  return out;
}

}  // namespace

char* decodeByteOrder(char* text, char* end) {
  const auto size = static_cast<std::size_t>(end - text);
  if (size >= sizeof utf8Mark && std::memcmp(text, utf8Mark, sizeof utf8Mark) == 0) {
    std::memmove(text, text + sizeof utf8Mark, size - sizeof utf8Mark);
    return end - sizeof utf8Mark;
  }
  if (size < 2) return end;
  const std::uint32_t mark = unitAt(text, true);
  if (mark == 0xFEFF) return decodeUtf16(text, end, true);   // FF FE: little-endian
  if (mark == 0xFFFE) return decodeUtf16(text, end, false);  // FE FF: big-endian
  return end;
}

std::size_t utf8ToUtf16(const char* text, std::size_t size, wchar_t* units, std::size_t capacity) {
  std::size_t count = 0;  // never more than the bytes read so far
  const auto put = [&](std::uint32_t unit) {
    if (count < capacity) units[count] = static_cast<wchar_t>(unit);
    ++count;
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < size;) {
    const std::uint32_t lead = bytes[i];
    std::size_t length = 1;
    std::uint32_t code = lead;
    std::uint32_t least = 0;  // below it, the sequence is longer than it needs to be
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07, least = firstPairedCode;
    } else if (lead >= asciiEnd) {
      return textNotConvertible;
    }
    if (size - i < length) return textNotConvertible;
    for (std::size_t k = 1; k < length; ++k) {
      const std::uint32_t next = bytes[i + k];
      if ((next & 0xC0) != 0x80) return textNotConvertible;
      code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > lastCode) return textNotConvertible;
    if (code >= firstPairedCode) {
      put(highSurrogates + ((code - firstPairedCode) >> 10));
      put(lowSurrogates + ((code - firstPairedCode) & 0x3FF));
    } else {
      put(code);  // a surrogate written alone in three bytes comes back alone
    }
    i += length;
  }
  return count;
}

std::size_t utf16ToUtf8(const wchar_t* units, std::size_t count, char* text, std::size_t capacity) {
  // At most three bytes a unit (four for the two units of a pair).
  if (count > SIZE_MAX / 3) return textNotConvertible;
  std::size_t size = 0;
  const auto put = [&](std::uint32_t byte) {
    if (size < capacity) text[size] = static_cast<char>(byte);
    ++size;
  };
  for (std::size_t i = 0; i < count;) {
    const auto unit = static_cast<std::uint32_t>(units[i]);
    if (unit >= firstPairedCode) return textNotConvertible;  // no UTF-16 unit (a 32-bit wchar_t)
    std::uint32_t code = unit;
    ++i;
    if (isHigh(unit) && i < count && isLow(static_cast<std::uint32_t>(units[i]))) {
      code = firstPairedCode + ((unit - highSurrogates) << 10) +
             (static_cast<std::uint32_t>(units[i]) - lowSurrogates);
      ++i;
    }
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      put(0xC0 | code >> 6), put(0x80 | (code & 0x3F));
    } else if (code < firstPairedCode) {
      put(0xE0 | code >> 12), put(0x80 | (code >> 6 & 0x3F)), put(0x80 | (code & 0x3F));
    } else {
      put(0xF0 | code >> 18), put(0x80 | (code >> 12 & 0x3F)), put(0x80 | (code >> 6 & 0x3F)),
          put(0x80 | (code & 0x3F));
    }
  }
  return size;
}
