// document: the banner and the résumé page that every run of the program leaves behind.
//
// Contract
//   - packedDocument is read-only data built into the program: the page in a packed form, made
//     at build time from cv.html beside this module's sources. expandDocument turns it back into
//     the page as it writes it; nothing is allocated.
//   - The page is written with CR LF line ends, whatever the platform: each LF of the page goes
//     out as CR LF, as a text stream on the console the tool was made for writes it.
//   - Streams are <cstdio> streams, opened and closed by the caller.
//
// Packed form
//
//   dictionary   exactly 255 entries back to back, each a byte string and its 0 byte;
//                entry 1 starts at the first byte
//   codes        right after entry 255: one byte a code, 1..255, code k naming entry k
//   end          one 0 byte
//
//   The page is the entries named by the codes, in order. It cannot hold a 0 byte.
#ifndef RASTERQUILL_DOCUMENT_H
#define RASTERQUILL_DOCUMENT_H

#include <cstdint>
#include <cstdio>

// bannerText and downloadAddress (named in the banner and in the page), from banner.txt.
#include "rasterquill/banner.h"
// The page's file, in the current folder.
inline constexpr char documentFileName[] = "cv.html";
inline constexpr int documentEntryCount = 255;

extern const unsigned char packedDocument[];

// Writes the page packed in packed to stream, each LF as CR LF. Write errors are left in the
// stream's error state for the caller to examine.
void expandDocument(const unsigned char* packed, std::FILE* stream);

// The bytes expandDocument writes for packed: its page with each LF counted twice.
std::uint64_t expandedDocumentSize(const unsigned char* packed);

// Prints the banner, three lines, then an empty line.
void printBanner(std::FILE* stream);

#endif  // RASTERQUILL_DOCUMENT_H
