# Cross-compiles for 32-bit x86 Linux (x87 floating point) with Debian's i686-linux-gnu
# toolchain (g++-i686-linux-gnu). Its programs run on an x86-64 machine
# under qemu-user's qemu-i386 (Debian's qemu-user), which CTest and the
# suite use to start them.
#
#   cmake -S . -B build-i686 --toolchain cmake/i686-linux-gnu.cmake \
#     -DGTest_DIR=<GoogleTest built with this toolchain>/lib/cmake/GTest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# Libraries and headers come from the target's root; packages may also come
# from the host, for Eigen, whose CMake files hold no machine code.
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(FEM1D_QEMU qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FEM1D_QEMU} -L /usr/i686-linux-gnu)
