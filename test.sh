#!/usr/bin/env bash
# Builds fem1d and its tests and runs the whole suite with ctest, installing
# whatever the build needs first, as ./run.sh does.
#
#   ./test.sh         the suite, in build/
#   ./test.sh --all   every quality gate: formatting, warnings as errors with
#                     g++ and clang++, clang-tidy, the suite under
#                     AddressSanitizer and UndefinedBehaviorSanitizer, and
#                     valgrind's memcheck on the program
set -euo pipefail
cd "$(dirname "$0")"
source ./run.sh

suite() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error --parallel "$(nproc)"
}

gate() {
  printf '\n== %s\n' "$*"
}

case ${1:-} in
"")
  install_missing "${packages[@]}"
  build build
  suite build
  ;;
--all)
  install_missing "${packages[@]}" clang clang-tidy clang-format valgrind
  sources=(main.cpp tests/*.cpp tests/*.h bench/*.cpp)
  werror=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)

  gate "format: clang-format"
  clang-format --dry-run --Werror "${sources[@]}"

  gate "g++: warnings as errors, static linkage, the suite"
  build build-gcc "${werror[@]}" -DCMAKE_CXX_COMPILER=g++
  suite build-gcc

  # Linked dynamically: memcheck below can only follow the allocations of a
  # dynamically linked program. The g++ build above is the static default,
  # so the suite runs against both linkages.
  gate "clang++: warnings as errors, dynamic linkage, the suite"
  build build-clang "${werror[@]}" -DCMAKE_CXX_COMPILER=clang++ \
    -DFEM1D_STATIC=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  suite build-clang

  gate "static analysis: clang-tidy"
  printf '%s\n' main.cpp tests/*.cpp |
    xargs -P "$(nproc)" -n 1 clang-tidy -p build-clang --quiet

  gate "sanitizers: the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  build build-sanitize "${werror[@]}" -DCMAKE_CXX_COMPILER=g++ -DFEM1D_SANITIZE=ON
  suite build-sanitize

  gate "memcheck: valgrind on fem1d"
  valgrind --quiet --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect build-clang/fem1d >/dev/null

  gate "every gate passed"
  ;;
*)
  echo "usage: $0 [--all]" >&2
  exit 2
  ;;
esac
