# What Debian's cross toolchains have in common; included by the toolchain
# files of this folder after they set CMAKE_SYSTEM_NAME,
# CMAKE_SYSTEM_PROCESSOR, `triplet` (the GNU name of the target),
# `compilers` (the suffix of its compilers' names, if any) and `emulator`
# (the program that runs its programs here, with its arguments).
set(CMAKE_C_COMPILER ${triplet}-gcc${compilers}) # for GoogleTest, whose project enables C
set(CMAKE_CXX_COMPILER ${triplet}-g++${compilers})

# Libraries and headers come from the target's root; packages may also come
# from the host, for Eigen, whose CMake files hold no machine code.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# CTest and the suite start the programs through it.
list(POP_FRONT emulator program)
find_program(FEM1D_EMULATOR ${program} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FEM1D_EMULATOR} ${emulator})
