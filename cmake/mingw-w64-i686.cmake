# 32-bit Windows with MinGW-w64 (size_t is 32 bits); see mingw-w64.cmake.
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
