# Debian package of Vindóka, built with `cpack -G DEB` in the build tree.
# The shared-library dependencies are worked out by dpkg-shlibdeps (from
# dpkg-dev) from what the executable links, so they follow the Qt the package
# was built against.
set(VINDOKA_PACKAGE_MAINTAINER "Vindóka fejlesztői <vindoka@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vindoka)
set(CPACK_PACKAGE_VENDOR "Vindóka fejlesztői")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VINDOKA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multiplication table practice for children")
set(CPACK_PACKAGE_DESCRIPTION [=[
Vindóka drills the multiplication table and the matching divisions, for
the tables 1 to 10 or a random one. The pupil types the answer, hears
short sound cues and sees how many questions were asked and how many
answers were right or wrong. The program speaks Hungarian.

A Vindóka a szorzótáblát és a bennfoglalást gyakoroltatja az 1-től 10-ig
terjedő táblákkal vagy egy véletlenszerűen választottal. A tanuló beírja a
választ, rövid hangjelzéseket hall, és látja, hány kérdést kapott, és
hány válasza volt jó vagy rossz.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian ships stripped binaries; the debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME vindoka)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VINDOKA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's style sheet asks for Arial; Liberation Sans has its metrics, so
# the texts fit their boxes. Fonts are found at run time, not linked.
# Qt's platform plugins are loaded at run time too. The X11 one (xcb), for X11
# and XWayland, comes with libqt6gui6, which the program links. qt6-wayland
# adds the native Wayland one: without it a Wayland desktop gets a warning and
# XWayland, with it the window is native there, so it is recommended.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

include(CPack)
