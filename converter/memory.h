// The memory functions the converter hands to the modules: the standard allocator, asked for
// 64-byte-aligned blocks, with large blocks faulted in by one call where the system offers it.
//
// Why aligned: the kernel copies a file into user memory markedly slower when the destination
// sits a few bytes past a page boundary, which is where a plain malloc puts a large block. Why
// faulted in: a fresh block otherwise costs one trap per page on first touch.
//
// Internal to the converter (and the benchmark's load floor); not installed.
#ifndef RASTERQUILL_CONVERTER_MEMORY_H
#define RASTERQUILL_CONVERTER_MEMORY_H

#include <cstddef>

// Blocks start on this boundary and their size is rounded up to a multiple of it.
inline constexpr std::size_t blockAlignment = 64;
// Blocks of at least this many bytes are faulted in when they are handed out.
inline constexpr std::size_t prefaultMinBytes = std::size_t{1} << 20;

// An AllocFn: a block of at least byteCount bytes on a blockAlignment boundary, or null (also
// when the rounded size would overflow). The caller owns it and gives it back with blockRelease.
void* blockAlloc(std::size_t byteCount);

// The ReleaseFn matching blockAlloc; null is accepted and ignored.
void blockRelease(void* block);

#endif  // RASTERQUILL_CONVERTER_MEMORY_H
