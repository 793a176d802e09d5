#!/usr/bin/env bash
# Measures what a run of fem1d costs and prints the tables of
# docs/benchmarks.md:
#
#   bench/run.sh           measure: start-up and run cost of the built-in
#                          model against a print-only baseline for three
#                          linkages, the NumPy/SciPy and Octave peers, and the
#                          growth with the element count; the plot of time
#                          against element count goes to build-bench/growth.svg
#   bench/run.sh --smoke   build every benchmark program and check that it
#                          prints the report it should; no timing
#
# Installs what it needs, as ./run.sh does; the measurements use Debian's
# packages. Builds into build-bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
source ./setup.sh

mode=${1:-}
case $mode in
"" | --smoke) ;;
*)
  echo "usage: $0 [--smoke]" >&2
  exit 2
  ;;
esac

bin=build-bench
bench=$bin/bench
linkages=(dynamic runtime static)
sizes=(4 16 64 256 1024)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program that fem1d is for n elements in the benchmark build.
program_for() {
  if (($1 == 4)); then echo "$bin/fem1d"; else echo "$bench/fem1d_$1"; fi
}

# Checks the report of a program for n elements as the suite does: the K and
# f blocks exactly, the solution within the rounding of the solve (whose last
# digits differ between processors), and a successful exit.
report_of() {
  local n=$1
  shift
  "$@" | "$bin/check_report" "$n"
}

smoke() {
  local passed=0 failed=0 program linkage name n
  check() {
    if "$@"; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED: $name" >&2
    fi
  }
  for program in fem1d baseline; do
    for linkage in "${linkages[@]}"; do
      name=${program}_$linkage
      check report_of 4 "$bench/$name"
    done
  done
  for n in "${sizes[@]}"; do
    name="fem1d for $n elements"
    check report_of "$n" "$(program_for "$n")"
  done
  echo "bench smoke: $passed passed, $failed failed"
  ((failed == 0))
}

# Instructions executed by one run, as callgrind counts them: the total,
# then the part spent printing matrices and vectors (Eigen's operator<<),
# then the rest of main (assembly, decomposition and solve).
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind" "$@" \
    >/dev/null 2>&1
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
    --export-csv "$work/wall.csv" "$*" >/dev/null
  awk -F, 'NR == 2 { printf "%.3f %.3f\n", $4 * 1000, $3 * 1000 }' "$work/wall.csv"
}

# The wall-time ratio of two programs, measured in pairs: five rounds that
# each time both back to back, so that a drift of the machine's speed hits
# both alike. Prints the median of the five ratios and their range.
paired() {
  local round
  for round in 1 2 3 4 5; do
    hyperfine --shell=none --warmup 20 --runs 200 --style none \
      --export-csv "$work/pair.csv" "$1" "$2" >/dev/null
    awk -F, 'NR == 2 { a = $4 } NR == 3 { printf "%.4f\n", a / $4 }' "$work/pair.csv"
  done | sort -n | awk '{ r[NR] = $1 }
    END { printf "%.2f (%.2f to %.2f)\n", r[3], r[1], r[5] }'
}

# Peak resident memory in KiB: the median of five runs.
peak() {
  local i
  for i in 1 2 3 4 5; do
    /usr/bin/time -o "$work/peak" -f %M "$@" >/dev/null
    cat "$work/peak"
  done | sort -n | sed -n 3p
}

# measure <name> <least runs> <with instructions: yes|no> <command...>
# leaves "median sigma peak instructions report solve" in $work/<name>.
measure() {
  local name=$1 runs=$2 count=$3
  shift 3
  {
    wall "$runs" "$@"
    peak "$@"
    if [[ $count == yes ]]; then instructions "$@"; else echo "- - -"; fi
  } | tr '\n' ' ' >"$work/$name"
}

# How the benchmark build linked fem1d, as its cache says.
default_linkage() {
  sed -n 's/^FEM1D_STATIC:BOOL=/FEM1D_STATIC=/p' "$bin/CMakeCache.txt"
}

# field <name> <figure>: one figure of a measurement.
field() {
  local i
  case $2 in
  median) i=1 ;;
  sigma) i=2 ;;
  peak) i=3 ;;
  instructions) i=4 ;;
  report) i=5 ;;
  solve) i=6 ;;
  esac
  awk -v f="$i" '{ print $f }' "$work/$1"
}

# The growth exponent k between two sizes a factor 4 apart.
exponent() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", log(a / b) / log(4) }'
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

thousands() {
  sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"
}

row() {
  local name=$1 label=$2
  printf '| %s | %s | %s ± %s | %s |\n' "$label" \
    "$(thousands "$(field "$name" instructions)")" "$(field "$name" median)" \
    "$(field "$name" sigma)" "$(field "$name" peak)"
}

full() {
  local linkage n prev name

  echo "Measuring the built-in model (n = 4) ..." >&2
  measure default 1000 yes "$bin/fem1d"
  for linkage in "${linkages[@]}"; do
    measure "fem1d_$linkage" 1000 yes "$bench/fem1d_$linkage"
    measure "baseline_$linkage" 1000 yes "$bench/baseline_$linkage"
  done
  echo "Measuring the peers ..." >&2
  measure numpy 30 no /usr/bin/python3 bench/peers/fem1d.py
  measure octave 30 no octave-cli --norc --no-history --quiet bench/peers/fem1d.m
  echo "Measuring the growth with n ..." >&2
  cp "$work/default" "$work/n4" # the built-in model, measured above
  for n in "${sizes[@]:1}"; do
    measure "n$n" 10 yes "$(program_for "$n")"
  done

  cat <<EOF
## Start-up and run cost of the built-in model (n = 4)

Instructions: callgrind, one run. Wall time: hyperfine, median ± standard
deviation in ms. Peak memory: maximum resident set in KiB, median of 5 runs.

| build | instructions | wall time (ms) | peak memory (KiB) |
|---|---|---|---|
EOF
  row default "fem1d, default build ($(default_linkage))"
  for linkage in "${linkages[@]}"; do
    row "fem1d_$linkage" "fem1d, $linkage"
    row "baseline_$linkage" "baseline, $linkage"
    printf '| ratio fem1d / baseline, %s | %s | %s | %s |\n' "$linkage" \
      "$(ratio "$(field "fem1d_$linkage" instructions)" "$(field "baseline_$linkage" instructions)")" \
      "$(paired "$bench/fem1d_$linkage" "$bench/baseline_$linkage")" \
      "$(ratio "$(field "fem1d_$linkage" peak)" "$(field "baseline_$linkage" peak)")"
  done

  local default_time
  default_time=$(field default median)
  cat <<EOF

Wall-time ratios are the median of five paired measurements, with their
range in brackets.

Default build against the dynamically linked one: $(paired "$bin/fem1d" "$bench/fem1d_dynamic") of its wall
time (goal: at most 0.50); $(thousands "$(field default instructions)") instructions (goal: at most 450,000).

## Peers: the same job in NumPy/SciPy and in Octave

| program | wall time (ms) | peak memory (KiB) | fem1d is faster by |
|---|---|---|---|
EOF
  for name in numpy octave; do
    printf '| %s | %s ± %s | %s | %s× |\n' \
      "$([[ $name == numpy ]] && echo "Python 3 + NumPy/SciPy" || echo "Octave")" \
      "$(field "$name" median)" "$(field "$name" sigma)" "$(field "$name" peak)" \
      "$(awk -v a="$(field "$name" median)" -v b="$default_time" 'BEGIN { printf "%.0f", a / b }')"
  done

  cat <<EOF

## Growth with the element count (default build, report to /dev/null)

Instructions are split into the report (Eigen's printing of K, f and x) and
the rest of the run (assembly, decomposition and solve). The exponent k
between neighbouring sizes solves cost(4n) = 4^k cost(n).

| n | instructions | report | assembly + solve | k report | k solve | wall time (ms) | k time | peak memory (KiB) |
|---|---|---|---|---|---|---|---|---|
EOF
  prev=""
  : >"$work/growth.dat"
  for n in "${sizes[@]}"; do
    local k_r=- k_s=- k_t=-
    if [[ -n $prev ]]; then
      k_r=$(exponent "$(field "n$n" report)" "$(field "n$prev" report)")
      k_s=$(exponent "$(field "n$n" solve)" "$(field "n$prev" solve)")
      k_t=$(exponent "$(field "n$n" median)" "$(field "n$prev" median)")
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s ± %s | %s | %s |\n' "$n" \
      "$(thousands "$(field "n$n" instructions)")" \
      "$(thousands "$(field "n$n" report)")" \
      "$(thousands "$(field "n$n" solve)")" "$k_r" "$k_s" \
      "$(field "n$n" median)" "$(field "n$n" sigma)" "$k_t" "$(field "n$n" peak)"
    echo "$n $(field "n$n" median) $(field "n$n" report) $(field "n$n" solve)" >>"$work/growth.dat"
    prev=$n
  done

  plot "$work/growth.dat" "$bin/growth.svg"
  echo >&2
  echo "The plot is in $bin/growth.svg." >&2
}

# Plots wall time against element count, log-log, with n^2 and n^3 guides
# through the largest size.
plot() {
  local data=$1 svg=$2
  gnuplot <<EOF
set terminal svg size 640,420 dynamic font "sans,12" background "white"
set output "$svg"
set logscale xy
set xlabel "elements n"
set ylabel "wall time per run (ms)"
set xtics (4, 16, 64, 256, 1024)
set xrange [2:2048]
set key top left
set grid
stats "$data" using 1:2 nooutput
tmax = STATS_max_y
nmax = STATS_max_x
guide(k) = tmax * (column(1) / nmax)**k
plot "$data" using 1:2 with linespoints lw 2 pt 7 ps 0.8 lc "dark-violet" title "fem1d", \
  "" using 1:(column(1) >= 64 ? guide(3) : 1/0) with lines dt 2 lc "gray40" title "∝ n³", \
  "" using 1:(column(1) >= 64 ? guide(2) : 1/0) with lines dt 3 lc "gray40" title "∝ n²"
EOF
}

if [[ $mode == --smoke ]]; then
  provide cmake compiler eigen
else
  provide cmake compiler eigen hyperfine valgrind gnuplot octave-cli time scipy
fi
configure bench
compile bench
if [[ $mode == --smoke ]]; then smoke; else full; fi
