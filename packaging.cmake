# SPDX-License-Identifier: GPL-3.0-or-later
# Licensed under the GNU General Public License, version 3 or later; see LICENSE.
# Install rules and the Debian package. `cmake --install build` installs the
# programs and the desktop files; `cpack` (through scripts/package) makes
# the .deb.

install(TARGETS sonvaro sonvaro-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET sonvaro-ctl)
  install(TARGETS sonvaro-ctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian wants the package's own changelog compressed beside its copyright.
set(changelog ${CMAKE_BINARY_DIR}/data/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${GZIP_PROGRAM}
          ${PROJECT_SOURCE_DIR}/data/changelog ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/data/changelog
  VERBATIM)
add_custom_target(sonvaro_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Nobody reads mail for the project yet, so the default names an address in
# the domain reserved to be undeliverable (RFC 2606) rather than one that
# looks real; whoever packages it sets their own.
set(SONVARO_MAINTAINER "Sonvaro panel maintainers <maintainers@sonvaro.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Sonvaro")
set(CPACK_PACKAGE_CONTACT ${SONVARO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel for the Sonvaro stereo audio processor")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SONVARO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the binaries need, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 platform plugin comes with libqt6gui6; the Wayland one is a
# package of its own, loaded at run time where shlibdeps cannot see it.
# Without it the window goes through XWayland, which works as well.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
# CPack puts the summary first and indents the rest; an empty line becomes
# the " ." of a new paragraph.
set(CPACK_PACKAGE_DESCRIPTION
"Sonvaro Panel sets the master volume, left and right attenuation, bass,
treble, the active stereo input, the input gain and loudness of a Sonvaro
audio processor on a serial line. Every change is sent at once as a
one-byte command at 38400 baud; the positions of the controls are kept
between runs and sent to the device again at the next start.

sonvaro-ctl reads and sets the running panel's controls over the
session bus, for scripts, the desktop's volume keys and status bars.
The package also holds sonvaro-sim, a simulated device on a
pseudo-terminal, for trying the panel without the hardware.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
