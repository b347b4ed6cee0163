#include "rasterquill/document.h"

#include <cstring>

namespace {

// Writes a 0-terminated string as a text stream of the console would: each LF as CR LF.
void writeTextMode(const char* text, std::FILE* stream) {
  for (;;) {
    const char* lineFeed = std::strchr(text, '\n');
    if (lineFeed == nullptr) {
      std::fputs(text, stream);
      return;
    }
    std::fwrite(text, 1, static_cast<std::size_t>(lineFeed - text), stream);
    std::fputs("\r\n", stream);
    text = lineFeed + 1;
  }
}

}  // namespace

void expandDocument(const unsigned char* packed, std::FILE* stream) {
  // Entries and codes are bytes; read as chars they are plain 0-terminated strings.
  const char* place = reinterpret_cast<const char*>(packed);
  const char* entries[documentEntryCount + 1] = {};  // slot 0 stays empty: no code names it
  for (int k = 1; k <= documentEntryCount; ++k) {
    entries[k] = place;
    place += std::strlen(place) + 1;
  }
  for (const unsigned char* code = reinterpret_cast<const unsigned char*>(place); *code != 0;
       ++code) {
    writeTextMode(entries[*code], stream);
  }
}

void printBanner(std::FILE* stream) {
  std::fprintf(stream,
               "\n"
               "Logiciels downloadables sur %s\n"
               "Quand on les utilise, ils recopient mon CV, merci de le lire...\n"
               "\n",
               downloadAddress);
}
