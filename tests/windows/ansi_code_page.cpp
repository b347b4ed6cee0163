// Prints the ANSI code page the process runs under, so that a test can tell which code page a
// locale gave it.
#include <cstdio>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main() {
  return std::printf("%u\n", GetACP()) > 0 ? 0 : 1;
}
