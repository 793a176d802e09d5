#!/usr/bin/env bash
# Builds fem1d with the default preset (in build/, which ./test.sh shares)
# and runs it. Whatever the build needs and the machine lacks (CMake, a C++17
# compiler, Eigen) is installed first with the machine's package manager;
# where it cannot be, one line says what to install, and the script stops.
# Build messages go to standard error, so standard output carries the report
# alone.
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck source=setup.sh
source ./setup.sh

provide cmake compiler eigen
build=$(configure default)
compile default fem1d
"$build/fem1d"
