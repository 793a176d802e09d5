#!/usr/bin/env bash
# The accuracy study: builds fem1d for element counts from 2 to 4096 and
# measures how far the printed solution lies from the exact one, next to the
# condition number of K and the same job in NumPy/SciPy and Octave. Prints
# docs/accuracy.md's figures; the plot goes to build-bench/accuracy.svg.
# Takes a few minutes; the published figures were measured with Debian's
# packages.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/setup.sh
source lib/setup.sh

bin=$(set_up bench/accuracy.sh bench)
compile bench accuracy
"$system_python" bench/accuracy.py "$bin" "$bin/accuracy.svg"
echo "The plot is in $bin/accuracy.svg." >&2
