#include "rasterquill/fileio.h"

#include <cstdint>
#include <cstdlib>

#if defined(_WIN32)
#include <malloc.h>
#elif __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The aligned allocation pair of the platform: MinGW and MSVC have no std::aligned_alloc.
#if defined(_WIN32)
void* alignedAllocate(std::size_t alignment, std::size_t byteCount) {
  // _aligned_malloc adds the alignment and a pointer to the size without checking (wine's and
  // older C libraries' do): a size that near the top would wrap and get a tiny block.
  if (byteCount > SIZE_MAX - alignment - sizeof(void*)) return nullptr;
  return _aligned_malloc(byteCount, alignment);
}
void alignedFree(void* block) {
  _aligned_free(block);
}
#else
void* alignedAllocate(std::size_t alignment, std::size_t byteCount) {
  return std::aligned_alloc(alignment, byteCount);
}
void alignedFree(void* block) {
  std::free(block);
}
#endif

// Asks the system to fault in the whole pages of a block now, with one call instead of one trap
// per page later. Only a hint: where the system has no such call, or refuses it (a kernel older
// than 5.14), the pages fault in on first touch as usual.
void prefault([[maybe_unused]] void* block, [[maybe_unused]] std::size_t byteCount) {
#ifdef MADV_POPULATE_WRITE
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + byteCount) / page * page;
  if (first >= end) return;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

void* blockAlloc(std::size_t byteCount) {
  // Rounded up to a whole number of alignment units, as aligned_alloc requires; 0 asks for one.
  if (byteCount > SIZE_MAX - (blockAlignment - 1)) return nullptr;
  const std::size_t units = byteCount == 0 ? 1 : (byteCount + blockAlignment - 1) / blockAlignment;
  const std::size_t rounded = units * blockAlignment;
  void* block = alignedAllocate(blockAlignment, rounded);
  if (block != nullptr && rounded >= prefaultMinBytes) prefault(block, rounded);
  return block;
}

void blockRelease(void* block) {
  alignedFree(block);
}
