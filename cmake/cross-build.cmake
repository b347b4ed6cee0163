# The build machine's side of a cross build: a runner for the target's programs (wine, for the
# tests and their discovery), GoogleTest built for the target from its sources, and the host
# tools of the build (the page packer, and the program itself to compare against) built for the
# build machine.

# wine, with a prefix of this build's own so that runs start quiet and nothing outside the build
# tree is touched. Off where wine cannot run the target's programs (then the tests are built but
# not run).
option(RASTERQUILL_WINE "Run the Windows programs of a cross build under wine" OFF)
if(RASTERQUILL_WINE)
  find_program(WINE_PROGRAM wine REQUIRED)
  find_program(WINESERVER_PROGRAM wineserver REQUIRED)
  set(RASTERQUILL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine)
  set(RASTERQUILL_WINE_RUN ${PROJECT_BINARY_DIR}/wine-run)
  set(RASTERQUILL_WINE_SERVER_LINGER 10)  # seconds
  file(CONFIGURE OUTPUT ${RASTERQUILL_WINE_RUN} @ONLY CONTENT [[#!/bin/sh
# Runs a Windows program of this build under wine, in the build's own prefix, with wine silent.
export WINEPREFIX='@RASTERQUILL_WINE_PREFIX@' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
# wine ends the prefix's server a moment after its last program exits, and a program that starts
# in that moment can be ended with it (status 1, nothing written): runs that follow each other
# keep one server, which stays a while after the last (where one runs already, this answers 2
# and the run uses that one). It holds none of the run's streams.
'@WINESERVER_PROGRAM@' -p@RASTERQUILL_WINE_SERVER_LINGER@ < /dev/null > /dev/null 2>&1
exec '@WINE_PROGRAM@' "$@"
]])
  file(CHMOD ${RASTERQUILL_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RASTERQUILL_WINE_RUN})
  # The first run in a new prefix builds it and reports that on standard error; do it here, so
  # that no test sees it.
  if(NOT EXISTS ${RASTERQUILL_WINE_PREFIX}/system.reg)
    message(STATUS "Making the wine prefix ${RASTERQUILL_WINE_PREFIX}")
    execute_process(COMMAND ${RASTERQUILL_WINE_RUN} wineboot --init OUTPUT_QUIET ERROR_QUIET
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${RASTERQUILL_WINE_PREFIX}
                            wineserver --wait COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()

# GoogleTest for the target, built once at configure time from the sources the system ships
# (Debian: googletest), and then found like an installed one.
if(RASTERQUILL_TESTS AND NOT RASTERQUILL_FUZZ)
  set(RASTERQUILL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(gtestRoot ${PROJECT_BINARY_DIR}/googletest)
  set(gtestConfigDir ${gtestRoot}/install/lib/cmake/GTest)
  if(NOT EXISTS ${gtestConfigDir}/GTestConfig.cmake)
    message(STATUS "Building GoogleTest from ${RASTERQUILL_GTEST_SOURCE}")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S ${RASTERQUILL_GTEST_SOURCE} -B ${gtestRoot}/build
              -G ${CMAKE_GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
              -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF
              -DCMAKE_INSTALL_PREFIX=${gtestRoot}/install
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${gtestRoot}/build --target install -j 8
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(GTest_DIR ${gtestConfigDir} CACHE PATH "GoogleTest built for the target" FORCE)
endif()

# The host tools, from this same source tree configured for the build machine; the programs'
# alone need them.
if(NOT RASTERQUILL_PROGRAMS)
  return()
endif()
include(ExternalProject)
set(hostBuild ${PROJECT_BINARY_DIR}/host)
set(RASTERQUILL_HOST_PACKER ${hostBuild}/document/packDocument)
set(RASTERQUILL_HOST_PROGRAM ${hostBuild}/rasterQuill)
set(RASTERQUILL_HOST_PACKED_PAGE ${hostBuild}/document/packed_document.cpp)
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${hostBuild}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DRASTERQUILL_TESTS=OFF
             -DRASTERQUILL_WERROR=${RASTERQUILL_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${hostBuild} --target packDocument rasterQuill -j 4
  BUILD_BYPRODUCTS ${RASTERQUILL_HOST_PACKER} ${RASTERQUILL_HOST_PROGRAM}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
