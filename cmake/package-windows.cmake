# The Windows zip: the programs, the README, the licence and the manual rendered as an HTML page,
# all in one folder. `cpack -G ZIP` in the build makes rasterquill-<version>-win64.zip (win32 for
# a 32-bit build).
install(TARGETS rasterQuill wbmptotext RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)

find_program(GROFF_PROGRAM groff REQUIRED)
set(RASTERQUILL_MANUAL ${PROJECT_BINARY_DIR}/rasterQuill.html)
add_custom_command(OUTPUT ${RASTERQUILL_MANUAL}
  COMMAND ${GROFF_PROGRAM} -man -Thtml -P-l ${PROJECT_SOURCE_DIR}/converter/rasterQuill.1
          > ${RASTERQUILL_MANUAL}
  DEPENDS ${PROJECT_SOURCE_DIR}/converter/rasterQuill.1 VERBATIM)
add_custom_target(manual ALL DEPENDS ${RASTERQUILL_MANUAL})
install(FILES ${RASTERQUILL_MANUAL} DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(windowsArchitecture win64)
else()
  set(windowsArchitecture win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME rasterquill)
set(CPACK_PACKAGE_VENDOR "the author of rasterQuill")
set(CPACK_PACKAGE_FILE_NAME rasterquill-${PROJECT_VERSION}-${windowsArchitecture})
set(CPACK_STRIP_FILES ON)
include(CPack)
