#!/usr/bin/env bash
# Builds fem1d and its tests and runs the whole suite with ctest, installing
# whatever the build needs first, or saying what to install, as ./run.sh
# does. The tests are asked for (-DBUILD_TESTING=ON), regardless of what
# build/ remembers. Every suite run lists the tests it skipped with their
# reasons; the script closes with the counts.
#
#   ./test.sh              the suite, with the default preset (in build/)
#   ./test.sh --all        every quality gate: formatting, shellcheck,
#                          warnings as errors with g++ and clang++,
#                          clang-tidy, the suite under AddressSanitizer and
#                          UndefinedBehaviorSanitizer, and valgrind's memcheck
#                          on the program
#   ./test.sh --platforms [name...]
#                          the other platforms, as tests/platforms.sh says
set -euo pipefail
usage() {
  echo "usage: $0 [--all | --platforms [name...]]" >&2
  exit 2
}
case ${1-} in
--platforms) ;;
--all) (($# == 1)) || usage ;;
"") (($# == 0)) || usage ;;
*) usage ;;
esac
cd "$(dirname "$0")"
if [[ ${1-} == --platforms ]]; then exec tests/platforms.sh "${@:2}"; fi
# shellcheck source=lib/setup.sh
source lib/setup.sh
# The gates' commands, which the suite also runs on planted faults.
# shellcheck source=lib/gates.sh
source lib/gates.sh

# The suite and this script keep their temporary files in a directory of
# their own, removed on every way out, an interrupt included.
TMPDIR=$(mktemp -d)
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

gate() { printf '\n== %s\n' "$*"; }

# built <preset> [cmake arguments...]: configures and builds a preset;
# prints its build directory, and fails where either fails (errexit does
# not reach into the command substitutions that call it).
built() {
  local build
  if build=$(configure "$@") && compile "$1"; then echo "$build"; else return 1; fi
}

# The closing lines: how many tests ran, and how they ended, summed from the
# suites' own closing lines in the given file; nothing where none ran.
counts() {
  awk '/^[^ ]+: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$/ {
      passed += $2; failed += $4; skipped += $6 }
    END { if (passed + failed + skipped > 0)
      printf "\ntests: %d ran\ntests: %d passed, %d failed, %d skipped\n",
        passed + failed + skipped, passed, failed, skipped }' "$1"
}

summary=$TMPDIR/summary
if [[ -z ${1:-} ]]; then
  # The tests, regardless of what build/ remembers from a configure by hand.
  set_up test.sh default -DBUILD_TESTING=ON >/dev/null
  compile default || exit 1
  status=0
  suite default | tee -a "$summary" || status=$?
  counts "$summary"
  exit "$status"
fi

set_up "test.sh --all" gcc >/dev/null
# The locale case runs in the dynamically linked gates below; the default
# build, static with glibc and libstdc++, skips it, so plain ./test.sh
# leaves the system's locales alone.
provide_comma_locale /etc/os-release /etc/locale.gen
gate "format: clang-format"
check_format main.cpp tests/*.cpp tests/*.h bench/*.cpp
gate "shell: shellcheck"
mapfile -t scripts < <(shell_scripts)
check_shell "${scripts[@]}"
gate "g++: warnings as errors, the default linkage (static where it links), the suite"
built gcc >/dev/null
suite gcc | tee -a "$summary"
# Linked dynamically, for memcheck below; with the static g++ build above,
# the suite runs against both linkages.
gate "clang++: warnings as errors, dynamic linkage, the suite"
clang=$(built clang)
suite clang | tee -a "$summary"
gate "static analysis: clang-tidy"
tidy "$clang" "$jobs" main.cpp tests/*.cpp
gate "sanitizers: the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
built sanitize >/dev/null
suite sanitize | tee -a "$summary"
gate "memcheck: valgrind on fem1d"
memcheck "$clang/fem1d"
gate "every gate passed"
counts "$summary"
