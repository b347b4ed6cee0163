# 64-bit IBM Z Linux (big-endian), run under qemu-s390x; see linux-cross.cmake.
set(LINUX_TRIPLET s390x-linux-gnu)
set(LINUX_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
