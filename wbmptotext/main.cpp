#include "rasterquill/wbmptotext.h"

int main(int argc, char** argv) {
  return runWbmpToText(argc, argv);
}
