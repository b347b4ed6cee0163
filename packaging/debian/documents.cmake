# The copyright file (machine-readable, it holds the licence) and the changelog that every
# Debian package carries in /usr/share/doc/<package>/.
set(RASTERQUILL_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/copyright)
set(RASTERQUILL_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog)
set(RASTERQUILL_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)

# The changelog's newest entry is the release being built.
file(READ ${RASTERQUILL_CHANGELOG} changelog_text LIMIT 200)
string(REGEX MATCH "^[^\n]*" changelog_head "${changelog_text}")
if(NOT changelog_head MATCHES "^rasterquill \\(([^)]*)\\) " OR
   NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${RASTERQUILL_CHANGELOG} does not begin with an entry for "
                      "${PROJECT_VERSION}: \"${changelog_head}\"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RASTERQUILL_CHANGELOG})

add_custom_command(OUTPUT ${RASTERQUILL_CHANGELOG_GZ}
  COMMAND gzip -9nc ${RASTERQUILL_CHANGELOG} > ${RASTERQUILL_CHANGELOG_GZ}
  DEPENDS ${RASTERQUILL_CHANGELOG} VERBATIM)
add_custom_target(changelog ALL DEPENDS ${RASTERQUILL_CHANGELOG_GZ})
