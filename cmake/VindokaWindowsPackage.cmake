# What a Windows user gets: the stripped vindoka.exe with the texts that go
# with it, as a zip (vindoka-<version>-win64.zip) and as a per-user installer
# built by makensis (vindoka-<version>-win64-setup.exe), both at the top of
# the build tree and both made by the default target.
#
# The README in them says which Qt is inside and where its source is. For a
# Qt built by tools/windows-qt.sh that is read off the Qt's own record
# (<Qt prefix>/vindoka/build-info.txt, beside its licence texts); for another
# Qt, give VINDOKA_QT_LICENSE_DIR (with LGPL-3.0-only.txt, GPL-3.0-only.txt
# and a copyright file) and VINDOKA_QT_SOURCE ("<package> <version>").

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VINDOKA_WINDOWS_ARCH win64)
  set(VINDOKA_NSIS_TARGET amd64-unicode)
else()
  set(VINDOKA_WINDOWS_ARCH win32)
  set(VINDOKA_NSIS_TARGET x86-unicode)
endif()
set(vindoka_package_name vindoka-${PROJECT_VERSION}-${VINDOKA_WINDOWS_ARCH})
set(VINDOKA_ZIP ${PROJECT_BINARY_DIR}/${vindoka_package_name}.zip)
set(VINDOKA_INSTALLER ${PROJECT_BINARY_DIR}/${vindoka_package_name}-setup.exe)
set(VINDOKA_STAGE ${PROJECT_BINARY_DIR}/windows-package)

# ---- The executable: stripped where it is built, in an optimised build ----
target_link_options(vindoka PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

# ---- Which Qt is inside, and its licence texts ----
set(VINDOKA_QT_LICENSE_DIR "${QT6_INSTALL_PREFIX}/vindoka" CACHE PATH
    "Folder with the Windows Qt's licence texts (LGPL-3.0-only.txt, GPL-3.0-only.txt, debian-copyright)")
set(vindoka_qt_info ${VINDOKA_QT_LICENSE_DIR}/build-info.txt)
set(VINDOKA_QT_SOURCE_PACKAGE qt6-base)
set(VINDOKA_QT_SOURCE_VERSION "")
set(VINDOKA_QT_COMPILER "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
set(VINDOKA_QT_VERSION ${Qt6_VERSION})
if(EXISTS ${vindoka_qt_info})
  file(STRINGS ${vindoka_qt_info} vindoka_qt_lines)
  foreach(line IN LISTS vindoka_qt_lines)
    if(line MATCHES "^source_package=(.*)")
      set(VINDOKA_QT_SOURCE_PACKAGE ${CMAKE_MATCH_1})
    elseif(line MATCHES "^source_version=(.*)")
      set(VINDOKA_QT_SOURCE_VERSION ${CMAKE_MATCH_1})
    elseif(line MATCHES "^compiler=(.*)")
      set(VINDOKA_QT_COMPILER ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()
set(VINDOKA_QT_SOURCE "${VINDOKA_QT_SOURCE_PACKAGE} ${VINDOKA_QT_SOURCE_VERSION}" CACHE STRING
    "The source the Windows Qt was built from: Debian source package and version")
string(REPLACE " " ";" vindoka_qt_source "${VINDOKA_QT_SOURCE}")
list(LENGTH vindoka_qt_source vindoka_qt_source_words)
if(NOT vindoka_qt_source_words EQUAL 2)
  message(FATAL_ERROR "VINDOKA_QT_SOURCE must be \"<package> <version>\", not \"${VINDOKA_QT_SOURCE}\"")
endif()
list(GET vindoka_qt_source 0 VINDOKA_QT_SOURCE_PACKAGE)
list(GET vindoka_qt_source 1 VINDOKA_QT_SOURCE_VERSION)
# Without Qt's licence texts there is nothing to hand out: the exe alone is
# built (against a Qt of one's own, say).
foreach(f LGPL-3.0-only.txt GPL-3.0-only.txt debian-copyright)
  if(NOT EXISTS ${VINDOKA_QT_LICENSE_DIR}/${f})
    message(WARNING "No zip and no installer: Qt's ${f} is not in VINDOKA_QT_LICENSE_DIR "
                    "(${VINDOKA_QT_LICENSE_DIR}); tools/windows-qt.sh puts it there")
    return()
  endif()
endforeach()

# ---- The texts, with Windows' line ends ----
function(vindoka_windows_text from to)
  file(READ ${from} text)
  file(CONFIGURE OUTPUT ${VINDOKA_STAGE}/${to} CONTENT "${text}" @ONLY NEWLINE_STYLE CRLF)
endfunction()
set(vindoka_windows_dir ${PROJECT_SOURCE_DIR}/resources/windows)
vindoka_windows_text(${vindoka_windows_dir}/README.txt.in README.txt)
vindoka_windows_text(${vindoka_windows_dir}/OLVASSEL.txt.in OLVASSEL.txt)
# Licence texts as they are: nothing in them is substituted.
function(vindoka_windows_verbatim from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  # Written only when changed, so that configuring again repacks nothing.
  file(WRITE ${PROJECT_BINARY_DIR}/CMakeFiles/${to}.new "${text}")
  file(COPY_FILE ${PROJECT_BINARY_DIR}/CMakeFiles/${to}.new ${VINDOKA_STAGE}/${to} ONLY_IF_DIFFERENT)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
endfunction()
vindoka_windows_verbatim(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
vindoka_windows_verbatim(${VINDOKA_QT_LICENSE_DIR}/LGPL-3.0-only.txt Qt-LGPL-3.0.txt)
vindoka_windows_verbatim(${VINDOKA_QT_LICENSE_DIR}/GPL-3.0-only.txt Qt-GPL-3.0.txt)
vindoka_windows_verbatim(${VINDOKA_QT_LICENSE_DIR}/debian-copyright Qt-copyright.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${vindoka_windows_dir}/README.txt.in ${vindoka_windows_dir}/OLVASSEL.txt.in)
set(vindoka_package_files OLVASSEL.txt README.txt LICENSE.txt Qt-LGPL-3.0.txt Qt-GPL-3.0.txt
                          Qt-copyright.txt)
list(TRANSFORM vindoka_package_files PREPEND ${VINDOKA_STAGE}/ OUTPUT_VARIABLE vindoka_package_files_in_stage)


# ---- The zip: the stripped exe and the texts, at the zip's top ----
find_program(VINDOKA_ZIP_TOOL zip DOC "Info-ZIP's zip, for the smallest zip (else CMake's own)")
if(VINDOKA_ZIP_TOOL)
  set(vindoka_zip_command ${VINDOKA_ZIP_TOOL} -q -9 -X -D ${VINDOKA_ZIP})
else()
  set(vindoka_zip_command ${CMAKE_COMMAND} -E tar cf ${VINDOKA_ZIP} --format=zip)
endif()
add_custom_command(
  OUTPUT ${VINDOKA_ZIP} ${VINDOKA_STAGE}/vindoka.exe
  COMMAND ${CMAKE_STRIP} -o ${VINDOKA_STAGE}/vindoka.exe $<TARGET_FILE:vindoka>
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VINDOKA_ZIP}
  COMMAND ${vindoka_zip_command} vindoka.exe ${vindoka_package_files}
  WORKING_DIRECTORY ${VINDOKA_STAGE}
  DEPENDS vindoka ${vindoka_package_files_in_stage}
  COMMENT "Packing ${vindoka_package_name}.zip"
  VERBATIM)
add_custom_target(vindoka_zip ALL DEPENDS ${VINDOKA_ZIP})

# ---- The installer ----
find_program(VINDOKA_MAKENSIS makensis DOC "makensis (Debian package nsis), which builds the installer")
if(VINDOKA_MAKENSIS)
  set(VINDOKA_ICON ${PROJECT_SOURCE_DIR}/resources/vindoka.ico)
  configure_file(${vindoka_windows_dir}/vindoka.nsi.in ${PROJECT_BINARY_DIR}/vindoka.nsi @ONLY)
  add_custom_command(
    OUTPUT ${VINDOKA_INSTALLER}
    COMMAND ${VINDOKA_MAKENSIS} -V2 -NOCD -INPUTCHARSET UTF8 ${PROJECT_BINARY_DIR}/vindoka.nsi
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    DEPENDS ${VINDOKA_ZIP} ${PROJECT_BINARY_DIR}/vindoka.nsi ${VINDOKA_ICON}
    COMMENT "Building ${vindoka_package_name}-setup.exe"
    VERBATIM)
  add_custom_target(vindoka_installer ALL DEPENDS ${VINDOKA_INSTALLER})
else()
  message(STATUS "makensis not found (Debian package nsis): no installer")
endif()

if(BUILD_TESTING)
  add_subdirectory(tests/windows)
endif()
