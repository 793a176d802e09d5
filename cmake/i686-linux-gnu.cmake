# Cross-compiles for 32-bit x86 Linux (x87 floating point) with Debian's
# g++-i686-linux-gnu. Its programs run on an x86-64 machine under qemu-i386
# (Debian's qemu-user). Used by the i386 preset, which the platform matrix
# builds with GTest_DIR set to a GoogleTest built with this toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triplet i686-linux-gnu)
set(compilers "")
set(emulator qemu-i386 -L /usr/${triplet})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
