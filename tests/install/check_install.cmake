# Installs the build tree into a fresh prefix, checks the installed layout, and builds the
# consumer project against it twice, through find_package and through pkg-config, and runs
# both. Run by CTest with BUILD_DIR, SOURCE_DIR, WORK_DIR, VERSION, the install folders
# (BINDIR, LIBDIR, INCLUDEDIR, DATADIR, MANDIR), PKG_CONFIG (empty when there is none), the
# build's compiler and flags, and RUNNER, the emulator that runs the target's programs (a list,
# empty in a native build).
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file ${BINDIR}/rasterQuill ${MANDIR}/man1/rasterQuill.1.gz
        ${BINDIR}/wbmptotext ${MANDIR}/man1/wbmptotext.1.gz
        ${DATADIR}/doc/rasterquill/README.md ${DATADIR}/doc/rasterquill/copyright
        ${DATADIR}/doc/rasterquill/changelog.gz ${DATADIR}/doc/librasterquill-dev/copyright
        ${DATADIR}/doc/librasterquill-dev/changelog.gz
        ${INCLUDEDIR}/rasterquill/bitmap.h ${INCLUDEDIR}/rasterquill/textutil.h
        ${LIBDIR}/librasterquill_bitmap.a ${LIBDIR}/librasterquill_textutil.a
        ${LIBDIR}/cmake/rasterQuill/rasterQuillConfig.cmake ${LIBDIR}/pkgconfig/rasterquill.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Through find_package. The consumer asks for no C++ standard and is configured for an older
# one: the package's targets must raise it to the C++17 their headers need.
set(consumer ${WORK_DIR}/consumer)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${consumer}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_CXX_STANDARD=14 -DCMAKE_CXX_EXTENSIONS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
file(STRINGS ${consumer}/CMakeCache.txt found REGEX "^rasterQuill_DIR:")
if(NOT found STREQUAL "rasterQuill_DIR:PATH=${prefix}/${LIBDIR}/cmake/rasterQuill")
  message(FATAL_ERROR "find_package found another rasterQuill: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${consumer})
file(READ ${consumer}/compile_commands.json commands)
if(NOT commands MATCHES "-std=c\\+\\+17 ")
  message(FATAL_ERROR "the consumer was not built as C++17:\n${commands}")
endif()
run(${RUNNER} ${consumer}/consumer)

# Through pkg-config, this prefix's file only, with a plain compiler command in strict C++17.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --modversion rasterquill OUTPUT_VARIABLE pc_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT pc_version STREQUAL VERSION)
    message(FATAL_ERROR "rasterquill.pc says version ${pc_version}, the project ${VERSION}")
  endif()
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs rasterquill OUTPUT_VARIABLE pc_flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT pc_flags MATCHES "^-I${prefix}/${INCLUDEDIR} -L${prefix}/${LIBDIR} ")
    message(FATAL_ERROR "rasterquill.pc does not point into ${prefix}: ${pc_flags}")
  endif()
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
  run(${CXX_COMPILER} -std=c++17 -pedantic-errors ${cxx_flags}
      ${SOURCE_DIR}/tests/install/consumer/main.cpp ${pc_flags} ${linker_flags}
      -o ${WORK_DIR}/consumer_pkgconfig)
  run(${RUNNER} ${WORK_DIR}/consumer_pkgconfig)
else()
  message("pkg-config not found: the consumer is not built through rasterquill.pc")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
