# Cross-compiles with MinGW-w64 for 64-bit Windows: the build the Wine tests run.
set(MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
