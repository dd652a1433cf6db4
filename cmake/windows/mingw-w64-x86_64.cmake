# Cross-compiling for 64-bit Windows with Debian's mingw-w64, posix thread
# model (its std::thread is what Qt needs; the win32 model has none).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows/mingw-w64-x86_64.cmake ...
set(VINDOKA_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
