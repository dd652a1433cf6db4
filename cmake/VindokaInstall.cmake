# Install layout of a Linux desktop program: the executable, its desktop
# entry, its AppStream record and its icon in every hicolor size. The file
# names all follow the application id, which is also the name the program
# gives Qt as its desktop file name.
#
# Components: vindoka (the program and its data) and docs (the licence and
# the manual pages, doc/man/) make up an installation. The Debian package
# takes vindoka and, instead of docs, the files of the deb component, which no
# plain installation gets (cmake/VindokaPackaging.cmake).
include(GNUInstallDirs)

set(VINDOKA_APP_ID hu.vindoka.Vindoka)

install(TARGETS vindoka RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vindoka)

if(UNIX AND NOT APPLE)
  set(vindoka_desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
  install(FILES ${vindoka_desktop_dir}/${VINDOKA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT vindoka)
  install(FILES ${VINDOKA_METAINFO}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT vindoka)
  # Only the application's own icons, should anything else land in the folder.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT vindoka
          FILES_MATCHING PATTERN "${VINDOKA_APP_ID}.png" PATTERN "${VINDOKA_APP_ID}.svg")
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vindoka COMPONENT docs)
endif()
