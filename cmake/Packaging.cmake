# The Debian package: `cpack -G DEB` in the build folder makes lumetta_<version>_<arch>.deb
# of everything `cmake --install` installs, under /usr. Library dependencies are found by
# dpkg-shlibdeps; what the program loads at run time without linking to it (GL drivers,
# Qt's platform, image format and icon plugins, the video codecs, the default CMYK colour
# profile) is listed here, as scripts/deps.sh installs it.
set(CPACK_PACKAGE_NAME lumetta)
set(CPACK_PACKAGE_VENDOR "The Lumetta developers")
set(CPACK_PACKAGE_CONTACT "The Lumetta developers <lumetta@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Portrait retouching: skin, tones, reshaping and looks")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libegl-mesa0, libgl1-mesa-dri, qt6-qpa-plugins, qt6-image-formats-plugins, libqt6svg6, gstreamer1.0-libav, gstreamer1.0-plugins-good, xdg-utils, libgs-common")
include(CPack)
