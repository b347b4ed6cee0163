# What every Windows program of the project gets: a manifest and a version resource made from
# the project's version (windres), the UTF-16 command line (wmain, -municode), and a lean,
# hardened link: unused sections dropped, terminal-server aware, and (checked by a test) dynamic
# base, NX and high-entropy addresses.
enable_language(RC)

# rasterquill_windows_program(TARGET DESCRIPTION): TARGET's resources, entry point and link.
function(rasterquill_windows_program target description)
  set(RASTERQUILL_RC_NAME ${target})
  set(RASTERQUILL_RC_DESCRIPTION ${description})
  set(RASTERQUILL_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in
                 ${RASTERQUILL_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in
                 ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  # For the test that finds it in the program.
  set(RASTERQUILL_MANIFEST_${target} ${RASTERQUILL_RC_MANIFEST} CACHE INTERNAL "")
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
                              OBJECT_DEPENDS ${RASTERQUILL_RC_MANIFEST})
  target_link_options(${target} PRIVATE -municode -Wl,--gc-sections -Wl,--tsaware
                      -Wl,--dynamicbase -Wl,--nxcompat)
  # High-entropy addresses exist for 64-bit programs only.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
  endif()
endfunction()
