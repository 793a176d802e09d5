#!/usr/bin/env bash
# Measures what a run of fem1d costs and prints docs/benchmarks.md's
# figures: the start-up and run cost of the built-in model against a
# print-only baseline for three linkages, the same job in NumPy/SciPy and in
# Octave, and the growth with the element count.
#
# Measures everything twice, each time into build-bench/measurements-<i>.txt,
# then has bench/tables.py write the tables from the second run, how far the
# two agree, and the plot of time against element count
# (build-bench/growth.svg). Installs what it needs as ./run.sh does; the
# published figures were measured with Debian's packages. bench/smoke.sh
# checks the same programs without timing them. A measurement that fails
# stops the script: the helpers run in command substitutions, where errexit
# does not reach, so each returns a failure of its own for the caller.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/setup.sh
source lib/setup.sh

bin=$(set_up bench/run.sh bench)
compile bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions executed by one run, as callgrind counts them: the total,
# then the part spent printing matrices and vectors (Eigen's operator<<),
# then the rest of main (assembly, decomposition and solve).
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind" "$@" \
    >/dev/null 2>&1 || return 1
  callgrind_annotate --inclusive=yes --threshold=100 "$work/callgrind" |
    awk '/PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
         /:main \[/ { gsub(",", "", $1); main = $1 }
         /Eigen::operator<< </ { gsub(",", "", $1); report += $1 }
         END { printf "%.0f %.0f %.0f\n", total, report, main - report }'
}

# Median and standard deviation of the wall time in ms, over repeated runs
# after a warm-up; the first argument is the least number of runs.
wall() {
  local runs=$1
  shift
  hyperfine --shell=none --warmup 5 --min-runs "$runs" --style none \
    --export-csv "$work/wall.csv" "$*" >/dev/null || return 1
  awk -F, 'NR == 2 { printf "%.3f %.3f\n", $4 * 1000, $3 * 1000 }' "$work/wall.csv"
}

# The wall-time ratio of two programs, measured in pairs: five rounds that
# each time both back to back, so that a drift of the machine's speed hits
# both alike. Prints the ratio of each round.
paired() {
  local _
  for _ in 1 2 3 4 5; do
    hyperfine --shell=none --warmup 20 --runs 200 --style none \
      --export-csv "$work/pair.csv" "$1" "$2" >/dev/null || return 1
    awk -F, 'NR == 2 { a = $4 } NR == 3 { printf "%.4f ", a / $4 }' "$work/pair.csv"
  done
}

# Peak resident memory in KiB: the median of five runs.
peak() {
  local _
  for _ in 1 2 3 4 5; do
    "$gnu_time" -o "$work/peak" -f %M "$@" >/dev/null || exit 1
    cat "$work/peak"
  done | sort -n | sed -n 3p
}

# measure <name> <elements> <least runs> <with instructions: yes|no>
# <command...>: one line "measure name elements median sigma peak
# instructions report solve", with "-" for what was not counted.
measure() {
  local name=$1 elements=$2 runs=$3 count=$4 time memory counted="- - -"
  shift 4
  time=$(wall "$runs" "$@") && memory=$(peak "$@") || return 1
  if [[ $count == yes ]]; then counted=$(instructions "$@") || return 1; fi
  echo "measure $name $elements $time $memory $counted"
}

# One complete set of measurements, with where and how it was made.
measurements() {
  local name n program ratios
  "$system_python" bench/machine.py "$bin" hyperfine valgrind python3 octave-cli |
    sed 's/^/about /'
  echo "about fem1d's default linkage (FEM1D_STATIC): $(sed -n 's/^FEM1D_STATIC:BOOL=//p' "$bin/CMakeCache.txt")"
  echo "Measuring fem1d and the baseline ..." >&2
  while read -r name n program; do
    measure "$name" "$n" "$( ((n == 4)) && echo 1000 || echo 10)" yes "$program"
  done <"$bin/bench/programs.txt"
  echo "Measuring the wall-time ratios ..." >&2
  # Each linkage of fem1d against the baseline linked the same way.
  while read -r name n program; do
    [[ $name == fem1d_* ]] || continue
    ratios=$(paired "$program" "${program%/*}/baseline_${name#fem1d_}")
    echo "paired $name baseline_${name#fem1d_} $ratios"
  done <"$bin/bench/programs.txt"
  ratios=$(paired "$bin/fem1d" "$bin/bench/fem1d_dynamic")
  echo "paired n4 fem1d_dynamic $ratios"
  echo "Measuring the peers ..." >&2
  measure numpy 4 30 no "$system_python" bench/peers/fem1d.py
  measure octave 4 30 no octave-cli --norc --no-history --quiet bench/peers/fem1d.m
}

for i in 1 2; do
  echo "Run $i of 2" >&2
  measurements >"$work/measurements.txt"
  mv "$work/measurements.txt" "$bin/measurements-$i.txt"
done
"$system_python" bench/tables.py "$bin/growth.svg" "$bin/measurements-1.txt" "$bin/measurements-2.txt"
echo "The plot is in $bin/growth.svg." >&2
