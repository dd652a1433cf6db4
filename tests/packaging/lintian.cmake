# cmake -DLINTIAN=lintian -DDEB_DIR=dir -P lintian.cmake
# Runs lintian on the one .deb in DEB_DIR; fails on any error or warning.
file(GLOB debs ${DEB_DIR}/vindoka_*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one vindoka_*.deb in ${DEB_DIR}, found: ${debs}")
endif()
execute_process(COMMAND ${LINTIAN} --pedantic --display-info --display-experimental
                        --fail-on error,warning ${debs}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings (exit ${result})")
endif()
message(STATUS "lintian: no error and no warning")
