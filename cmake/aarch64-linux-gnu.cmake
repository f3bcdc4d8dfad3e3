# SPDX-License-Identifier: MIT
# Cross-building for 64-bit ARM Linux (arm64: Raspberry Pi OS 64-bit,
# Debian arm64) with Debian's g++-aarch64-linux-gnu, tested under qemu-user:
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELDRIX_CROSS_TRIPLET aarch64-linux-gnu)
set(VELDRIX_QEMU_PROCESSOR aarch64)
set(VELDRIX_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
