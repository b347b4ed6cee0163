# The WebAssembly builds (the wasm preset, and the playground page the packaging builds make):
# Debian's emscripten, and the instructions the module is built with.
set(RASTERQUILL_EMSCRIPTEN_TOOLCHAIN /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${RASTERQUILL_EMSCRIPTEN_TOOLCHAIN})
  message(FATAL_ERROR "emscripten is missing (no ${RASTERQUILL_EMSCRIPTEN_TOOLCHAIN}): install "
                      "Debian's package `emscripten` (apt-get install emscripten)")
endif()
# Included by a build for another target, only to check that emscripten is there.
if(RASTERQUILL_EMSCRIPTEN_CHECK_ONLY)
  return()
endif()
include(${RASTERQUILL_EMSCRIPTEN_TOOLCHAIN})
set(CMAKE_CXX_FLAGS_INIT "-msimd128 -msse2 -mbulk-memory")
