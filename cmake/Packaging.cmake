# A Debian package of the installed files: `cpack -G DEB` in the build folder
# (scripts/package does it) writes tarnvale_<version>_<arch>.deb.
set(TARNVALE_MAINTAINER "Tarnvale developers <tarnvale@tarnvale.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial-port terminal with a text console and a hex dump")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnvale is a desktop terminal for engineers who talk to devices over serial
ports. Open a port with chosen line settings, type to the device, and see what
it sends as text, with a few escape sequences interpreted, and as a
hexadecimal dump with timestamps and start and end triggers. A second window
composes lines with control characters. All settings are kept in one INI file.
.
The package also holds tarnvale-devsim, a simulated serial device on a
pseudo-terminal, to try the terminal without hardware.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARNVALE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed by dpkg-shlibdeps from the libraries the binaries use.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
