# The Debian packages, one per install component: rasterquill (the program) and
# librasterquill-dev (the files for building against the libraries). Build them with the
# "package" workflow preset, which also brings Debian's build flags.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rasterquill)
set(CPACK_PACKAGE_VENDOR "the author of rasterQuill")
set(CPACK_PACKAGE_CONTACT "the author of rasterQuill <rasterquill@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://example.org/rasterquill/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Each package's own synopsis is the first line of its description, not a shared summary.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_options.cmake)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME rasterquill)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION [[turn a drawing made of text characters into a WBMP image
rasterQuill reads a text file and writes the black-and-white image it draws
as an uncompressed WBMP file (type 0, the Wireless Application Protocol
bitmap). Each line of the text becomes a row of pixels and each byte a pixel:
spaces and full stops are white background, every other byte is black ink.
Short lines are padded with background on the right.

Every run also prints a short banner and writes its author's résumé, an HTML
page carried inside the program, to cv.html in the current directory.

wbmptotext goes the other way: it turns any WBMP type 0 image back into a
drawing that rasterQuill reads, '#' for black and '.' for white, or draws the
image on the terminal with block characters, scaled down to fit.]])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME librasterquill-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION [[WBMP codec and text utilities of rasterQuill (development files)
The libraries that the rasterQuill program is built on, for other programs:
a one-bit-per-pixel image with pixel access and a WBMP (type 0) writer and
reader, and the loading of text files under text-mode rules with the
splitting of text in place. They are plain C++17 functions over plain
records; every block of memory comes from functions the caller supplies.

This package holds the headers, the static libraries, a CMake package
(find_package(rasterQuill)) and a pkg-config file (rasterquill).]])

include(CPack)
