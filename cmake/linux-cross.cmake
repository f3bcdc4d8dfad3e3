# SPDX-License-Identifier: MIT
# The shared part of the toolchain files for Linux on another processor
# (aarch64-linux-gnu.cmake, arm-linux-gnueabihf.cmake, s390x-linux-gnu.cmake):
# Debian's cross compiler for VELDRIX_CROSS_TRIPLET, the target's libraries
# (GoogleTest from the target architecture's libgtest-dev, installed with
# dpkg --add-architecture) from /usr/lib/TRIPLET, and qemu-user as the
# emulator that runs the tests and the end-to-end scripts on this machine.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${VELDRIX_CROSS_TRIPLET}-g++ REQUIRED)

# The target's packages install into /usr/lib/TRIPLET, its C library and
# compiler runtime into /usr/TRIPLET; find_package looks in
# /usr/lib/TRIPLET/cmake.
set(CMAKE_LIBRARY_ARCHITECTURE ${VELDRIX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${VELDRIX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The tests, the end-to-end scripts and the sample run start the program
# through qemu-user. -L: the target's dynamic loader and libraries are those
# of the cross compiler, in /usr/TRIPLET. LD_LIBRARY_PATH keeps the loader
# to them: it would otherwise follow the host's /etc/ld.so.cache to
# /lib/TRIPLET, where the target's libc6 package (needed by dpkg-shlibdeps)
# puts another build of the C library, and a program with the loader of
# one build and the C library of another crashes in fork(). -U LD_PRELOAD:
# faketime, run around qemu, preloads its library into qemu (which takes
# the program's clock from the host's C library), not into the program.
# Without qemu the programs build and nothing runs them here.
find_program(VELDRIX_QEMU NAMES qemu-${VELDRIX_QEMU_PROCESSOR}-static qemu-${VELDRIX_QEMU_PROCESSOR})
if(VELDRIX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${VELDRIX_QEMU} -U LD_PRELOAD -E LD_LIBRARY_PATH=/usr/${VELDRIX_CROSS_TRIPLET}/lib
      -L /usr/${VELDRIX_CROSS_TRIPLET})
endif()
