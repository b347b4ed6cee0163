#include "rasterquill/wbmptotext.h"

#ifdef _WIN32
#include <cstdlib>

#include "rasterquill/fileio.h"

// Windows hands the command line over as UTF-16 (wmain, linked with -municode); the run gets it
// as UTF-8, every name as typed.
int wmain(int argc, wchar_t** argv) {
  char** arguments = argumentsToUtf8(argc, argv);
  if (arguments == nullptr) return wbmptotextFailed;
  const int status = runWbmpToText(argc, arguments);
  std::free(arguments);
  return status;
}
#else
int main(int argc, char** argv) {
  return runWbmpToText(argc, argv);
}
#endif
