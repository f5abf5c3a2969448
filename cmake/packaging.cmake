# Installs the manual page and describes the Debian package that `cpack -G DEB` builds from the
# install tree. Included by the top-level CMakeLists.txt after the program's own install().
include(GNUInstallDirs)

set(DRAVSEEK_MANPAGE ${PROJECT_SOURCE_DIR}/man/dravseek.1)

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
else()
  install(FILES ${DRAVSEEK_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dravseek)
set(CPACK_PACKAGE_VENDOR "DRAVSEEK developers")
set(CPACK_PACKAGE_CONTACT "DRAVSEEK developers")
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

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "DRAVSEEK developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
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

include(CPack)
