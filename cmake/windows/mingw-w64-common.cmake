# What both Windows toolchains share; VINDOKA_MINGW_TRIPLET names the target.
set(CMAKE_SYSTEM_NAME Windows)
if(VINDOKA_MINGW_TRIPLET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

set(CMAKE_C_COMPILER ${VINDOKA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VINDOKA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VINDOKA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VINDOKA_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VINDOKA_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${VINDOKA_MINGW_TRIPLET}-strip CACHE FILEPATH "")

# Libraries, headers and CMake packages come from the target's tree and from
# the prefixes CMAKE_PREFIX_PATH names (the Windows Qt), never from the build
# machine's; programs run at build time come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VINDOKA_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VINDOKA_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# A static Qt links its plugins (the windows platform, and offscreen for the
# suites) only when its package loads their targets. Debian's Qt 6.8 turns
# that off by default (QT_SKIP_AUTO_PLUGIN_INCLUSION), and a program without
# its platform plugin does not start.
set(QT_SKIP_AUTO_PLUGIN_INCLUSION OFF CACHE BOOL "Load the static Qt's plugin targets")
