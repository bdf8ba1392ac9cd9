#!/usr/bin/python3
"""Reference values for the core numerics tests, from numpy and scikit-rf.

Writes small text files into tests/data/core/ (run from anywhere):

  interp_dataset.txt   a two-port data set: f_Hz then S11 S21 S12 S22 (re im)
  interp_expected.txt  f_MHz then S11 S21 S12 S22 (re im), interpolated by
                       scikit-rf (Network.interpolate, polar, linear, with
                       extrapolation outside the stored range)
  s_to_t.txt           S11 S12 S21 S22 then T11 T12 T21 T22 (re im each),
                       T from skrf.network.s2t with its ports swapped into
                       the convention (a1, b1) = T (b2, a2)
  matrix_inverse.txt   n, the n x n matrix, its determinant and its inverse
                       (numpy.linalg), all row by row as re im pairs
  skrf_*.s1p/.s2p      Touchstone files written by scikit-rf
  skrf_touchstone_expected.txt
                       for each file: "file <name> <points>" then f_Hz and
                       the values as scikit-rf reads the file back

Lines starting with '#' are comments. Numbers are written with 17
significant digits. The generator is seeded: running it again gives the same
files.
"""
import os
import sys
import warnings

import numpy as np

warnings.filterwarnings("ignore")
import skrf as rf  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "core")
rng = np.random.default_rng(20261212)


def fmt(x):
    return "%.17g" % x


def cplx(z):
    return fmt(z.real) + " " + fmt(z.imag)


def write(name, header, rows):
    with open(os.path.join(OUT, name), "w", newline="\n") as f:
        for h in header:
            f.write("# " + h + "\n")
        for r in rows:
            f.write(r + "\n")


def random_network(npoints, f_lo, f_hi):
    """Two-port data with magnitudes in 0.1..1 and phase steps below 2.5 rad."""
    f = np.sort(rng.uniform(f_lo, f_hi, npoints))
    mag = rng.uniform(0.1, 1.0, (npoints, 2, 2))
    steps = rng.uniform(-2.5, 2.5, (npoints, 2, 2))
    steps[0] = rng.uniform(-np.pi, np.pi, (2, 2))
    phase = np.cumsum(steps, axis=0)
    return f, mag * np.exp(1j * phase)


def gen_interpolation():
    f, s = random_network(16, 1e6, 6e9)
    net = rf.Network(frequency=rf.Frequency.from_f(f, unit="hz"), s=s, z0=50)
    # Queries: every stored point, random points inside, a few just outside.
    span = f[-1] - f[0]
    inside = rng.uniform(f[0], f[-1], 20)
    outside = np.concatenate([f[0] - rng.uniform(0.0, 0.02, 2) * span, f[-1] + rng.uniform(0.0, 0.02, 2) * span])
    q = np.concatenate([f, inside, outside])
    x = net.interpolate(q, coords="polar", kind="linear", fill_value="extrapolate", return_array=True,
                        f_kwargs={"unit": "hz"})
    # skrf indexes s[f, received, source]: S11 S21 S12 S22 = [0,0] [1,0] [0,1] [1,1]
    order = [(0, 0), (1, 0), (0, 1), (1, 1)]
    write("interp_dataset.txt", ["f_Hz S11 S21 S12 S22 (re im)"],
          [" ".join([fmt(f[k])] + [cplx(s[k][a][b]) for a, b in order]) for k in range(len(f))])
    write("interp_expected.txt", ["f_MHz S11 S21 S12 S22 (re im), scikit-rf polar linear interpolation"],
          [" ".join([fmt(q[k] * 1e-6)] + [cplx(x[k][a][b]) for a, b in order]) for k in range(len(q))])


def gen_s_to_t():
    n = 16
    s = (rng.normal(size=(n, 2, 2)) + 1j * rng.normal(size=(n, 2, 2))) * 0.5
    t = rf.network.s2t(s)
    rows = []
    for k in range(n):
        sk = [s[k][0][0], s[k][0][1], s[k][1][0], s[k][1][1]]
        # (a1, b1) = T (b2, a2) is scikit-rf's (b1, a1) = T (a2, b2) with both
        # index pairs swapped.
        tk = [t[k][1][1], t[k][1][0], t[k][0][1], t[k][0][0]]
        rows.append(" ".join(cplx(z) for z in sk + tk))
    write("s_to_t.txt", ["S11 S12 S21 S22 T11 T12 T21 T22 (re im), T from skrf.network.s2t"], rows)


def gen_matrices():
    rows = []
    for n in (2, 3, 3, 4, 5):
        m = rng.normal(size=(n, n)) + 1j * rng.normal(size=(n, n))
        det = np.linalg.det(m)
        inv = np.linalg.inv(m)
        parts = [str(n)] + [cplx(z) for z in m.flatten()] + [cplx(det)] + [cplx(z) for z in inv.flatten()]
        rows.append(" ".join(parts))
    write("matrix_inverse.txt", ["n, matrix, determinant, inverse (row order, re im), numpy.linalg"], rows)


def gen_touchstone():
    rows = []
    npts = 7
    f = np.linspace(0.5e9, 3.5e9, npts)
    s = (rng.uniform(0.05, 1.0, (npts, 2, 2)) * np.exp(1j * rng.uniform(-np.pi, np.pi, (npts, 2, 2))))
    two = rf.Network(frequency=rf.Frequency.from_f(f / 1e9, unit="ghz"), s=s, z0=50, name="two")
    one = rf.Network(frequency=rf.Frequency.from_f(f / 1e6, unit="mhz"), s=s[:, 0:1, 0:1], z0=50, name="one")
    files = []
    for form in ("ri", "ma", "db"):
        base = os.path.join(OUT, "skrf_" + form)
        two.write_touchstone(base, form=form)
        files.append(("skrf_" + form + ".s2p", True))
    one.write_touchstone(os.path.join(OUT, "skrf_ma"), form="ma")
    files.append(("skrf_ma.s1p", False))
    for name, is_two in files:
        back = rf.Network(os.path.join(OUT, name))
        rows.append("file " + name + " " + str(len(back.f)))
        for k in range(len(back.f)):
            if is_two:
                vals = [back.s[k][0][0], back.s[k][1][0], back.s[k][0][1], back.s[k][1][1]]
            else:
                vals = [back.s[k][0][0]]
            rows.append(" ".join([fmt(back.f[k])] + [cplx(z) for z in vals]))
    write("skrf_touchstone_expected.txt",
          ["per file: 'file <name> <points>', then f_Hz S11 [S21 S12 S22] (re im) as scikit-rf reads it"], rows)


def main():
    os.makedirs(OUT, exist_ok=True)
    gen_interpolation()
    gen_s_to_t()
    gen_matrices()
    gen_touchstone()
    print("written to", os.path.normpath(OUT), "(scikit-rf", rf.__version__ + ", numpy", np.__version__ + ")")
    return 0


if __name__ == "__main__":
    sys.exit(main())
