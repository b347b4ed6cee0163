#include "rasterquill/document.h"

#include <cstring>

namespace {

// The page goes out through a buffer of the expander's own, in large writes: most codes name an
// entry of a byte or two, and one stdio call per code would cost more than the rest of a small
// run.
constexpr std::size_t writeBufferBytes = 8192;
// An entry whose stream form (each LF as CR LF) fits in this many bytes is kept in that form,
// ready to be copied by one fixed-size move; longer ones are expanded byte by byte.
constexpr std::size_t shortEntryBytes = 16;

// The dictionary, walked once: where each entry starts and, for a short one, its stream form.
struct Dictionary {
  const char* text[documentEntryCount + 1] = {};  // slot 0 stays empty: no code names it
  // Bytes of the stream form of a short entry; shortEntryBytes + 1 for a long one.
  unsigned char length[documentEntryCount + 1] = {};
  unsigned char shortForm[documentEntryCount + 1][shortEntryBytes] = {};
};

// Walks entry k from place; answers the place right after its 0 byte.
const char* readEntry(const char* place, int k, Dictionary* dictionary) {
  dictionary->text[k] = place;
  unsigned char* form = dictionary->shortForm[k];
  std::size_t length = 0;
  for (; *place != 0; ++place) {
    const bool lineFeed = *place == '\n';
    if (length + 1 + lineFeed > shortEntryBytes) {
      length = shortEntryBytes + 1;  // long: walked on only to find its end
      continue;
    }
    if (lineFeed) form[length++] = '\r';
    form[length++] = static_cast<unsigned char>(*place);
  }
  dictionary->length[k] = static_cast<unsigned char>(length);
  return place + 1;
}

// Writes out the used bytes of buffer unless room more bytes still fit behind them; answers the
// bytes it then holds. A failed write stays in the stream's error state.
std::size_t makeRoom(const unsigned char* buffer, std::size_t used, std::size_t room,
                     std::FILE* stream) {
  if (used <= writeBufferBytes - room) return used;
  std::fwrite(buffer, 1, used, stream);
  return 0;
}

// Appends a long entry to buffer (used bytes held), writing the buffer out whenever it fills;
// answers the bytes it then holds.
std::size_t appendLong(const char* text, unsigned char* buffer, std::size_t used,
                       std::FILE* stream) {
  for (; *text != 0; ++text) {
    used = makeRoom(buffer, used, 2, stream);  // room for a CR LF
    if (*text == '\n') buffer[used++] = '\r';
    buffer[used++] = static_cast<unsigned char>(*text);
  }
  return used;
}

}  // namespace

void expandDocument(const unsigned char* packed, std::FILE* stream) {
  // Entries and codes are bytes; read as chars they are plain 0-terminated strings.
  const char* place = reinterpret_cast<const char*>(packed);
  Dictionary dictionary;
  for (int k = 1; k <= documentEntryCount; ++k)
    place = readEntry(place, k, &dictionary);

  unsigned char buffer[writeBufferBytes];
  std::size_t used = 0;
  for (const unsigned char* code = reinterpret_cast<const unsigned char*>(place); *code != 0;
       ++code) {
    used = makeRoom(buffer, used, shortEntryBytes, stream);
    const std::size_t length = dictionary.length[*code];
    if (length <= shortEntryBytes) {
      std::memcpy(buffer + used, dictionary.shortForm[*code], shortEntryBytes);
      used += length;
    } else {
      used = appendLong(dictionary.text[*code], buffer, used, stream);
    }
  }
  makeRoom(buffer, used, writeBufferBytes, stream);  // room for a whole buffer: the rest goes out
}

std::uint64_t expandedDocumentSize(const unsigned char* packed) {
  const char* place = reinterpret_cast<const char*>(packed);
  Dictionary dictionary;
  for (int k = 1; k <= documentEntryCount; ++k)
    place = readEntry(place, k, &dictionary);
  // Each entry's stream size once; a code adds at most that, so the sum of at most a code a byte
  // of the program's data cannot reach 2^64.
  std::uint64_t entryBytes[documentEntryCount + 1] = {};
  for (int k = 1; k <= documentEntryCount; ++k) {
    for (const char* text = dictionary.text[k]; *text != 0; ++text)
      entryBytes[k] += *text == '\n' ? 2 : 1;
  }
  std::uint64_t total = 0;
  for (const unsigned char* code = reinterpret_cast<const unsigned char*>(place); *code != 0;
       ++code) {
    total += entryBytes[*code];
  }
  return total;
}

void printBanner(std::FILE* stream) {
  std::fputs(bannerText, stream);
  std::fputc('\n', stream);
}
