#!/usr/bin/env bash
# Builds fem1d with the default preset (in build/, which ./test.sh shares)
# and runs it; takes no arguments. Whatever the build needs and the machine
# lacks (CMake, make, a C++17 compiler, Eigen) is installed first with the
# machine's package manager; where it cannot be, one line says what to
# install or why it cannot be, and the script stops. Build messages go to
# standard error, so standard output carries the report alone. A build that
# fails stops it with status 1.
set -euo pipefail
if (($# > 0)); then
  echo "usage: $0 (it takes no arguments)" >&2
  exit 2
fi
cd "$(dirname "$0")"
# shellcheck source=lib/setup.sh
source lib/setup.sh

# A build/ whose last configure succeeded needs only its build check, which
# configures again by itself when the CMake files change: CMake writes its
# cache before the Makefile, so a newer cache is one whose configure failed,
# and without a cache (removed to start afresh, say) nothing can build.
# A compile error there is the code's, not a missing piece's.
if [[ -f build/Makefile && -f build/CMakeCache.txt &&
  ! build/CMakeCache.txt -nt build/Makefile ]]; then
  compile default fem1d || exit 1
  exec build/fem1d
fi
# Otherwise the set-up runs; fem1d needs no tests, so a BUILD_TESTING that
# a ./test.sh without GoogleTest left in the cache is forgotten.
build=$(set_up run.sh default -UBUILD_TESTING)
compile default fem1d || exit 1
"$build/fem1d"
