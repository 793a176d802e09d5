"""The tables of docs/benchmarks.md, from the measurements of bench/run.sh.

    /usr/bin/python3 bench/tables.py <plot.svg> <measurements>...

Reads each file of measurements once. The tables come from the last file;
the closing table sets the wall-time ratios of every file side by side, and
the lines under it say how far the other figures moved between them. The
plot of wall time against the element count, from the last file, goes to
<plot.svg>.
"""

import math
import re
import statistics
import subprocess
import sys

LINKAGE = "fem1d's default linkage (FEM1D_STATIC)"
PEERS = [("numpy", "Python 3 + NumPy/SciPy"), ("octave", "Octave")]


def load(path):
    """One run: what it says about itself, its measurements by name and its
    paired wall-time ratios by the names of the two programs."""
    about, measured, paired = {}, {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            kind, _, rest = line.rstrip("\n").partition(" ")
            if kind == "about":
                key, _, value = rest.partition(": ")
                about[key] = value
            elif kind == "measure":
                name, n, median, sigma, peak, total, report, solve = rest.split()
                number = lambda v: None if v == "-" else float(v)
                measured[name] = dict(n=int(n), median=float(median), sigma=float(sigma),
                                      peak=int(peak), instructions=number(total),
                                      report=number(report), solve=number(solve))
            elif kind == "paired":
                a, b, *ratios = rest.split()
                paired[(a, b)] = sorted(float(r) for r in ratios)
    return about, measured, paired


def count(v):
    return "{:,}".format(round(v))


def ms(m):
    return "%.3f ± %.3f" % (m["median"], m["sigma"])


def pair(ratios):
    return "%.2f (%.2f to %.2f)" % (statistics.median(ratios), ratios[0], ratios[-1])


def grows(name):
    """Whether a measurement is of the growth table: fem1d for n elements."""
    return re.fullmatch(r"n[0-9]+", name) is not None


def exponent(a, b):
    """k in cost(4n) = 4^k cost(n), for neighbouring sizes a factor 4 apart."""
    return "%.2f" % (math.log(a / b) / math.log(4))


svg, paths = sys.argv[1], sys.argv[2:]
runs = [load(p) for p in paths]
about, m, paired = runs[-1]
default = m["n4"]
# The linkages, in the order measured: each pairs fem1d_<linkage> with
# baseline_<linkage>.
LINKAGES = [a[len("fem1d_"):] for a, b in paired if a.startswith("fem1d_")]

print("Measured at commit %s by bench/run.sh, which ran %d times; the tables are"
      " from the last run." % (about["Commit"], len(runs)))
print()
for key, value in about.items():
    if key != "Commit":
        print("- %s: %s" % (key, value))
print()
print("## Start-up and run cost of the built-in model (n = 4)")
print()
print("| build | instructions | wall time (ms) | peak memory (KiB) |")
print("|---|---|---|---|")
print("| fem1d, default build (FEM1D_STATIC=%s) | %s | %s | %d |" % (
    about[LINKAGE], count(default["instructions"]), ms(default), default["peak"]))
for linkage in LINKAGES:
    f, b = m["fem1d_" + linkage], m["baseline_" + linkage]
    print("| fem1d, %s | %s | %s | %d |" % (linkage, count(f["instructions"]), ms(f), f["peak"]))
    print("| baseline, %s | %s | %s | %d |" % (linkage, count(b["instructions"]), ms(b), b["peak"]))
    print("| ratio fem1d / baseline, %s | %.2f | %s | %.2f |" % (
        linkage, f["instructions"] / b["instructions"],
        pair(paired[("fem1d_" + linkage, "baseline_" + linkage)]), f["peak"] / b["peak"]))
print()
print("Default build against the dynamically linked one: %s of its wall time"
      " (goal: at most 0.50); %s instructions (goal: at most 450,000)."
      % (pair(paired[("n4", "fem1d_dynamic")]), count(default["instructions"])))
print()
print("## Peers: the same job in NumPy/SciPy and in Octave")
print()
print("| program | wall time (ms) | peak memory (KiB) | fem1d is faster by |")
print("|---|---|---|---|")
for name, label in PEERS:
    print("| %s | %s | %d | %.0f× |" % (label, ms(m[name]), m[name]["peak"],
                                        m[name]["median"] / default["median"]))
print()
print("## Growth with the element count (default build, report to /dev/null)")
print()
print("| n | instructions | report | assembly + solve | k report | k solve"
      " | wall time (ms) | k time | peak memory (KiB) |")
print("|---|---|---|---|---|---|---|---|---|")
growth = sorted((m[name] for name in m if grows(name)), key=lambda g: g["n"])
previous = None
for g in growth:
    ks = ["-"] * 3
    if previous:
        ks = [exponent(g[key], previous[key]) for key in ("report", "solve", "median")]
    print("| %d | %s | %s | %s | %s | %s | %s | %s | %d |" % (
        g["n"], count(g["instructions"]), count(g["report"]), count(g["solve"]),
        ks[0], ks[1], ms(g), ks[2], g["peak"]))
    previous = g
print()
print("## Repeatability")
print()
print("| ratio | " + " | ".join("run %d" % (i + 1) for i in range(len(runs))) + " |")
print("|---|" + "---|" * len(runs))
labels = [(("n4", "fem1d_dynamic"), "default build / dynamic")]
labels += [(("fem1d_" + l, "baseline_" + l), "fem1d / baseline, " + l) for l in LINKAGES]
for key, label in labels:
    print("| %s | %s |" % (label, " | ".join(pair(r[2][key]) for r in runs)))
for name, label in PEERS:
    print("| %s / fem1d | %s |" % (label, " | ".join(
        "%.0f×" % (r[1][name]["median"] / r[1]["n4"]["median"]) for r in runs)))
print()
same = all(r[1][k]["instructions"] == m[k]["instructions"]
           for r in runs for k in m if m[k]["instructions"] is not None)
print("Instruction counts: %s." % ("the same in every run" if same else "they differ between runs"))
peaks = max(abs(r[1][k]["peak"] - m[k]["peak"]) for r in runs for k in m)
print("Peak memory: within %d KiB across the runs." % peaks)
moves = max(abs(r[1][name]["median"] / m[name]["median"] - 1)
            for r in runs for name in m if grows(name) and m[name]["n"] > 4)
print("Wall-time medians of the growth sizes above 4: within %.0f %% of the last run's."
      % (100 * moves))

with open(svg + ".dat", "w", encoding="utf-8") as data:
    for g in growth:
        data.write("%d %g\n" % (g["n"], g["median"]))
subprocess.run(["gnuplot"], check=True, text=True, input="""
set terminal svg size 640,420 dynamic font "sans,12" background "white"
set output "{svg}"
set logscale xy
set xlabel "elements n"
set ylabel "wall time per run (ms)"
set xtics ({xtics})
set xrange [2:2048]
set key top left
set grid
tmax = {tmax}
nmax = {nmax}
guide(k) = tmax * (column(1) / nmax)**k
plot "{dat}" using 1:2 with linespoints lw 2 pt 7 ps 0.8 lc "dark-violet" title "fem1d", \\
  "" using 1:(column(1) >= 64 ? guide(3) : 1/0) with lines dt 2 lc "gray40" title "∝ n³", \\
  "" using 1:(column(1) >= 64 ? guide(2) : 1/0) with lines dt 3 lc "gray40" title "∝ n²"
""".format(svg=svg, dat=svg + ".dat", xtics=", ".join(str(g["n"]) for g in growth),
           tmax=growth[-1]["median"], nmax=growth[-1]["n"]))
