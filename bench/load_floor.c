/* The floor of loading a whole file, as rasterQuill must: one block of size + 1 bytes from
   malloc, filled by one fread. Built and timed by run.py beside the converters. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL || fseek(file, 0, SEEK_END) != 0) return 1;
  const long size = ftell(file);
  if (size < 0 || fseek(file, 0, SEEK_SET) != 0) return 1;
  char* block = malloc((size_t)size + 1);
  if (block == NULL) return 1;
  const size_t read = fread(block, 1, (size_t)size, file);
  block[read] = 0;
  fclose(file);
  free(block);
  return read == (size_t)size ? 0 : 1;
}
