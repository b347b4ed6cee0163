// The program with one leak added: the valgrind check must refuse it although every run answers
// the exit status the check expects.
#include <cstdlib>

#include "rasterquill/converter.h"

namespace {
void* volatile leaked = nullptr;
}

int main(int argc, char** argv) {
  leaked = std::malloc(64);
  leaked = nullptr;  // the only pointer to the block is gone: definitely lost
  return runProgram(argc, argv);
}
