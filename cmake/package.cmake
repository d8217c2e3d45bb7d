# `make package` (cpack): a Debian package of what cmake/install.cmake installs.

# The files Debian asks of every package, in share/doc/shapegen: the
# compressed changelogs, the project's own (CHANGELOG.md) and the package's
# (packaging/changelog, in Debian's format), and the copyright file; and the
# lintian tags raised on purpose, each with its reason. Only the package's
# build (the "package" preset, scripts/build-package) installs them.
option(SHAPEGEN_DEBIAN_FILES "Install the files of the Debian package (changelogs, copyright)" OFF)
if(SHAPEGEN_DEBIAN_FILES)
  find_program(GZIP_PROGRAM gzip REQUIRED)
  set(package_docs "")
  foreach(pair "CHANGELOG.md;changelog.gz" "packaging/changelog;changelog.Debian.gz")
    list(GET pair 0 source)
    list(GET pair 1 name)
    set(output ${CMAKE_BINARY_DIR}/packaging/${name})
    add_custom_command(
      OUTPUT ${output}
      COMMAND sh -c "mkdir -p \"$(dirname \"$2\")\" && \"$0\" -9n < \"$1\" > \"$2\"" ${GZIP_PROGRAM}
              ${CMAKE_SOURCE_DIR}/${source} ${output}
      DEPENDS ${CMAKE_SOURCE_DIR}/${source}
      VERBATIM)
    list(APPEND package_docs ${output})
  endforeach()
  add_custom_target(package_docs ALL DEPENDS ${package_docs})
  install(FILES ${package_docs} packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME shapegen)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME shapegen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The SHAPEGEN developers <shapegen@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one step of a controller's procedure: alarm tune or random figure")
set(CPACK_PACKAGE_DESCRIPTION [=[
SHAPEGEN is started by a controller in a directory with two 1024-byte record
files. It reads RETURN.DTA, then either plays an alarm tune or draws one of
twelve random figures on a 320 x 200 screen with 256 colours, writes
CONTROL.DTA and ends, exactly as the DOS program it replaces did.

The display is a window of its own or a shared screen file that outlives
the run. shapegen-screen creates, shows and photographs screen files;
shapegen-render draws the figure of any start time without a display.]=])
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build's package is the target's (cmake/linux-ARCH.cmake); the build
# machine's otherwise.
if(shapegen_cross_architecture)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${shapegen_cross_architecture})
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries the programs link; shapegen loads the
# window's libraries itself when it opens a window, which it cannot see: xcb
# with its MIT-SHM and RandR parts on X11 (RandR 1.5's monitors), and
# libwayland-client on Wayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libxcb1, libxcb-shm0, libxcb-randr0 (>= 1.12), libwayland-client0")
# The alarm tune goes to a PulseAudio server (PipeWire's too) through
# libpulse.so.0, and without one to ALSA through libasound.so.2, both loaded
# by shapegen itself; without either it keeps its time in silence. The
# Wayland viewer reads its keys through libxkbcommon.so.0 when it is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpulse0, libasound2, libxkbcommon0")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
