"""How far single precision carries: the accuracy study of fem1d.

    /usr/bin/python3 bench/accuracy.py <benchmark build dir> <plot.svg>

Run by bench/accuracy.sh, which installs what this needs and builds fem1d
for each element count. For each count n it runs fem1d and the peers
(NumPy/SciPy in single and double precision, Octave in single), reads the
printed solution and compares it with the exact one, x(r) = r p / (2 h^2).
Prints where and with what it measured, the table of docs/accuracy.md and
the fit under it, and writes the plot.
"""

import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.linalg

import machine

SIZES = [2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096]
FIT_FROM = 128  # below, the errors sit near the 6-digit printing floor
P = 10
U = 2.0**-24  # unit roundoff of single precision

build, svg = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))


def stiffness(n):
    """K of n elements in double precision, as fem1d assembles it."""
    h = float(n)
    K = np.zeros((n + 1, n + 1))
    K[0, 0] = 1
    for r in range(1, n + 1):
        K[r, r - 1] = -h
    for r in range(1, n):
        K[r, r] = 2 * h
        K[r, r + 1] = -h
    K[n, n] = h
    return K


def solution(report):
    """The entries of the printed solution block."""
    return np.array(report.split("The solution is:")[1].split(), dtype=float)


def errors(x, n):
    """Largest absolute error, the same relative to the largest exact value
    p / (2h), and the error at the held node x(0)."""
    h = float(n)
    exact = np.arange(n + 1) * P / (2 * h * h)
    largest = np.max(np.abs(x - exact))
    return largest, largest / (P / (2 * h)), abs(x[0])


def run(command):
    """Runs a command; returns its output, wall time in s and peak memory
    in KiB."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        out = subprocess.run(
            ["/usr/bin/time", "-o", peak.name, "-f", "%M"] + command,
            check=True,
            capture_output=True,
            text=True,
        ).stdout
        wall = time.monotonic() - start
        return out, wall, int(peak.read().split()[-1])


def fem1d(n):
    return os.path.join(build, "fem1d" if n == 4 else "bench/fem1d_%d" % n)


about = machine.describe(build, ["python3", "octave-cli", "gnuplot"])
rows = []
for n in SIZES:
    print("n = %d ..." % n, file=sys.stderr)
    out, wall, peak = run([fem1d(n)])
    s = scipy.linalg.svdvals(stiffness(n))
    cond = s[0] / s[-1]
    peers = {}
    for name, command in [
        ("numpy single", ["/usr/bin/python3", here + "/peers/fem1d.py", str(n), "single", "x"]),
        ("numpy double", ["/usr/bin/python3", here + "/peers/fem1d.py", str(n), "double", "x"]),
        ("octave single", ["octave-cli", "--norc", "--no-history", "--quiet",
                           here + "/peers/fem1d.m", str(n), "x"]),
    ]:
        peers[name] = errors(solution(run(command)[0]), n)[1]
    absolute, relative, held = errors(solution(out), n)
    rows.append(dict(n=n, absolute=absolute, relative=relative, held=held,
                     cond=cond, bound=cond * U, wall=wall, peak=peak,
                     needed=8 * (n + 1) ** 2, **peers))

# Least-squares fit of log(relative error) = log(C) + k log(n).
fit = [r for r in rows if r["n"] >= FIT_FROM]
k, log_c = np.polyfit([math.log(r["n"]) for r in fit],
                      [math.log(r["relative"]) for r in fit], 1)
largest = SIZES[-1]


def reaching(error):
    """The element count at which the fitted relative error reaches error."""
    return math.exp((math.log(error) - log_c) / k)


def g(v):
    return "%.2g" % v


print("Measured at commit %s by bench/accuracy.sh." % dict(about)["Commit"])
print()
for key, value in about[1:]:
    print("- %s: %s" % (key, value))
print()
print("| n | largest error | relative | at x(0) | κ₂(K) | κ₂(K)·u "
      "| NumPy single | NumPy double | Octave single | run time (s) "
      "| peak memory (MiB) | 8(n + 1)² (MiB) |")
print("|" + "---|" * 12)
for r in rows:
    print("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %.2f | %.0f | %.1f |" % (
        r["n"], g(r["absolute"]), g(r["relative"]), g(r["held"]), g(r["cond"]),
        g(r["bound"]), g(r["numpy single"]), g(r["numpy double"]),
        g(r["octave single"]), r["wall"], r["peak"] / 1024,
        r["needed"] / 2**20))
print()
print("Fit over n ≥ %d: relative error ≈ %.3g · n^%.2f." % (FIT_FROM, math.exp(log_c), k))
for error in (0.001, 0.01, 0.1, 1.0):
    n = reaching(error)
    print("Relative error %g %%: n ≈ %.0f (%s)." % (
        100 * error, n, "extrapolated" if n > largest else "from the fit"))

with open(os.path.join(build, "accuracy.dat"), "w") as data:
    for r in rows:
        data.write("%d %g %g %g %g %g\n" % (
            r["n"], r["relative"], r["bound"], r["numpy single"],
            r["numpy double"], r["octave single"]))
subprocess.run(["gnuplot"], check=True, text=True, input="""
set terminal svg size 720,480 dynamic font "sans,12" background "white"
set output "{svg}"
set logscale xy
set format y "10^{{%L}}"
set xlabel "elements n"
set ylabel "largest error of the printed x / largest exact x"
set xrange [1.5:{xmax}]
set yrange [1e-8:10]
set key top left
set grid
fit(n) = {c} * n**{k}
plot "{dat}" using 1:2 with linespoints lw 2 pt 7 ps 0.8 lc "dark-violet" title "fem1d (single, QR)", \\
  "" using 1:3 with lines dt 2 lc "gray40" title "κ₂(K)·u", \\
  "" using 1:4 with points pt 6 lc "forest-green" title "NumPy/SciPy single", \\
  "" using 1:6 with points pt 4 lc "orange" title "Octave single", \\
  "" using 1:5 with points pt 8 lc "blue" title "NumPy/SciPy double", \\
  [{fit_from}:{xmax}] fit(x) with lines dt 3 lw 2 lc "dark-violet" title "fit, extrapolated past {largest}", \\
  0.01 with lines lc "red" dt 4 title "1 %", \\
  1 with lines lc "red" title "100 %"
""".format(svg=svg, xmax=2 * reaching(1.0), c=math.exp(log_c), k=k,
           dat=os.path.join(build, "accuracy.dat"), fit_from=FIT_FROM,
           largest=largest))
