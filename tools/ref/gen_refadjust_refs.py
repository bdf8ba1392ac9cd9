#!/usr/bin/python3
"""Reference peak offsets of the reference frequency adjustment, from numpy.polyfit.

Writes tests/data/calibration/refadjust_peak.txt (run from anywhere).
Each case is an offset sweep: offsets x running linearly over an interval
and received levels y (dB) peaking somewhere, with noise. The peak index p
is the first highest level (from a running maximum of -120); the fit takes
the points from max(p - 16, 0) to min(p + 17, n) (end excluded) and, with at
least 4 of them, the vertex x[p] - B / (2 A) of numpy.polyfit(x - x[p], y, 2);
fewer points, levels all equal in the window, or a parabola that does not
open downwards give x[p].

  case N
  x <N offsets>
  y <N levels>
  peak P
  offset X
  end
"""
import os

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "calibration",
                   "refadjust_peak.txt")


def reference(x, y):
    n = len(x)
    p = 0
    best = -120.0
    for i in range(n):
        if y[i] > best:
            best = y[i]
            p = i
    lo, hi = max(p - 16, 0), min(p + 17, n)
    if hi - lo < 4 or np.all(y[lo:hi] == y[p]):
        return p, x[p]
    d = x[lo:hi] - x[p]
    a, b, _ = np.polyfit(d, y[lo:hi], 2)
    if not a < 0:
        return p, x[p]
    return p, x[p] - b / (2 * a)


def main():
    rng = np.random.default_rng(20240613)
    lines = []
    cases = []
    for n, half, centre_at, width, noise in [
        (65, 0.00032, 0.31, 0.00008, 0.05),   # a wide sweep, the peak inside
        (65, 0.000016, 0.5, 0.000006, 0.01),  # a fine sweep around the peak
        (65, 0.00008, 0.02, 0.00003, 0.1),    # the peak near the start
        (65, 0.00008, 0.98, 0.00003, 0.1),    # the peak near the end
        (65, 0.00032, -0.2, 0.0001, 0.0),     # the peak beyond the start: a rising slope
        (65, 0.000004, 0.6, 0.000002, 0.3),   # noisy
        (33, 0.00008, 0.4, 0.00002, 0.02),
        (6, 0.00008, 0.5, 0.00005, 0.01),
        (3, 0.00008, 0.5, 0.00005, 0.0),      # too few points to fit
    ]:
        x = np.linspace(-half, half, n) + rng.uniform(-1e-6, 1e-6)
        xv = x[0] + (x[-1] - x[0]) * centre_at
        y = -20.0 - 12.0 * ((x - xv) / width) ** 2 + rng.normal(0.0, noise, n)
        cases.append((x, y))
    # Upward and flat: the highest point.
    x = np.linspace(-0.0001, 0.0001, 65)
    cases.append((x, -30.0 + 40.0 * ((x - 0.00002) / 0.0001) ** 2))
    cases.append((x, np.full(65, -25.0)))
    for x, y in cases:
        p, off = reference(x, y)
        lines.append("case %d" % len(x))
        lines.append("x " + " ".join("%.17g" % v for v in x))
        lines.append("y " + " ".join("%.17g" % v for v in y))
        lines.append("peak %d" % p)
        lines.append("offset %.17g" % off)
        lines.append("end")
    with open(OUT, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
