# Cross-compiles for 64-bit Windows with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix). Its programs run on Linux under wine. Used by
# the windows preset, which the platform matrix builds with GTest_DIR set to
# a GoogleTest built with this toolchain.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)
set(compilers -posix)
set(emulator wine)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
