# Cross-compiles for 64-bit Arm Linux with Debian's aarch64-linux-gnu
# toolchain (g++-aarch64-linux-gnu). Its programs run on an x86-64 machine
# under qemu-user's qemu-aarch64 (Debian's qemu-user), which CTest and the
# suite use to start them.
#
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake \
#     -DGTest_DIR=<GoogleTest built with this toolchain>/lib/cmake/GTest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers come from the target's root; packages may also come
# from the host, for Eigen, whose CMake files hold no machine code.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(FEM1D_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FEM1D_QEMU} -L /usr/aarch64-linux-gnu)
