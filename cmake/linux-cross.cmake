# Cross-compiling for Linux on another processor with Debian's cross compilers
# (g++-aarch64-linux-gnu, g++-s390x-linux-gnu); the target's programs run under qemu-user
# (Debian: qemu-user), which takes the target's loader and libraries from the cross compilers'
# folder. Included by the toolchain file of each target; LINUX_TRIPLET names the target, such as
# aarch64-linux-gnu, and LINUX_PROCESSOR its processor as qemu names it, such as aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LINUX_PROCESSOR})
set(CMAKE_C_COMPILER ${LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LINUX_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QEMU_PROGRAM qemu-${LINUX_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM} -L /usr/${LINUX_TRIPLET})
