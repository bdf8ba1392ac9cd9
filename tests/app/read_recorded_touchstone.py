#!/usr/bin/python3
"""Reads recorded Touchstone files with scikit-rf and compares them with the
values the channel held.

usage: read_recorded_touchstone.py EXPECTED FILE...
EXPECTED holds one line per point: the frequency in Hz, then the real and
imaginary parts of the channel's final S11, S21, S12 and S22 of ports 1 and
2 (17 significant digits). Every FILE (.s1p of port 1, or .s2p of ports 1
and 2) must read back, as scikit-rf reads it, as those values written with
the file's nine significant digits in the file's data format (RI, MA or
DB): to 1e-12 relative of each value, each parameter in its own place.
Exit status 0 when all agree, 1 when not, 2 when scikit-rf is missing.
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
# The channel's two-port: held[:, i, j] is received at port i + 1 from
# port j + 1; the columns come as S11, S21, S12, S22.
held = np.zeros((len(f), 2, 2), dtype=complex)
for c, (i, j) in enumerate([(0, 0), (1, 0), (0, 1), (1, 1)]):
    held[:, i, j] = expected[:, 1 + 2 * c] + 1j * expected[:, 2 + 2 * c]
worst = 0.0
for name in sys.argv[2:]:
    with open(name) as fh:
        option = next(line for line in fh if line.startswith("#")).split()
    fmt = option[3].upper()
    net = rf.Network(name)
    want_ports = 2 if name.lower().endswith(".s2p") else 1
    if net.nports != want_ports:
        print("%s: %d ports, not %d" % (name, net.nports, want_ports))
        sys.exit(1)
    if net.f.shape != f.shape or not np.allclose(net.f, f, rtol=1e-8, atol=0):
        print("%s: frequencies differ" % name)
        sys.exit(1)
    for i in range(net.nports):
        for j in range(net.nports):
            want = as_written(held[:, i, j], fmt)
            got = net.s[:, i, j]
            err = np.max(np.abs(got - want) / np.abs(want))
            worst = max(worst, err)
            if err > 1e-12:
                print("%s: S%d%d differs by %.3g relative" % (name, i + 1, j + 1, err))
                sys.exit(1)
print("ok, worst relative difference %.3g" % worst)
