#!/usr/bin/env bash
# The accuracy study: builds fem1d for element counts from 2 to 4096 and
# measures how far the printed solution lies from the exact one, next to the
# condition number of K and the same job in NumPy/SciPy and Octave. Prints
# the tables of docs/accuracy.md; the plot goes to build-bench/accuracy.svg.
# Takes about two minutes; measured with Debian's packages.
set -euo pipefail
cd "$(dirname "$0")/.."
source ./setup.sh

provide cmake compiler eigen gnuplot octave-cli time scipy

bin=build-bench
configure bench
compile bench accuracy
/usr/bin/python3 bench/accuracy.py "$bin" "$bin/accuracy.svg"
echo "The plot is in $bin/accuracy.svg." >&2
