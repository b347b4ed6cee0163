# Installation, the CMake package for other projects, and the Debian package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The reusable libraries, under names that do not clash in a shared lib folder.
set_target_properties(bitmap PROPERTIES OUTPUT_NAME rasterquill_bitmap EXPORT_NAME bitmap)
set_target_properties(textutil PROPERTIES OUTPUT_NAME rasterquill_textutil EXPORT_NAME textutil)
foreach(library bitmap textutil)
  target_include_directories(${library} PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

set(RASTERQUILL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rasterQuill)
set(RASTERQUILL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/rasterquill)

install(TARGETS rasterQuill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS bitmap textutil EXPORT rasterQuillTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES bitmap/include/rasterquill/bitmap.h textutil/include/rasterquill/textutil.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rasterquill)
install(EXPORT rasterQuillTargets NAMESPACE rasterQuill:: DESTINATION ${RASTERQUILL_CMAKE_DIR})
configure_package_config_file(cmake/rasterQuillConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rasterQuillConfig.cmake INSTALL_DESTINATION ${RASTERQUILL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rasterQuillConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rasterQuillConfig.cmake
              ${PROJECT_BINARY_DIR}/rasterQuillConfigVersion.cmake
        DESTINATION ${RASTERQUILL_CMAKE_DIR})

# Debian wants man pages compressed, and reproducibly so (-n: no name or time stamp).
set(RASTERQUILL_MAN_PAGE ${PROJECT_SOURCE_DIR}/converter/rasterQuill.1)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/rasterQuill.1.gz
  COMMAND gzip -9nc ${RASTERQUILL_MAN_PAGE} > ${PROJECT_BINARY_DIR}/rasterQuill.1.gz
  DEPENDS ${RASTERQUILL_MAN_PAGE} VERBATIM)
add_custom_target(man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/rasterQuill.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/rasterQuill.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE DESTINATION ${RASTERQUILL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rasterquill)
set(CPACK_PACKAGE_VENDOR "the author of rasterQuill")
set(CPACK_PACKAGE_CONTACT "the author of rasterQuill <rasterquill@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a drawing made of text characters into a WBMP image")
set(CPACK_PACKAGE_DESCRIPTION
    "rasterQuill reads a text file and writes the black-and-white WBMP image (type 0) it draws: each line is a row of pixels, each byte a pixel; spaces and full stops are white, every other byte is black. The package also holds the bitmap and text libraries, with their headers and CMake package, for other programs.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/rasterquill/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
