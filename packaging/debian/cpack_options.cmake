# Read by CPack for each generator. CPackDeb puts CPACK_PACKAGE_DESCRIPTION_SUMMARY (from
# project()) before every component's description unless it is the default one; the Debian
# packages each open their description with their own synopsis instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
