# The compiler and linker flags that Debian builds its packages with, as dpkg-buildflags gives
# them, with every hardening feature on: stack protector, _FORTIFY_SOURCE, format checks,
# relro and bind-now (PIE is the compiler's default there). DEB_*FLAGS_APPEND and the like in
# the environment are honoured, as in any package build.
option(RASTERQUILL_DPKG_BUILDFLAGS "Build with the flags of Debian's packages (dpkg-buildflags)" OFF)
if(RASTERQUILL_DPKG_BUILDFLAGS)
  find_program(DPKG_BUILDFLAGS_PROGRAM dpkg-buildflags REQUIRED)
  # Stack clash and control-flow protection, which hardening-check looks for and newer
  # dpkg-buildflags give, are added here where the compiler has them. (On Debian 12 a program
  # still ends up without the CET property: the C library's start files lack it.)
  include(CheckCXXCompilerFlag)
  set(maint_append "")
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "HAVE${flag}" have_flag)
    check_cxx_compiler_flag(${flag} ${have_flag})
    if(${have_flag})
      string(APPEND maint_append " ${flag}")
    endif()
  endforeach()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # From the source folder, so that -ffile-prefix-map maps it away.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              "DEB_CXXFLAGS_MAINT_APPEND=${maint_append}" ${DPKG_BUILDFLAGS_PROGRAM} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE dpkg_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${dpkg_CPPFLAGS} ${dpkg_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${dpkg_LDFLAGS}")
  message(STATUS "dpkg-buildflags: ${dpkg_CPPFLAGS} ${dpkg_CXXFLAGS} | ${dpkg_LDFLAGS}")
endif()
