# Installing and packaging: the program, its manual page, the README and the
# examples for nightly runs.
#
#   cmake --install build --prefix DIR    bin/, share/man/man1/, share/doc/veldrix/
#   (cd build && cpack -G DEB)            a Debian package
#   (cd build-win && cpack -G ZIP)        Windows: veldrix.exe, README, manual as text
include(GNUInstallDirs)

set(VELDRIX_SCHEDULE_DIR ${CMAKE_SOURCE_DIR}/examples/schedule)

if(WIN32)
  # One flat folder: the program beside its documentation.
  install(TARGETS veldrix RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES ${VELDRIX_SCHEDULE_DIR}/veldrix-nightly.ps1 ${VELDRIX_SCHEDULE_DIR}/veldrix-task.cmd
          DESTINATION examples)

  # The manual page as plain text with CR LF line ends, where the host has a
  # roff formatter (groff or mandoc); without one the folder has no manual.
  find_program(VELDRIX_GROFF groff)
  find_program(VELDRIX_MANDOC mandoc)
  if(VELDRIX_GROFF OR VELDRIX_MANDOC)
    set(VELDRIX_MANUAL_TEXT ${CMAKE_BINARY_DIR}/veldrix.txt)
    add_custom_command(OUTPUT ${VELDRIX_MANUAL_TEXT}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${VELDRIX_GROFF} -DMANDOC=${VELDRIX_MANDOC}
              -DINPUT=${CMAKE_SOURCE_DIR}/doc/veldrix.1 -DOUTPUT=${VELDRIX_MANUAL_TEXT}
              -P ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/doc/veldrix.1 ${CMAKE_SOURCE_DIR}/cmake/render_manual.cmake
      VERBATIM)
    add_custom_target(manual_text ALL DEPENDS ${VELDRIX_MANUAL_TEXT})
    install(FILES ${VELDRIX_MANUAL_TEXT} DESTINATION .)
  else()
    message(STATUS "Neither groff nor mandoc found: the package holds no text manual")
  endif()
else()
  install(TARGETS veldrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/veldrix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(PROGRAMS ${VELDRIX_SCHEDULE_DIR}/veldrix-nightly.sh
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES ${VELDRIX_SCHEDULE_DIR}/crontab ${VELDRIX_SCHEDULE_DIR}/veldrix-nightly.service
                ${VELDRIX_SCHEDULE_DIR}/veldrix-nightly.timer
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(VELDRIX_PACKAGE_MAINTAINER "VELDRIX developers <veldrix@invalid>"
    CACHE STRING "The maintainer named in the packages")

set(CPACK_PACKAGE_NAME veldrix)
set(CPACK_PACKAGE_VENDOR Brelloq)
set(CPACK_PACKAGE_CONTACT ${VELDRIX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "newest-files list for the file areas of a BBS")
set(CPACK_PACKAGE_DESCRIPTION
    "VELDRIX walks a tree of BBS file areas, reads every description file whose
name matches a mask (the fixed-column listing of an area: name, size, date,
description, continuation lines), keeps the entries dated within a number of
days of today and writes them into one list, a text file that the BBS shows
its callers.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME veldrix-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
else()
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
