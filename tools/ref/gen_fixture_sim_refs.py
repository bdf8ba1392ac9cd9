#!/usr/bin/python3
"""Fixture networks and reference values for the fixture simulator dialog tests.

Writes into tests/data/dialogs/ (run from anywhere):

  fixture_a.s2p   a 10 ohm series resistor in front of a lossy 35 ohm line
                  (0.8 ns, 0.3 dB at 100 MHz growing with the square root
                  of frequency), 50 to 350 MHz in 10 MHz steps, written by
                  scikit-rf (real-imaginary)
  fixture_b.s2p   a shunt 20 pF capacitor behind a 65 ohm line (0.5 ns,
                  lossless), same frequencies, written by scikit-rf
                  (magnitude-angle)
  fixture_sim_expected.txt
                  for the channel's grid (21 points, 100 to 300 MHz): f_MHz,
                  then the reflection of an open seen through fixture_a
                  de-embedded (fixture_a.inv ** open) and through fixture_b
                  embedded (fixture_b ** open), re im each, and the
                  reflection with both (fixture_b ** fixture_a.inv ** open)

Lines starting with '#' are comments. Numbers are written with 17
significant digits. Nothing is random: running it again gives the same files.
"""
import os
import warnings

import numpy as np

warnings.filterwarnings("ignore")
import skrf as rf  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "dialogs")
Z0 = 50.0


def fmt(x):
    return "%.17g" % x


def cplx(z):
    return fmt(z.real) + " " + fmt(z.imag)


def line(f_hz, zc, delay, loss_db_100mhz):
    """S-parameters of a line of impedance zc in a 50 ohm system."""
    loss_np = loss_db_100mhz / 8.685889638 * np.sqrt(f_hz / 1e8)
    p = np.exp(-loss_np - 2j * np.pi * f_hz * delay)
    g = (zc - Z0) / (zc + Z0)
    d = 1 - g * g * p * p
    s = np.zeros((len(f_hz), 2, 2), dtype=complex)
    s[:, 0, 0] = s[:, 1, 1] = g * (1 - p * p) / d
    s[:, 1, 0] = s[:, 0, 1] = p * (1 - g * g) / d
    return s


def series(f_hz, z):
    s = np.zeros((len(f_hz), 2, 2), dtype=complex)
    s[:, 0, 0] = s[:, 1, 1] = z / (z + 2 * Z0)
    s[:, 1, 0] = s[:, 0, 1] = 2 * Z0 / (z + 2 * Z0)
    return s


def shunt(f_hz, y):
    s = np.zeros((len(f_hz), 2, 2), dtype=complex)
    s[:, 0, 0] = s[:, 1, 1] = -y * Z0 / (2 + y * Z0)
    s[:, 1, 0] = s[:, 0, 1] = 2 / (2 + y * Z0)
    return s


def network(f_hz, s):
    return rf.Network(frequency=rf.Frequency.from_f(f_hz / 1e6, unit="mhz"), s=s, z0=Z0)


def main():
    os.makedirs(OUT, exist_ok=True)
    f = np.arange(50, 351, 10) * 1e6
    a = network(f, series(f, 10.0 * np.ones(len(f)))) ** network(f, line(f, 35.0, 0.8e-9, 0.3))
    b = network(f, line(f, 65.0, 0.5e-9, 0.0)) ** network(f, shunt(f, 2j * np.pi * f * 20e-12))
    a.write_touchstone(os.path.join(OUT, "fixture_a"), form="ri")
    b.write_touchstone(os.path.join(OUT, "fixture_b"), form="ma")

    # The reference values from the files as scikit-rf reads them back.
    a = rf.Network(os.path.join(OUT, "fixture_a.s2p"))
    b = rf.Network(os.path.join(OUT, "fixture_b.s2p"))
    grid = np.linspace(100e6, 300e6, 21)
    pick = [int(np.argmin(np.abs(a.f - g))) for g in grid]
    a, b = a[pick], b[pick]
    opn = rf.Network(frequency=a.frequency, s=np.ones((len(grid), 1, 1), dtype=complex), z0=Z0)
    deemb = a.inv ** opn
    emb = b ** opn
    both = b ** a.inv ** opn
    with open(os.path.join(OUT, "fixture_sim_expected.txt"), "w", newline="\n") as out:
        out.write("# f_MHz, open de-embedded through fixture_a, embedded through fixture_b, both (re im)\n")
        for k, g in enumerate(grid):
            out.write(" ".join([fmt(g / 1e6), cplx(deemb.s[k, 0, 0]), cplx(emb.s[k, 0, 0]), cplx(both.s[k, 0, 0])])
                      + "\n")


if __name__ == "__main__":
    main()
