#!/usr/bin/env bash
# Builds fem1d and its tests into build/ and runs the whole suite with ctest,
# installing whatever the build needs first, as ./run.sh does.
set -euo pipefail
cd "$(dirname "$0")"
source ./run.sh

install_missing "${packages[@]}"
build build
ctest --test-dir build --output-on-failure --no-tests=error --parallel "$(nproc)"
