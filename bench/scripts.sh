#!/usr/bin/env bash
# What a repeat ./run.sh costs on an unchanged, built tree, printed as
# docs/benchmarks.md's section on it: a repeat ./run.sh against the build
# check and run that it stands for, cmake --build build --target fem1d and
# then build/fem1d, in seven pairs.
#
# Each pair times the two back to back, so that a drift of the machine's
# speed hits both alike; the ratio is the median of the pairs', with the
# smallest and largest in brackets. Needs bash 5 (EPOCHREALTIME).
set -euo pipefail
export LC_ALL=C # EPOCHREALTIME with a decimal point
cd "$(dirname "$0")/.."
# shellcheck source=lib/setup.sh
source lib/setup.sh

# build/ as ./test.sh leaves it, with its tests, so that GoogleTest comes in
# the same install as the rest.
build=$(set_up bench/scripts.sh default -DBUILD_TESTING=ON)
echo "Building build/ with its tests, as a repeat finds it ..." >&2
./test.sh >/dev/null

run_sh() { ./run.sh; }
build_check_and_run() { cmake --build build --target fem1d && build/fem1d; }

# seconds <command...>: the wall time of one run, in seconds, its output
# dropped; a failed run stops the benchmark (errexit does not reach into
# the command substitutions that call it).
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || return 1
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}

# row <pairs> <label a> <command a> <label b> <command b>: one row of the
# table, from that many pairs.
row() {
  local pairs=$1 i a b
  echo "Timing $2 against $4 ..." >&2
  for ((i = 0; i < pairs; i++)); do
    a=$(seconds "$3") && b=$(seconds "$5") || exit 1
    echo "$a $b"
  done | awk -v a="$2" -v b="$4" -v n="$pairs" '
    { x[NR] = $1; y[NR] = $2; r[NR] = $1 / $2 }
    function median(v,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
        if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return v[int((n + 1) / 2)]
    }
    END {
      ra = median(r); lo = r[1]; hi = r[n]
      printf "| %s | %.3f | %s | %.3f | %.2f (%.2f to %.2f) | %d |\n",
        a, median(x), b, median(y), ra, lo, hi, n
    }'
}

"$system_python" bench/machine.py "$build" | sed 's/^/- /'
echo
echo "| on an unchanged, built tree | median (s) | against | median (s) | ratio | pairs |"
echo "|---|---|---|---|---|---|"
row 7 "\`./run.sh\`" run_sh \
  "\`cmake --build build --target fem1d\`, then \`build/fem1d\`" build_check_and_run
