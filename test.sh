#!/usr/bin/env bash
# Builds fem1d and its tests and runs the whole suite with ctest, installing
# whatever the build needs first, as ./run.sh does.
#
#   ./test.sh              the suite, in build/
#   ./test.sh --all        every quality gate: formatting, warnings as errors
#                          with g++ and clang++, clang-tidy, the suite under
#                          AddressSanitizer and UndefinedBehaviorSanitizer,
#                          and valgrind's memcheck on the program
#   ./test.sh --platforms [name...]
#                          the suite, or a check of the report, on the other
#                          platforms this machine can reproduce (Debian only)
set -euo pipefail
cd "$(dirname "$0")"
source ./setup.sh

suite() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error --parallel "$jobs"
}

gate() {
  printf '\n== %s\n' "$*"
}

# The suite checks that the report ignores the user's locale, which takes a
# locale that writes numbers differently: German, with its decimal comma.
# Debian and Ubuntu can make one; elsewhere the case is skipped and says so.
provide_comma_locale() {
  command -v apt-get >/dev/null || return 0
  locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
  if [[ ! -e /usr/share/i18n/locales/de_DE ]]; then
    echo "fem1d: installing locales with apt-get" >&2
    install_packages apt-get locales
  fi
  as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 >&2
}

case ${1:-} in
"")
  provide cmake compiler eigen gtest
  provide_comma_locale
  configure build -DFEM1D_TESTS=ON
  compile build
  suite build
  ;;
--all)
  provide cmake compiler eigen gtest clang++ clang-tidy clang-format valgrind
  provide_comma_locale
  sources=(main.cpp tests/*.cpp tests/*.h bench/*.cpp)
  werror=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)

  gate "format: clang-format"
  clang-format --dry-run --Werror "${sources[@]}"

  gate "g++: warnings as errors, static linkage, the suite"
  configure build-gcc "${werror[@]}" -DCMAKE_CXX_COMPILER=g++
  compile build-gcc
  suite build-gcc

  # Linked dynamically: memcheck below can only follow the allocations of a
  # dynamically linked program. The g++ build above is the static default,
  # so the suite runs against both linkages.
  gate "clang++: warnings as errors, dynamic linkage, the suite"
  configure build-clang "${werror[@]}" -DCMAKE_CXX_COMPILER=clang++ \
    -DFEM1D_STATIC=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  compile build-clang
  suite build-clang

  gate "static analysis: clang-tidy"
  printf '%s\n' main.cpp tests/*.cpp |
    xargs -P "$jobs" -n 1 clang-tidy -p build-clang --quiet

  gate "sanitizers: the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  configure build-sanitize "${werror[@]}" -DCMAKE_CXX_COMPILER=g++ -DFEM1D_SANITIZE=ON
  compile build-sanitize
  suite build-sanitize

  gate "memcheck: valgrind on fem1d"
  valgrind --quiet --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect build-clang/fem1d >/dev/null

  gate "every gate passed"
  ;;
--platforms)
  shift
  exec tests/platforms.sh "$@"
  ;;
*)
  echo "usage: $0 [--all | --platforms [name...]]" >&2
  exit 2
  ;;
esac
