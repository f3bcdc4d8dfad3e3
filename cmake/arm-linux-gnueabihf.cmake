# SPDX-License-Identifier: MIT
# Cross-building for 32-bit ARM Linux with hardware floating point (armhf:
# Raspberry Pi OS 32-bit, Debian armhf) with Debian's
# g++-arm-linux-gnueabihf, tested under qemu-user:
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VELDRIX_CROSS_TRIPLET arm-linux-gnueabihf)
set(VELDRIX_QEMU_PROCESSOR arm)
set(VELDRIX_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
