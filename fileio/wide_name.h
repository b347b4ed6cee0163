// Names at the Windows system boundary: UTF-8 inside, UTF-16 for the system's calls.
//
// Internal to fileio; not installed.
#ifndef RASTERQUILL_WIDE_NAME_H
#define RASTERQUILL_WIDE_NAME_H

#ifdef _WIN32
#include <string>

// The UTF-8 name as the UTF-16 one the system's calls take.
//   wide: receives it.
//   Returns false when name is no UTF-8 (wide is then empty) or there is no memory for it.
bool wideName(const char* name, std::wstring* wide);
#endif

#endif  // RASTERQUILL_WIDE_NAME_H
