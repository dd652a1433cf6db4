# The sound player on Windows' own sound service, for a Windows tree's
# suites (include it where they are defined: it needs vindoka_platform and
# the emulator that runs a test program under Wine).
add_executable(tst_soundservice tst_soundservice.cpp support/testclips.h support/testclips.cpp)
target_include_directories(tst_soundservice PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tst_soundservice PRIVATE vindoka_platform Qt6::Test vindoka_warnings)
add_test(NAME soundservice COMMAND tst_soundservice)
