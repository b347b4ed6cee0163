# The Windows zip, made for Windows users: the program, a README.txt and LICENSE.txt with CR LF
# line ends, the manual with Windows examples rendered as an HTML page, the playground page, and
# an example drawing with its image, all in one folder. `cpack -G ZIP` in the build makes
# rasterquill-<version>-win64.zip (win32 for a 32-bit build).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(RASTERQUILL_WINDOWS_ARCH win64)
else()
  set(RASTERQUILL_WINDOWS_ARCH win32)
endif()

install(TARGETS rasterQuill wbmptotext RUNTIME DESTINATION .)

# The texts: the README filled in with the version, both with CR LF line ends.
set(windowsDir ${PROJECT_SOURCE_DIR}/packaging/windows)
configure_file(${windowsDir}/README.txt ${PROJECT_BINARY_DIR}/README.lf.txt @ONLY)
set(windowsTexts)
foreach(text README LICENSE)
  if(text STREQUAL README)
    set(input ${PROJECT_BINARY_DIR}/README.lf.txt)
  else()
    set(input ${PROJECT_SOURCE_DIR}/LICENSE)
  endif()
  set(output ${PROJECT_BINARY_DIR}/${text}.txt)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake VERBATIM)
  list(APPEND windowsTexts ${output})
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${windowsTexts})
install(FILES ${windowsTexts} DESTINATION .)

find_program(GROFF_PROGRAM groff REQUIRED)
set(RASTERQUILL_MANUAL ${PROJECT_BINARY_DIR}/rasterQuill.html)
add_custom_command(OUTPUT ${RASTERQUILL_MANUAL}
  COMMAND ${GROFF_PROGRAM} -man -Thtml -P-l ${windowsDir}/rasterQuill.1 > ${RASTERQUILL_MANUAL}
  DEPENDS ${windowsDir}/rasterQuill.1 VERBATIM)
add_custom_target(manual ALL DEPENDS ${RASTERQUILL_MANUAL})
install(FILES ${RASTERQUILL_MANUAL} DESTINATION .)

include(cmake/playground.cmake)
rasterquill_install_playground(.)

install(FILES ${PROJECT_SOURCE_DIR}/examples/house.txt ${PROJECT_SOURCE_DIR}/examples/house.wbmp
        DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME rasterquill)
set(CPACK_PACKAGE_VENDOR "the author of rasterQuill")
set(CPACK_PACKAGE_FILE_NAME rasterquill-${PROJECT_VERSION}-${RASTERQUILL_WINDOWS_ARCH})
set(CPACK_STRIP_FILES ON)
include(CPack)
