# Installs the manual page, the user's guide, the copyright file and the changelog, and describes the Debian
# package that `cpack -G DEB` builds from the install tree. Included by the top-level
# CMakeLists.txt after the program's own install().
include(GNUInstallDirs)

set(DRAVSEEK_MAINTAINER "DRAVSEEK developers <maintainers@users.noreply.c-seed-992b48e5.example>")
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

# The copyright file in the machine-readable form, made from LICENSE: its copyright line, and
# its permission notice and disclaimer as the licence text (each line indented, an empty line
# written as " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyrightLine "${licence}")
set(DRAVSEEK_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission" permission)
if(NOT copyrightLine OR permission EQUAL -1)
  message(FATAL_ERROR "LICENSE has no copyright line or no permission notice")
endif()
string(SUBSTRING "${licence}" ${permission} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
set(DRAVSEEK_LICENSE_TEXT " ${terms}")
configure_file(${packaging}/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog's newest entry must be this version: the package is named after both.
file(STRINGS ${packaging}/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^dravseek \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${newest}\", not version ${PROJECT_VERSION}")
endif()

set(DRAVSEEK_MANPAGE ${PROJECT_SOURCE_DIR}/man/dravseek.1)
# The user's guide that the farewell names, beside the sample list in the source and with the
# manual page and the copyright file when installed.
install(FILES ${PROJECT_SOURCE_DIR}/sample/DSEEK2_1.DOC DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample list beside it, for a first try: copied to an empty directory and searched, as the
# manual page's EXAMPLES show.
install(FILES ${PROJECT_SOURCE_DIR}/sample/DRAV0494.NAM DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Debian installs manual pages compressed; man and man -w find the .gz as they find the plain
# page. Without gzip the plain page is installed instead.
find_program(GZIP_EXECUTABLE gzip)
if(GZIP_EXECUTABLE)
  set(compressed ${PROJECT_BINARY_DIR}/man/dravseek.1.gz)
  # -n leaves the name and time out of the header, so the same page gives the same bytes.
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${DRAVSEEK_MANPAGE} > ${compressed}
    DEPENDS ${DRAVSEEK_MANPAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(dravseek_manpage ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # A native package's changelog, compressed the same way.
  set(changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${packaging}/changelog > ${changelog}
    DEPENDS ${packaging}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(dravseek_changelog ALL DEPENDS ${changelog})
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${DRAVSEEK_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${packaging}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dravseek)
set(CPACK_PACKAGE_VENDOR "DRAVSEEK developers")
set(CPACK_PACKAGE_CONTACT "${DRAVSEEK_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "search a DRAVLIST of bulletin-board systems for up to 50 words")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "DRAVSEEK reads a dated plain-text list of bulletin-board systems, a DRAVLIST\n"
  "such as DRAV0494.NAM, and copies every line that holds one of up to 50 typed\n"
  "words, ignoring case, into RESULTS.TXT under a heading per word. It shows its\n"
  "progress on a red 80x25 colour text screen and can send the results to a\n"
  "printer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DRAVSEEK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A native package: the version is the project's, with no Debian revision.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The program links libtinfo, the C++ runtime and libc. dpkg-shlibdeps names them with the
# versions the build really needs; where it (or the file utility that CPack runs first) is
# missing, the packages are named without versions.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
find_program(FILE_EXECUTABLE file)
if(DPKG_SHLIBDEPS_EXECUTABLE AND FILE_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libtinfo6")
endif()
# Two libraries are loaded only when needed: the print scheduler's client library for printing
# to a print queue (without it the printer is the device or command set, as on a machine without
# a scheduler), and the literal-set library for long lists with several words (without it each
# word's matches are found by its own search, the same lines a little slower).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcups2")
if(HYPERSCAN_FOUND)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", libhyperscan5")
endif()

include(CPack)
