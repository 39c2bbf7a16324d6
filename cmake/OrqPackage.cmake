# Packages of the Linux build: a Debian package and a tarball of the installed layout
# (cmake/OrqInstall.cmake), made by `cmake --build build/native --target package` into
# build/native/packages. The package's dependencies come from the shared libraries the installed
# programs and the module really link (dpkg-shlibdeps).
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME "orq-plyvo")
set(CPACK_PACKAGE_VENDOR "ORQ")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spectral resonance suppressor (VST 3 plug-in)")
set(CPACK_PACKAGE_CONTACT "ORQ <packages@orq.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://orq.invalid")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGE_FILE_NAME "orq-plyvo-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

# The tarball unpacks into one folder holding the prefix's tree (bin, lib/vst3, share).
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ORQ <packages@orq.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
# The package's long description; CPack puts the summary above it as the synopsis.
set(CPACK_PACKAGE_DESCRIPTION
    "ORQ Plyvo(i) suppresses resonances in the short-time Fourier domain: for
every frame it measures how far each frequency bin of the input (or of a
sidechain) stands above its spectral background and reduces it, weighted by a
sensitivity profile drawn with six frequency nodes.

This package holds the VST 3 plug-in (in /usr/lib/vst3, where hosts look), its
factory presets, and plyvo-render, which renders audio files through the
plug-in from the command line.")

include(CPack)
