# The Windows build: one executable that needs nothing beside Windows itself.
# Qt is linked statically (a static Qt, tools/windows-qt.sh); the C and C++
# run-times and winpthread are linked in too, so the program's import table
# names only Windows' own DLLs. Every executable of the tree, test programs
# included, is linked so: under Wine they run without a DLL search path.
# The static Qt is built with a section per function (tools/windows-qt.sh):
# the link keeps only what the program reaches.
if(MINGW)
  add_link_options(-static)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options($<$<CONFIG:Release,MinSizeRel>:-Wl,--gc-sections>)
endif()
