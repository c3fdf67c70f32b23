# The Debian package (make package): CPack's DEB generator over the install
# rules, so that the package holds exactly what cmake --install puts in place.
# dpkg-shlibdeps finds the run-time libraries the programs link (ncurses, the C
# and C++ run-time) for Depends; nothing of the build gets in.

set(VX3_PACKAGE_MAINTAINER "VX-3 operator suite maintainers <vx3-suite@example.org>"
    CACHE STRING "Maintainer of the Debian package, Name <address>")

# What Debian wants in /usr/share/doc/PACKAGE of a package: its copyright and
# its changelog, made from NEWS, both compressed as dh_compress would.
find_program(VX3_GZIP gzip REQUIRED)
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
add_custom_command(
  OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS -DOUTPUT=${changelog}
          -DPACKAGE=${PROJECT_NAME} -DMAINTAINER=${VX3_PACKAGE_MAINTAINER}
          -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMAND ${VX3_GZIP} -9nf ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMENT "" VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VX3_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator software of the VX-3 spinner magnetometer")
# The long description in lines of at most 79 characters, as dpkg shows it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Operator software of the VX-3 and VX-3A spinner magnetometers for\n"
  "rock-magnetism laboratories, on a serial port at 19200 baud.\n"
  "\n"
  "orvik measures the isothermal and anhysteretic remanence (IARM) of a\n"
  "specimen magnetized in six or three directions, with calibration and\n"
  "holder correction, and writes the data-file set and the IARM data file.\n"
  "vx3test is a test terminal with measurement series and their statistics,\n"
  "vx3servr a service terminal that logs the exchange with the instrument.\n"
  "iarmeval evaluates the remanence anisotropy tensors of the IARM data file\n"
  "(Hext and Jelinek statistics, bootstrap; CSV, MagIC and SVG output).\n"
  "vx3sim is a simulated instrument on a pseudo-terminal.")
include(CPack)
