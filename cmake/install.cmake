# Installation in two parts, which the Debian packages follow: the program (component
# "program") and the files for building against the libraries ("development").
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The reusable libraries, under names that do not clash in a shared lib folder. Their headers
# use C++17 (inline variables), which the exported targets ask of every consumer.
set_target_properties(bitmap PROPERTIES OUTPUT_NAME rasterquill_bitmap EXPORT_NAME bitmap)
set_target_properties(textutil PROPERTIES OUTPUT_NAME rasterquill_textutil EXPORT_NAME textutil)
foreach(library bitmap textutil)
  target_include_directories(${library} PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${library} INTERFACE cxx_std_17)
endforeach()

set(RASTERQUILL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rasterQuill)
set(RASTERQUILL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(RASTERQUILL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/rasterquill)
set(RASTERQUILL_DEV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/librasterquill-dev)

# The programs, their man pages and their documents.
install(TARGETS rasterQuill wbmptotext RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT program)
# Debian wants man pages compressed, and reproducibly so (-n: no name or time stamp).
foreach(page converter/rasterQuill wbmptotext/wbmptotext)
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.1.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${page}.1 > ${PROJECT_BINARY_DIR}/${name}.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/${page}.1 VERBATIM)
  add_custom_target(${name}_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/${name}.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT program)
endforeach()
include(packaging/debian/documents.cmake)
include(cmake/playground.cmake)
rasterquill_install_playground(${CMAKE_INSTALL_DATADIR}/rasterquill COMPONENT program)
# The README keeps its relative links where it is installed: what they name is installed beside
# it, in the same folders, and its link to LICENSE leads to the copyright file, which holds the
# licence there.
file(READ README.md readme)
string(REPLACE "](LICENSE)" "](copyright)" readme "${readme}")
file(WRITE ${PROJECT_BINARY_DIR}/README.md "${readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md)
install(FILES ${PROJECT_BINARY_DIR}/README.md CONTRIBUTING.md ${RASTERQUILL_COPYRIGHT}
              ${RASTERQUILL_CHANGELOG_GZ}
        DESTINATION ${RASTERQUILL_DOC_DIR} COMPONENT program)
install(DIRECTORY docs DESTINATION ${RASTERQUILL_DOC_DIR} COMPONENT program
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
install(FILES examples/rasterquill.png DESTINATION ${RASTERQUILL_DOC_DIR}/examples
        COMPONENT program)
# The JavaScript and playground documents link to the npm package's README.
install(FILES npm/README.md DESTINATION ${RASTERQUILL_DOC_DIR}/npm COMPONENT program)

# The libraries, their headers, the CMake package and the pkg-config file.
install(TARGETS bitmap textutil EXPORT rasterQuillTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES bitmap/include/rasterquill/bitmap.h textutil/include/rasterquill/textutil.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rasterquill COMPONENT development)
install(EXPORT rasterQuillTargets NAMESPACE rasterQuill:: DESTINATION ${RASTERQUILL_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(cmake/rasterQuillConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rasterQuillConfig.cmake INSTALL_DESTINATION ${RASTERQUILL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rasterQuillConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rasterQuillConfig.cmake
              ${PROJECT_BINARY_DIR}/rasterQuillConfigVersion.cmake
        DESTINATION ${RASTERQUILL_CMAKE_DIR} COMPONENT development)

# pkg-config wants absolute paths, and the prefix is known only when installing (cmake --install
# --prefix, CPack's staging), so the file is written then, from values fixed now.
foreach(dir includedir libdir)
  string(TOUPPER ${dir} kind)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${kind}})
    set(pc_${dir} ${CMAKE_INSTALL_${kind}})
  else()
    set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
install(CODE "
  set(pc_version [[${PROJECT_VERSION}]])
  set(pc_includedir [[${pc_includedir}]])
  set(pc_libdir [[${pc_libdir}]])
  configure_file([[${PROJECT_SOURCE_DIR}/cmake/rasterquill.pc.in]]
                 [[${PROJECT_BINARY_DIR}/rasterquill.pc]] @ONLY)"
  COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/rasterquill.pc DESTINATION ${RASTERQUILL_PKGCONFIG_DIR}
        COMPONENT development)
install(FILES ${RASTERQUILL_COPYRIGHT} ${RASTERQUILL_CHANGELOG_GZ}
        DESTINATION ${RASTERQUILL_DEV_DOC_DIR} COMPONENT development)

# Stripping as Debian's packages are stripped (CPack, cmake --install --strip): the program
# loses its symbols, and both lose the .comment and .note sections; the static libraries keep
# their symbols (they are for linking) and lose only their debugging sections.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    foreach(archive [[$<TARGET_FILE_NAME:bitmap>]] [[$<TARGET_FILE_NAME:textutil>]])
      execute_process(COMMAND [[${CMAKE_STRIP}]] --strip-debug --remove-section=.comment
                              --remove-section=.note --enable-deterministic-archives
                              \"\${root}/${CMAKE_INSTALL_LIBDIR}/\${archive}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()" COMPONENT development)
foreach(program rasterQuill wbmptotext)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND [[${CMAKE_STRIP}]] --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT program)
endforeach()

include(packaging/debian/package.cmake)
