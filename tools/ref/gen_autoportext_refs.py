#!/usr/bin/python3
"""Reference delays of the automatic port extension, from numpy.

Writes tests/data/calibration/autoportext_delay.txt (run from anywhere).
Each case is a reflection measured over an ascending, unevenly spaced grid:
a line of round-trip delay T with a little dispersion and a falling
magnitude. The delay over the whole sweep (method 0) is the mean of the
interval phase slopes -diff(unwrap(angle(S))) / (2 pi diff(f)) over the
intervals ending at points 1, 1, 2, ..., N-2 (the first interval counted
twice, the last one not used), as numpy computes it.

  case N
  f <N frequencies, MHz>
  re <N values>
  im <N values>
  delay D
  end
"""
import os

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "calibration",
                   "autoportext_delay.txt")


def case(rng, n, t, disp):
    f = np.sort(rng.uniform(10.0, 3000.0, n))
    f = np.unique(np.round(f, 6))
    n = len(f)
    fhz = f * 1e6
    phase = -2 * np.pi * fhz * t - disp * (fhz / 1e9) ** 2
    mag = 0.95 * 10 ** (-0.02 * f / 1000.0)
    s = mag * np.exp(1j * phase)
    # the phase step between neighbours must stay below pi
    steps = np.abs(np.diff(np.unwrap(np.angle(s))))
    assert np.all(steps < np.pi * 0.9), "grid too coarse"
    slopes = -np.diff(np.unwrap(np.angle(s))) / (2 * np.pi * np.diff(fhz))
    used = np.concatenate(([slopes[0]], slopes[: n - 2]))
    return f, s, float(np.mean(used))


def main():
    rng = np.random.default_rng(20261212)
    lines = []
    for n, t, disp in [(101, 1.3e-9, 0.0), (201, 2.7e-9, 0.3), (401, 0.41e-9, 1.1), (101, 0.05e-9, 0.05)]:
        f, s, d = case(rng, n, t, disp)
        lines.append("case %d" % len(f))
        lines.append("f " + " ".join("%.17g" % x for x in f))
        lines.append("re " + " ".join("%.17g" % x for x in s.real))
        lines.append("im " + " ".join("%.17g" % x for x in s.imag))
        lines.append("delay %.17g" % d)
        lines.append("end")
    with open(OUT, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
