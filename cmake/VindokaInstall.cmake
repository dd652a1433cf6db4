# Install layout of a Linux desktop program: the executable, its desktop
# entry, its AppStream record and its icon in every hicolor size. The file
# names all follow the application id, which is also the name the program
# gives Qt as its desktop file name.
include(GNUInstallDirs)

set(VINDOKA_APP_ID hu.vindoka.Vindoka)

install(TARGETS vindoka RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
  set(vindoka_desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
  install(FILES ${vindoka_desktop_dir}/${VINDOKA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${VINDOKA_METAINFO}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # Only the application's own icons, should anything else land in the folder.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          FILES_MATCHING PATTERN "${VINDOKA_APP_ID}.png" PATTERN "${VINDOKA_APP_ID}.svg")
  # Named as Debian expects it; any other system reads it just as well.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vindoka RENAME copyright)
endif()
