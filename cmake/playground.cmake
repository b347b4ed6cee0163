# The playground page, shipped by the builds that package the programs (the windows, windows32
# and package presets set RASTERQUILL_BUILD_PLAYGROUND): the page is built here, by a WebAssembly
# build of this same source tree in playground-wasm/ (Debian's emscripten, as the wasm preset),
# so that a packaging build needs no other build first. Off, the page is not installed.
option(RASTERQUILL_BUILD_PLAYGROUND
       "Build the playground page with emscripten and install it with the programs" OFF)
if(RASTERQUILL_BUILD_PLAYGROUND)
  # Stop here, naming the package to install, rather than part way through the build.
  set(RASTERQUILL_EMSCRIPTEN_CHECK_ONLY ON)
  include(${PROJECT_SOURCE_DIR}/cmake/emscripten.cmake)
  unset(RASTERQUILL_EMSCRIPTEN_CHECK_ONLY)
  find_program(NODE_PROGRAM node NO_CMAKE_FIND_ROOT_PATH)
  if(NOT NODE_PROGRAM)
    message(FATAL_ERROR "node is missing, which builds the playground page: install Debian's "
                        "package `nodejs` (apt-get install nodejs)")
  endif()
  include(ExternalProject)
  set(playgroundBuild ${PROJECT_BINARY_DIR}/playground-wasm)
  # The page this build ships, for its install rules and its tests.
  set(RASTERQUILL_PLAYGROUND_PAGE ${playgroundBuild}/playground.html)
  # Built every time: the WebAssembly build's own rules (the page's depfile) then decide what
  # is out of date. The module stays in that build: npm/ holds the wasm preset's.
  ExternalProject_Add(playground_page
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${playgroundBuild}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/emscripten.cmake
               -DCMAKE_BUILD_TYPE=Release -DRASTERQUILL_PROGRAMS=OFF -DRASTERQUILL_TESTS=OFF
               -DRASTERQUILL_NPM_COPY=OFF -DRASTERQUILL_WERROR=${RASTERQUILL_WERROR}
               -DNODE_PROGRAM=${NODE_PROGRAM}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${playgroundBuild} --target playground -j 4
    BUILD_BYPRODUCTS ${RASTERQUILL_PLAYGROUND_PAGE}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
else()
  set(RASTERQUILL_PLAYGROUND_PAGE "")
endif()

# rasterquill_install_playground(DESTINATION [COMPONENT]): installs the page there, where this
# build makes it.
function(rasterquill_install_playground destination)
  if(NOT RASTERQUILL_BUILD_PLAYGROUND)
    message(STATUS "The playground page is not installed: RASTERQUILL_BUILD_PLAYGROUND is off")
    return()
  endif()
  install(FILES ${RASTERQUILL_PLAYGROUND_PAGE} DESTINATION ${destination} ${ARGN})
endfunction()
