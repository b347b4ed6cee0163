# 64-bit ARM Linux, run under qemu-aarch64; see linux-cross.cmake.
set(LINUX_TRIPLET aarch64-linux-gnu)
set(LINUX_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
