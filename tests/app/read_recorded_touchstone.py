#!/usr/bin/python3
"""Reads recorded Touchstone files with scikit-rf and compares them with the
values the channel held.

usage: read_recorded_touchstone.py EXPECTED FILE...
EXPECTED holds one line per point: the frequency in Hz and the real and
imaginary part of the port's final value (17 significant digits). Every
FILE (.s1p, or .s2p whose four parameters all hold that port's value) must
read back, as scikit-rf reads it, as those values written with the file's
nine significant digits in the file's data format (RI, MA or DB): to 1e-12
relative of each value. Exit status 0 when all agree, 1 when not, 2 when
scikit-rf is missing.
"""
import sys
import warnings

import numpy as np

try:
    warnings.filterwarnings("ignore")
    import skrf as rf
except ImportError:
    print("scikit-rf is not installed")
    sys.exit(2)


def nine_digits(x):
    return np.array([float("%.8E" % v) for v in x])


def as_written(s, fmt):
    """The complex values a file of this data format holds for s."""
    ang = np.angle(s, deg=True)
    if fmt == "RI":
        return nine_digits(s.real) + 1j * nine_digits(s.imag)
    mag = np.abs(s) if fmt == "MA" else 20 * np.log10(np.maximum(np.abs(s), 1e-20))
    mag, ang = nine_digits(mag), nine_digits(ang)
    if fmt == "DB":
        mag = 10 ** (mag / 20)
    return mag * np.exp(1j * np.radians(ang))


expected = np.loadtxt(sys.argv[1], ndmin=2)
f = expected[:, 0]
s = expected[:, 1] + 1j * expected[:, 2]
worst = 0.0
for name in sys.argv[2:]:
    with open(name) as fh:
        option = next(line for line in fh if line.startswith("#")).split()
    fmt = option[3].upper()
    want = as_written(s, fmt)
    net = rf.Network(name)
    if net.f.shape != f.shape or not np.allclose(net.f, f, rtol=1e-8, atol=0):
        print("%s: frequencies differ" % name)
        sys.exit(1)
    for i in range(net.nports):
        for j in range(net.nports):
            got = net.s[:, i, j]
            err = np.max(np.abs(got - want) / np.abs(want))
            worst = max(worst, err)
            if err > 1e-12:
                print("%s: S%d%d differs by %.3g relative" % (name, i + 1, j + 1, err))
                sys.exit(1)
print("ok, worst relative difference %.3g" % worst)
