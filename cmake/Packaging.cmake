# The Debian packages: `cpack -G DEB` in the build folder makes two packages of what
# `cmake --install` installs, under /usr:
#   lumetta          the program, its bundle, icon, desktop entry, metainfo and manual page;
#   lumetta-webpage  the settings' web pages (the one part that links Qt WebEngine),
#                    recommended by lumetta: without it those pages open in the desktop's browser.
# Library dependencies are found by dpkg-shlibdeps; what the program loads at run time
# without linking to it (GL drivers, Qt's platform, image format and icon plugins, the video
# codecs, the system fonts the bundle points at, the default CMYK colour profile) is listed here, as scripts/deps.sh installs it.
# Every install() names its component; anything that does not belongs to the program.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME program)
set(CPACK_COMPONENTS_ALL program webpage)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_PACKAGE_NAME lumetta)
set(CPACK_PACKAGE_VENDOR "The Lumetta developers")
set(CPACK_PACKAGE_CONTACT "The Lumetta developers <developers@lumetta.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://lumetta.org")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME lumetta)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
  "libegl-mesa0, libgl1-mesa-dri, qt6-qpa-plugins, qt6-image-formats-plugins, libqt6svg6, gstreamer1.0-libav, gstreamer1.0-plugins-good, xdg-utils, fonts-noto-core, fonts-lato, libgs-common")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS lumetta-webpage)
# The first line of each description is the package's summary.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "Portrait retouching: skin, tones, reshaping and looks
Lumetta opens on a browser of your photos. A photo opens in an editor with
brush tools for skin (clean, smooth, clarity, spot heal, clone, teeth,
redness, defocus), tone tools (lighten, darken, colour, saturate, lip colour,
eye shadow, skin tone, glitter), reshaping, and looks: colour grades blended
over the photo, with a vignette.
.
The finished photo is saved beside your photos, opened in another
application, cropped square, or exported as a layered Photoshop document to
a folder, Dropbox or Creative Cloud storage. The whole edit is drawn with
OpenGL ES 2.0, on the GPU or on Mesa's software renderer.")

set(CPACK_DEBIAN_WEBPAGE_PACKAGE_NAME lumetta-webpage)
set(CPACK_DEBIAN_WEBPAGE_PACKAGE_DEPENDS "lumetta (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WEBPAGE_DESCRIPTION "Web pages inside Lumetta's settings
Shows the about page, the help and the maker's pages of Lumetta's settings
inside the program's window, with Qt WebEngine. Without this package Lumetta
opens those pages in the desktop's web browser.")

include(CPack)

# Each package's documentation: the copyright file (the program's licence, and the licences
# of the fonts bundled with it) and the changelog, compressed as Debian keeps them.
function(lumetta_package_docs component package)
  set(changelog ${CMAKE_BINARY_DIR}/package-docs/${package}/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package-docs/${package}
    COMMAND sh -c "gzip -9n -c '${CMAKE_SOURCE_DIR}/cmake/debian/changelog' > '${changelog}'"
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog VERBATIM)
  add_custom_target(package_docs_${component} ALL DEPENDS ${changelog})
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${changelog}
          DESTINATION share/doc/${package} COMPONENT ${component})
endfunction()
lumetta_package_docs(program lumetta)
lumetta_package_docs(webpage lumetta-webpage)
