# The protections every Linux distribution builds its programs with, turned on
# for the whole tree wherever the compiler and the linker take them:
#   _FORTIFY_SOURCE=2          checked copies of string and memory functions
#                              (optimised configurations only: it needs -O)
#   -fstack-protector-strong   canaries in functions with local buffers
#   -fstack-clash-protection   large stack allocations probe page by page
#   -fcf-protection            x86 control-flow enforcement (IBT and shadow stack)
#   -mbranch-protection=standard   the same on 64-bit Arm
#   -z relro -z now            relocations read-only, all symbols bound at start
#   PIE                        the program itself loads at a random address
#
# A packager's own flags win: a protection that CMAKE_CXX_FLAGS (or its
# configuration's variant) or CMAKE_EXE_LINKER_FLAGS already turns on or off,
# as dpkg-buildflags does, is left to them, so that nothing is given twice or
# overridden. VINDOKA_HARDEN=OFF leaves every protection to the flags given.
option(VINDOKA_HARDEN "Build with the usual hardening flags where the toolchain takes them" ON)

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

if(NOT VINDOKA_HARDEN OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR WIN32 OR APPLE)
  return()
endif()

# Everything the packager passed, whatever the configuration.
set(vindoka_given_flags "${CMAKE_CXX_FLAGS}")
foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE)
  string(TOUPPER "${config}" config)
  string(APPEND vindoka_given_flags " ${CMAKE_CXX_FLAGS_${config}}")
endforeach()
set(vindoka_given_link_flags "${CMAKE_EXE_LINKER_FLAGS}")

# vindoka_harden_compile(REGEX FLAG...): adds FLAG... as compile options unless
# the given flags already match REGEX or the compiler rejects them.
function(vindoka_harden_compile regex)
  if(vindoka_given_flags MATCHES "${regex}")
    message(STATUS "Hardening: ${ARGN} left to the flags given")
    return()
  endif()
  string(MAKE_C_IDENTIFIER "VINDOKA_CXX_HAS${ARGN}" var)
  check_cxx_compiler_flag("${ARGN}" ${var})
  if(${var})
    add_compile_options(${ARGN})
  endif()
endfunction()

vindoka_harden_compile("-fn?o?-?stack-protector" -fstack-protector-strong)
vindoka_harden_compile("-fn?o?-?stack-clash-protection" -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  vindoka_harden_compile("-fcf-protection" -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  vindoka_harden_compile("-mbranch-protection" -mbranch-protection=standard)
endif()

# The sanitizers check every access themselves; the C library's checked
# copies would take some of them out of their sight.
if(vindoka_given_flags MATCHES "_FORTIFY_SOURCE")
  message(STATUS "Hardening: _FORTIFY_SOURCE left to the flags given")
elseif(NOT VINDOKA_SANITIZE)
  # Some compilers define it themselves in optimised builds; a second
  # definition would only warn.
  include(CheckCXXSourceCompiles)
  include(CMakePushCheckState)
  cmake_push_check_state(RESET)
  set(CMAKE_REQUIRED_FLAGS -O2)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles([[
#ifdef _FORTIFY_SOURCE
#error predefined
#endif
int main() { return 0; }
]] VINDOKA_CXX_FORTIFY_NOT_PREDEFINED)
  cmake_pop_check_state()
  if(VINDOKA_CXX_FORTIFY_NOT_PREDEFINED)
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
endif()

# vindoka_harden_link(REGEX FLAG): adds the linker flag FLAG unless the given
# link flags already match REGEX or the linker rejects it.
function(vindoka_harden_link regex flag)
  if(vindoka_given_link_flags MATCHES "${regex}")
    message(STATUS "Hardening: ${flag} left to the flags given")
    return()
  endif()
  string(MAKE_C_IDENTIFIER "VINDOKA_LD_HAS${flag}" var)
  check_linker_flag(CXX "${flag}" ${var})
  if(${var})
    add_link_options(${flag})
  endif()
endfunction()

vindoka_harden_link("-z,? ?n?o?relro" "LINKER:-z,relro")
vindoka_harden_link("-z,? ?(now|lazy)" "LINKER:-z,now")

if(NOT vindoka_given_flags MATCHES "-f(no-)?(pie|PIE)" AND NOT vindoka_given_link_flags MATCHES "-(no-)?pie")
  check_pie_supported(OUTPUT_VARIABLE vindoka_pie_output LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  else()
    message(STATUS "Hardening: the linker makes no position-independent executables")
  endif()
endif()
