#!/usr/bin/env bash
# Builds fem1d and its tests and runs the whole suite with ctest, installing
# whatever the build needs first, as ./run.sh does. Every suite run lists the
# tests it skipped with their reasons; the script closes with the counts.
#
#   ./test.sh              the suite, with the default preset (in build/)
#   ./test.sh --all        every quality gate: formatting, warnings as errors
#                          with g++ and clang++, clang-tidy, the suite under
#                          AddressSanitizer and UndefinedBehaviorSanitizer,
#                          and valgrind's memcheck on the program
#   ./test.sh --platforms [name...]
#                          the suite on the other platforms this machine can
#                          reproduce (Debian only)
set -euo pipefail
cd "$(dirname "$0")"
source ./setup.sh

gate() {
  printf '\n== %s\n' "$*"
}

# The suite checks that the report ignores the user's locale, which takes a
# locale that writes numbers differently: German, with its decimal comma.
# Debian and Ubuntu make it their own way, so that it lasts through their
# upgrades; elsewhere the case is skipped and says so.
provide_comma_locale() {
  command -v apt-get >/dev/null || return 0
  locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
  if ! command -v locale-gen >/dev/null; then
    echo "fem1d: installing locales with apt-get" >&2
    install_packages apt-get locales
  fi
  local id="" id_like=""
  if [[ -r /etc/os-release ]]; then
    id=$(. /etc/os-release && echo "${ID:-}")
    id_like=$(. /etc/os-release && echo "${ID_LIKE:-}")
  fi
  echo "fem1d: making the de_DE.UTF-8 locale" >&2
  if [[ $id == ubuntu || " $id_like " == *" ubuntu "* ]]; then
    as_root locale-gen de_DE.UTF-8 >&2
  else
    # Debian: the locales to build are the lines enabled in /etc/locale.gen.
    if grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
      as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
      echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    fi
    as_root locale-gen >&2
  fi
}

# The gates of --all, in the order they run.

gate_format() {
  gate "format: clang-format"
  clang-format --dry-run --Werror main.cpp tests/*.cpp tests/*.h bench/*.cpp
}

gate_gcc() {
  gate "g++: warnings as errors, the default (static) linkage, the suite"
  configure gcc
  compile gcc
  suite gcc
}

# Linked dynamically: memcheck below can only follow the allocations of a
# dynamically linked program. The g++ build above is the static default,
# so the suite runs against both linkages.
gate_clang() {
  gate "clang++: warnings as errors, dynamic linkage, the suite"
  configure clang
  compile clang
  suite clang
}

gate_tidy() {
  gate "static analysis: clang-tidy"
  printf '%s\n' main.cpp tests/*.cpp |
    xargs -P "$jobs" -n 1 clang-tidy -p "$(binary_dir clang)" --quiet
}

gate_sanitize() {
  gate "sanitizers: the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  configure sanitize
  compile sanitize
  suite sanitize
}

gate_memcheck() {
  gate "memcheck: valgrind on fem1d"
  valgrind --quiet --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect "$(binary_dir clang)/fem1d" >/dev/null
}

# The closing line: how many tests ran, and how they ended.
counts() {
  echo
  echo "tests: $((tests_passed + tests_failed + tests_skipped)) ran"
  echo "tests: $tests_passed passed, $tests_failed failed, $tests_skipped skipped"
}

case ${1:-} in
"")
  provide cmake compiler eigen gtest
  provide_comma_locale
  configure default
  compile default
  status=0
  suite default || status=$?
  counts
  exit "$status"
  ;;
--all)
  provide cmake compiler eigen gtest clang++ clang-tidy clang-format valgrind
  provide_comma_locale
  gate_format
  gate_gcc
  gate_clang
  gate_tidy
  gate_sanitize
  gate_memcheck
  gate "every gate passed"
  counts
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
