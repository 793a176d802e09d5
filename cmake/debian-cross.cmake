# What Debian's cross toolchains for Linux have in common; included by
# i686-linux-gnu.cmake and aarch64-linux-gnu.cmake after they set
# `triplet` (the GNU name of the target) and `qemu` (qemu-user's emulator
# for it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${triplet}-gcc) # for GoogleTest, whose project enables C
set(CMAKE_CXX_COMPILER ${triplet}-g++)

# Libraries and headers come from the target's root; packages may also come
# from the host, for Eigen, whose CMake files hold no machine code.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(FEM1D_QEMU ${qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FEM1D_QEMU} -L /usr/${triplet})
