# SPDX-License-Identifier: MIT
# Cross-building for 64-bit big-endian IBM Z Linux (s390x) with Debian's
# g++-s390x-linux-gnu, tested under qemu-user: the build that shows a byte
# order taken for granted.
#   cmake -S . -B build-s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VELDRIX_CROSS_TRIPLET s390x-linux-gnu)
set(VELDRIX_QEMU_PROCESSOR s390x)
set(VELDRIX_DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
