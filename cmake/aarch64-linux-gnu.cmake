# Cross-compiles for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu.
# Its programs run on an x86-64 machine under qemu-aarch64 (Debian's
# qemu-user). Used by the aarch64 preset, which the platform matrix builds
# with GTest_DIR set to a GoogleTest built with this toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triplet aarch64-linux-gnu)
set(compilers "")
set(emulator qemu-aarch64 -L /usr/${triplet})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
