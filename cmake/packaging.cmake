# SPDX-License-Identifier: MIT
# Installing and packaging: the program, the nightly runner, their manual
# pages, the systemd units and their generator (the units from dist/), the README
# with the Markdown pages of doc/ it links to, and the examples.
#
#   cmake --install build --prefix DIR    bin/, share/man/man1/, share/doc/veldrix/, lib/systemd/system/,
#                                         lib/systemd/system-generators/
#   cmake --workflow --preset package     the Debian package, from the optimised build (build-package/)
#   (cd build-win && cpack -G ZIP)        Windows: veldrix.exe, veldrix-nightly.exe, README, doc/*.md,
#                                         manual as text
include(GNUInstallDirs)

# The Markdown pages beside the README, installed in a folder doc/ beside it
# so that its links lead to them.
set(VELDRIX_GUIDES building nightly pitfalls platforms source-layout testing)
list(TRANSFORM VELDRIX_GUIDES PREPEND ${CMAKE_SOURCE_DIR}/doc/)
list(TRANSFORM VELDRIX_GUIDES APPEND .md)

set(VELDRIX_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(VELDRIX_PACKAGE_MAINTAINER ${VELDRIX_COPYRIGHT_HOLDER}
    CACHE STRING "The maintainer named in the packages and the changelog")

# The manual pages carry the project's version: doc/NAME.1 with
# @PROJECT_VERSION@ filled in, in build/doc/. Nothing else in them is
# replaced (the list's header holds @X0B).
set(VELDRIX_MANUALS veldrix veldrix-nightly)
foreach(page ${VELDRIX_MANUALS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/${page}.1)
  file(READ ${CMAKE_SOURCE_DIR}/doc/${page}.1 text)
  string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/doc/${page}.1 "${text}")
endforeach()
# The copyright file and the changelog name the configured holder and
# maintainer.
configure_file(doc/copyright ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
configure_file(doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)

if(WIN32)
  # One flat folder: the program beside its documentation.
  install(TARGETS veldrix veldrix-nightly RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  install(FILES ${VELDRIX_GUIDES} DESTINATION doc)
  install(FILES ${VELDRIX_DIST_DIR}/veldrix-task.cmd ${VELDRIX_DIST_DIR}/veldrix-nightly.conf
          DESTINATION examples)

  # The manual page as plain text with CR LF line ends, where the host has a
  # roff formatter (groff or mandoc); without one the folder has no manual.
  find_program(VELDRIX_GROFF groff)
  find_program(VELDRIX_MANDOC mandoc)
  if(VELDRIX_GROFF OR VELDRIX_MANDOC)
    set(VELDRIX_MANUAL_TEXT ${CMAKE_BINARY_DIR}/veldrix.txt)
    add_custom_command(OUTPUT ${VELDRIX_MANUAL_TEXT}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${VELDRIX_GROFF} -DMANDOC=${VELDRIX_MANDOC}
              -DINPUT=${CMAKE_BINARY_DIR}/doc/veldrix.1 -DOUTPUT=${VELDRIX_MANUAL_TEXT}
              -P ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
      DEPENDS ${CMAKE_BINARY_DIR}/doc/veldrix.1 ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
      VERBATIM)
    add_custom_target(manual_text ALL DEPENDS ${VELDRIX_MANUAL_TEXT})
    install(FILES ${VELDRIX_MANUAL_TEXT} DESTINATION .)
  else()
    message(STATUS "Neither groff nor mandoc found: the package holds no text manual")
  endif()
else()
  # Manual pages and the changelog compressed as Debian wants them: gzip -9
  # without the name and time stamp, so that a build gives the same bytes.
  find_program(VELDRIX_GZIP gzip REQUIRED)
  set(compressed)
  foreach(file ${VELDRIX_MANUALS} changelog)
    if(file STREQUAL "changelog")
      set(source ${CMAKE_BINARY_DIR}/doc/changelog)
    else()
      set(source ${CMAKE_BINARY_DIR}/doc/${file}.1)
    endif()
    add_custom_command(OUTPUT ${source}.gz
      COMMAND ${VELDRIX_GZIP} -9n -c ${source} > ${source}.gz
      DEPENDS ${source}
      VERBATIM)
    list(APPEND compressed ${source}.gz)
  endforeach()
  add_custom_target(compressed_documents ALL DEPENDS ${compressed})

  # The units name the runner where this prefix puts it.
  foreach(unit veldrix-nightly@.service veldrix-nightly@.timer)
    configure_file(${VELDRIX_DIST_DIR}/${unit} ${CMAKE_BINARY_DIR}/units/${unit} @ONLY)
  endforeach()

  install(TARGETS veldrix veldrix-nightly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/doc/veldrix.1.gz ${CMAKE_BINARY_DIR}/doc/veldrix-nightly.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # systemd finds units of packages in /usr/lib/systemd/system and those of
  # local installations in /usr/local/lib/systemd/system.
  install(FILES ${CMAKE_BINARY_DIR}/units/veldrix-nightly@.service
                ${CMAKE_BINARY_DIR}/units/veldrix-nightly@.timer
          DESTINATION lib/systemd/system)
  # The generator that gives each service the folder of its list and its
  # user from /etc/veldrix/INSTANCE.conf.
  install(TARGETS veldrix-nightly-generator RUNTIME DESTINATION lib/systemd/system-generators)
  # lintian would have executables in libexec/, where systemd looks for no
  # generator; the override says so.
  install(FILES doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME veldrix)
  install(FILES README.md ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${VELDRIX_GUIDES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
  install(FILES ${VELDRIX_DIST_DIR}/crontab ${VELDRIX_DIST_DIR}/veldrix-nightly.conf
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(CPACK_PACKAGE_NAME veldrix)
set(CPACK_PACKAGE_VENDOR Brelloq)
set(CPACK_PACKAGE_CONTACT ${VELDRIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "newest-files list for the file areas of a BBS")
set(CPACK_PACKAGE_DESCRIPTION
    "VELDRIX walks a tree of BBS file areas, reads every description file whose
name matches a mask (the fixed-column listing of an area: name, size, date,
description, continuation lines), keeps the entries dated within a number of
days of today and writes them into one list, a text file that the BBS shows
its callers.
.
The package holds the program, the nightly runner veldrix-nightly, which
replaces the list only after a complete run, and systemd units that run it
every night for a configuration in /etc/veldrix.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build (the toolchain files in cmake/) packages for its target's
# Debian architecture, not for this machine's; dpkg-shlibdeps finds the
# target's libraries where its libc6, libstdc++6 and libgcc-s1 packages
# (dpkg --add-architecture) put them.
if(CMAKE_CROSSCOMPILING AND VELDRIX_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VELDRIX_DEBIAN_ARCHITECTURE})
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME veldrix-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR DEB)
  # The package holds the files where this configuration's units look for
  # them (the package preset: /usr).
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
endif()
include(CPack)
