"""The fem1d job in NumPy and SciPy, for bench/run.sh and bench/accuracy.sh.

    fem1d.py [n [single|double [all|x]]]

Assembles K and f of the n-element model (4 by default) in single precision
(or double), solves K x = f with a column-pivoting QR decomposition and
prints the three blocks of fem1d's report, or with "x" only the solution
block.
"""

import sys

import numpy as np
import scipy.linalg

n = int(sys.argv[1]) if len(sys.argv) > 1 else 4
real = {"single": np.float32, "double": np.float64}[
    sys.argv[2] if len(sys.argv) > 2 else "single"
]
blocks = sys.argv[3] if len(sys.argv) > 3 else "all"

h = real(n)
d = -h
p = 10

K = np.zeros((n + 1, n + 1), dtype=real)
K[0, 0] = 1  # the unit row pins node 0
for i in range(1, n):
    K[i, i - 1 : i + 2] = (d, 2 * h, d)
K[n, n - 1 :] = (d, h)  # the last node belongs to one element

f = np.zeros(n + 1, dtype=real)
f[n] = real(p) / (2 * h)

# K[:, P] = Q R, so x[P] = R^-1 Q^T f.
Q, R, P = scipy.linalg.qr(K, pivoting=True)
x = np.empty_like(f)
x[P] = scipy.linalg.solve_triangular(R, Q.T @ f)


def report(label, M):
    """Prints M right-aligned in general format, one row a line."""
    M = np.atleast_2d(M.T).T
    text = [["%g" % v for v in row] for row in M]
    width = max(len(t) for row in text for t in row)
    print(label)
    for row in text:
        print(" ".join(t.rjust(width) for t in row))


if blocks == "all":
    report("Here is the matrix K:", K)
    report("Here is the vector f:", f)
report("The solution is:", x)
