# Debian package of the installed tree: cpack -G DEB in the build folder.

# What Debian wants beside the programs: the copyright and the changelog, in
# /usr/share/doc/citemesh, the changelog gzipped without a time stamp. The
# package is Debian's own (its version has no Debian revision), so its
# changelog is changelog.gz.
string(TIMESTAMP CITEMESH_COPYRIGHT_YEAR "%Y" UTC)
set(CITEMESH_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CITEMESH_DEBIAN_DIR}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CITEMESH_DEBIAN_DIR}/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CITEMESH_DEBIAN_DIR}/changelog.gz
  COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$1.gz\"" ${GZIP} ${CITEMESH_DEBIAN_DIR}/changelog
  DEPENDS ${CITEMESH_DEBIAN_DIR}/changelog
  VERBATIM)
add_custom_target(citemesh_debian_changelog ALL DEPENDS ${CITEMESH_DEBIAN_DIR}/changelog.gz)
install(FILES ${CITEMESH_DEBIAN_DIR}/copyright ${CITEMESH_DEBIAN_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME citemesh)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${CITEMESH_MAKER_NAME}")
set(CPACK_PACKAGE_CONTACT "${CITEMESH_MAKER_NAME} <${CITEMESH_CONTACT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "checks bracketed citations against the reference list")
set(CPACK_PACKAGE_DESCRIPTION
    "Citemesh checks that the bracketed citations of a pasted document, such as [12]
or [Smith 2010], and the entries of its reference list match: it lists entries
never cited, citations without an entry and entry keys listed twice. The
package holds the desktop program citemesh and the command citemesh-check.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${CITEMESH_HOME_PAGE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps (dpkg-dev) derives the library dependencies from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libzip and libxml2 are opened when a document first needs them, so
# dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libzip4, libxml2")
if(CITEMESH_BUILD_GUI)
  # The SVG image and icon plugins are loaded at run time too. (The X11
  # platform plugin comes with libqt6gui6.)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libqt6svg6")
endif()

include(CPack)
