# Cross-compiles with MinGW-w64 for 32-bit Windows: the shipped setup.exe.
set(MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
