// The byte scans under loading and splitting: the text-mode rules, counting a delimiter and
// cutting at it. Each comes in a portable form and, on x86, in SSE2 and AVX2 forms, on 64-bit ARM
// in a NEON form, that give the same results; textScanPath() picks the fastest one the processor
// runs, once.
//
// Internal to textutil and its tests; not installed.
#ifndef RASTERQUILL_TEXTSCAN_H
#define RASTERQUILL_TEXTSCAN_H

#include <cstddef>
#include <span>

struct TextScanPath {
  const char* name;
  // Applies the text-mode rules in place to the bytes [text, end): cuts at the first Ctrl-Z,
  // folds each CR LF into LF. Answers the new end (the text is never longer).
  char* (*applyTextModeRules)(char* text, char* end);
  // Number of bytes equal to byte in [text, end).
  std::size_t (*countByte)(const char* text, const char* end, char byte);
  // Overwrites the first cuts delimiters of [text, end) with 0, storing the place just past each
  // one in pieces[0], pieces[1], ...; the text holds at least cuts of them. Answers the place after
  // the last piece stored.
  char** (*cutAtByte)(char* text, char* end, char delimiter, char** pieces, std::size_t cuts);
};

// Every path this processor can run, the portable one first.
std::span<const TextScanPath> textScanPaths();

// The path the library uses: the last of textScanPaths().
const TextScanPath& textScanPath();

#endif  // RASTERQUILL_TEXTSCAN_H
