# The Debian package: `cpack -G DEB` in the build tree writes morvane-tessvik_VERSION_ARCH.deb
# holding the installed layout of cmake/install.cmake under /usr. Its dependencies are those of
# the program's shared libraries (dpkg-shlibdeps) and at(1), which carries the automatic starts;
# gpsd (receivers shared through it) and fonts-wine (the Tahoma face the screens are drawn in)
# are recommended.
set(QIRN_PACKAGE_MAINTAINER "Morvane Tessvik maintainers <maintainers@morvane-tessvik.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane-tessvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "warns about reported flu cases near you")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QIRN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Morvane Tessvik reads the user's position from an NMEA GPS receiver (or takes
typed coordinates), fetches a KML feed of reported cases of a pandemic flu
and, when a case lies inside the chosen radius, shows a full-screen alarm with
a looped sound and a blinking LED, then a road map of the user and the closest
case. It can start itself at a chosen interval through at(1).")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "at")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gpsd, fonts-wine")
include(CPack)
