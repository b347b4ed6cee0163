# What every program of the project gets, beside its own sources and libraries.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-program.cmake)
endif()

# rasterquill_program(TARGET DESCRIPTION): TARGET at the top of the build tree, a stable place
# for the tests and the packages, and linked as a program of the project is.
#
# Elsewhere than on Windows, the C++ runtime is linked in: a run is short, and loading libstdc++
# and libgcc_s at start-up cost about a quarter of a whole 1 KB conversion. The sanitizers bring
# runtimes of their own that expect the shared ones, so their builds keep them. The runtime's
# clean-up hook stays visible, so that valgrind can still give back the runtime's own blocks at
# exit. Only the parts of the runtime the program calls are kept (--gc-sections): the rest would
# be mapped and relocated at every start for nothing. On Windows: the resources, entry point and
# link of windows-program.cmake, DESCRIPTION going into the version resource.
function(rasterquill_program target description)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  if(WIN32)
    rasterquill_windows_program(${target} "${description}")
  elseif(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections
                        -Wl,--export-dynamic-symbol=_ZN9__gnu_cxx9__freeresEv)
  endif()
endfunction()
