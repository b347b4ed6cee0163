// packer: turns a page into the packed form that expandDocument reads back.
//
//   dictionary   exactly packedEntryCount entries, each a byte string and its 0 byte
//   codes        one byte a code, 1..255, code k naming entry k
//   end          one 0 byte
//
// Every byte of the page has an entry; the other slots go, one at a time, to the substring of
// 2 to 64 bytes that saves the most bytes on the current fewest-codes parse of the page (its
// codes saved, less its own bytes and 0 byte). Entries the parse leaves unused are dropped and
// their slots filled again, and the page is finally parsed into the fewest codes.
// Everything is deterministic: the same page always packs to the same bytes.
//
// A host tool's library: standard containers, no limits beyond memory.
#ifndef RASTERQUILL_PACKER_H
#define RASTERQUILL_PACKER_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t packedEntryCount = 255;

struct PackedPage {
  std::string bytes;                // dictionary, codes and the final 0
  std::size_t dictionaryBytes = 0;  // entries with their 0 bytes
  std::size_t codes = 0;
};

// Packs page. Returns the packed form, or nothing when the page holds a 0 byte (which the form
// cannot carry).
std::optional<PackedPage> packPage(std::string_view page);

#endif  // RASTERQUILL_PACKER_H
