# Cross-compiles for 64-bit Arm Linux with Debian's
# g++-aarch64-linux-gnu. Its programs run on an x86-64 machine under
# qemu-aarch64 (Debian's qemu-user), which CTest and the suite use to start
# them.
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#     -DGTest_DIR=<GoogleTest built with this toolchain>/lib/cmake/GTest
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triplet aarch64-linux-gnu)
set(qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
