# The suites of a Windows tree (cross-built with mingw-w64 against a static
# Qt for Windows), run under Wine through CTest's cross-compiling emulator:
# each test program runs in a Wine of its own (tests/with-wine.sh: a private
# prefix, Xvfb, openbox and PulseAudio) by tests/wine-exe.sh. Included from
# tests/CMakeLists.txt in place of the Linux suites.
#
# Left out of this tree, with the reason:
# - soundplayer, cues, soundrecovery_*, soak_*: they test the libpulse
#   player and record its sink from inside the test; the Windows player's
#   cues are judged by what the sink plays in wine_program instead.
# - xwindow, accessibility, hidpi, desktop_*, program, screenreader: they
#   need an X server, the accessibility bus, a Wayland desktop or Orca as
#   seen from a Linux program. wine_program drives the Windows program on
#   the X server Wine draws on, as program does the Linux one.
# - fuzz_strtoint: libFuzzer has no mingw-w64 runtime; strtoint runs the
#   table and the fuzz corpus's inputs stay a Linux check.
# - the packaging checks and servers_end_with_their_test: they look at the
#   Linux install tree, the Debian package and the Linux server scripts.

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_SOURCE_DIR}/with-wine.sh ${CMAKE_CURRENT_SOURCE_DIR}/wine-exe.sh)
endif()

# A static Qt links only the windows platform plugin; the suites that run
# offscreen need that one too.
function(vindoka_windows_plugins target)
  if(TARGET Qt6::QOffscreenIntegrationPlugin)
    qt_import_plugins(${target} INCLUDE Qt6::QOffscreenIntegrationPlugin)
  endif()
endfunction()

# What the window suites share: no sound recording here (that is libpulse's).
add_library(vindoka_testsupport STATIC
  support/audiocapture.h support/audiocapture.cpp
  support/boundedrun.h support/boundedrun.cpp
  support/testclips.h support/testclips.cpp)
target_include_directories(vindoka_testsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vindoka_testsupport PUBLIC Qt6::Core Qt6::Test PRIVATE vindoka_warnings)

# The player on Windows' sound service itself.
include(soundservice.cmake)

# Starting Wine and its prefix takes about 11 s of each run.
set(vindoka_wine_timeout 300)

add_executable(tst_strtoint tst_strtoint.cpp)
target_link_libraries(tst_strtoint PRIVATE vindoka_platform Qt6::Test vindoka_warnings)
vindoka_windows_plugins(tst_strtoint)
add_test(NAME strtoint COMMAND tst_strtoint)
set_tests_properties(strtoint PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The window suites on Windows' own platform plugin, on Wine's X server with
# a window manager, their cues played through Wine into the run's sink.
function(vindoka_window_test name)
  add_executable(tst_${name} tst_${name}.cpp support/formtesting.h support/waveclipcheck.h)
  target_include_directories(tst_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(tst_${name} PRIVATE vindoka_form vindoka_testsupport Qt6::Test vindoka_warnings)
  vindoka_windows_plugins(tst_${name})
  add_test(NAME ${name} COMMAND tst_${name})
endfunction()

vindoka_window_test(window)
# A window waits for the window manager to activate it; with every Wine suite
# starting its prefix at once (seven of them, about 700 MB each), openbox in
# Debian 13 once took longer than QTest's five seconds. The suites on the
# windows platform plugin take turns; the offscreen ones run beside them.
set_tests_properties(window PROPERTIES RESOURCE_LOCK wine_window_manager)
target_compile_definitions(tst_window PRIVATE
  VINDOKA_SOUNDS_DIR="${PROJECT_SOURCE_DIR}/resources/sounds")
vindoka_window_test(answers)
vindoka_window_test(leaving)
vindoka_window_test(boxkeys)
set_tests_properties(answers leaving boxkeys PROPERTIES RESOURCE_LOCK wine_window_manager)
vindoka_window_test(monkey)
# The monkey run judges the window's own state under random input, as on
# Linux, where it runs offscreen too; on Windows' platform plugin under Wine
# its 20,000 events took 90 s against 12 s offscreen. The suites above cover
# that plugin's paths.
set_tests_properties(monkey PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# ---- The real program under Wine, driven from the Linux side -----------------------
# tst_wineprogram is a Linux program (xdotool, screenshots of Wine's X server,
# a recording of the sink): it is built for this machine in a sub-build with
# the system's compiler and Qt.
set(VINDOKA_WINE_PROGRAM "" CACHE FILEPATH
  "The vindoka.exe that wine_program runs (empty: this tree's own)")
if(VINDOKA_WINE_PROGRAM)
  set(vindoka_wine_program ${VINDOKA_WINE_PROGRAM})
else()
  set(vindoka_wine_program $<TARGET_FILE:vindoka>)
endif()
include(ExternalProject)
set(wine_host_dir ${CMAKE_CURRENT_BINARY_DIR}/host)
ExternalProject_Add(wine_host_tests
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/wine-host
  BINARY_DIR ${wine_host_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=RelWithDebInfo
  # The host's own compiler and Qt: none of this tree's cross settings.
  CMAKE_CACHE_ARGS -DCMAKE_TOOLCHAIN_FILE:FILEPATH= -DCMAKE_PREFIX_PATH:PATH=
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${wine_host_dir}/tst_wineprogram)
add_test(NAME wine_program
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-wine.sh ${wine_host_dir}/tst_wineprogram)
# It judges what is heard, and Wine mixes sound on a thread of the program
# itself: beside six other Wine runs on two cores that thread fell behind
# and every cue had dropouts of 5-30 ms. So it runs alone.
set_tests_properties(wine_program PROPERTIES
  ENVIRONMENT "VINDOKA_WINE_EXE=${vindoka_wine_program}"
  RUN_SERIAL TRUE)
# ---- end real program ----------------------------------------------------------------

# The longest first: the program under Wine (about 50 s, alone), then the
# leaving suite's pauses and the monkey run.
set_tests_properties(wine_program PROPERTIES COST 50)
set_tests_properties(leaving monkey PROPERTIES COST 25)

get_property(vindoka_tests DIRECTORY PROPERTY TESTS)
foreach(name IN LISTS vindoka_tests)
  # A missing Wine or server is a skip (77); a suite that skipped every
  # function ran nothing.
  set_tests_properties(${name} PROPERTIES
    SKIP_RETURN_CODE 77
    SKIP_REGULAR_EXPRESSION "Totals: [02] passed, 0 failed, [1-9]"
    TIMEOUT ${vindoka_wine_timeout})
  # The stacks of a hung suite, 15 s before the timeout (with-servers.sh).
  math(EXPR stacks_after "${vindoka_wine_timeout} - 15")
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT VINDOKA_STACKS_AFTER=${stacks_after})
endforeach()
