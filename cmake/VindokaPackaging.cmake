# Debian package of Vindóka, built with `cpack -G DEB` in the build tree.
# The shared-library dependencies are worked out by dpkg-shlibdeps (from
# dpkg-dev) from what the executable links, so they follow the Qt the package
# was built against.
set(VINDOKA_PACKAGE_MAINTAINER "Vindóka fejlesztői <vindoka@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

include(GNUInstallDirs)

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

# ---- Files only the package has (install component deb) ----
# Debian wants the licence as share/doc/vindoka/copyright in its own format,
# a changelog there, and the manual pages compressed; the upstream LICENSE and
# plain pages (component docs) stay out of the package.
set(vindoka_deb_dir ${PROJECT_BINARY_DIR}/deb-files)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE vindoka_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${vindoka_license}")
set(VINDOKA_COPYRIGHT ${CMAKE_MATCH_1})
# The licence's own text, as a copyright file's paragraph: indented by one
# space, an empty line written as " .".
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" vindoka_license "${vindoka_license}")
string(STRIP "${vindoka_license}" vindoka_license)
string(REGEX REPLACE "\n" "\n " vindoka_license " ${vindoka_license}")
string(REGEX REPLACE "\n \n" "\n .\n" VINDOKA_LICENSE_TEXT "${vindoka_license}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${vindoka_deb_dir}/copyright @ONLY)

find_program(VINDOKA_GZIP gzip DOC "gzip, for the files of the Debian package")
add_custom_command(OUTPUT ${vindoka_deb_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${vindoka_deb_dir}/changelog
  COMMAND ${VINDOKA_GZIP} -9 -n -f ${vindoka_deb_dir}/changelog
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
  VERBATIM)
add_custom_target(vindoka_deb_files ALL DEPENDS ${vindoka_deb_dir}/changelog.gz)

set(vindoka_deb_docdir ${CMAKE_INSTALL_DATADIR}/doc/vindoka)
install(FILES ${vindoka_deb_dir}/copyright ${vindoka_deb_dir}/changelog.gz
        DESTINATION ${vindoka_deb_docdir} COMPONENT deb EXCLUDE_FROM_ALL)
# Stripped as Debian's own tools strip: without the compiler's comment
# section either. Runs after component vindoka has put the program in place.
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vindoka\"
                  COMMAND_ERROR_IS_FATAL ANY)"
        COMPONENT deb EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};vindoka;/"
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")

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
