# Cross-compiles for 32-bit x86 Linux (x87 floating point) with Debian's
# g++-i686-linux-gnu. Its programs run on an x86-64 machine under
# qemu-i386 (Debian's qemu-user), which CTest and the suite use to start
# them.
#
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
#     -DGTest_DIR=<GoogleTest built with this toolchain>/lib/cmake/GTest
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triplet i686-linux-gnu)
set(qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
