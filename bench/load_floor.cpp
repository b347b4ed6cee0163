// The floor of loading a whole file, as rasterQuill must: one block of size + 1 bytes from the
// converter's own allocator (64-byte aligned, faulted in at once), filled by one fread. Built
// and timed by run.py beside the converters.
#include <cstdio>

#include "rasterquill/fileio.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return 1;
  const long size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return 1;
  auto* block = static_cast<char*>(blockAlloc(static_cast<std::size_t>(size) + 1));
  if (block == nullptr) return 1;
  const std::size_t read = std::fread(block, 1, static_cast<std::size_t>(size), file);
  block[read] = 0;
  std::fclose(file);
  blockRelease(block);
  return read == static_cast<std::size_t>(size) ? 0 : 1;
}
