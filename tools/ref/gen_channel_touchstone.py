#!/usr/bin/python3
"""Reference data for the channel's Touchstone and fixture tests, from scikit-rf.

Writes into tests/data/channel/ (run from anywhere):

  skrf_written_ri.s2p, skrf_written_ma.s2p, skrf_written_db.s1p
                        Touchstone files written by scikit-rf on the grid
                        100, 200, 300, 400, 500 MHz (the test channel's grid)
  skrf_written_expected.txt
                        for each of them: "file <name> <ports> <points>",
                        then per point f_Hz and the values (re im) in the
                        order S11 S21 S12 S22 (S11 only for one port)
  skrf_reads_ours.txt   every ours_*.s1p / ours_*.s2p in the folder (files
                        written by the channel's own writer, see
                        ChannelTouchstoneTest) as scikit-rf reads them back,
                        in the same layout
  skrf_cascade.txt      one-port de-embedding and embedding through random
                        two-ports: per line s, D11 D21 D12 D22, E11 E21 E12
                        E22, x = D^-1 ** s, y = E ** x (re im each), where
                        port 1 of D and E faces the analyzer

Lines starting with '#' are comments; numbers have 17 significant digits.
The generator is seeded: running it again gives the same files. Regenerate
the ours_* files first (OVRA_WRITE_CHANNEL_DATA=1 test_channel
--gtest_filter='*OursFiles*'), then run this script.
"""
import glob
import os
import warnings

import numpy as np

warnings.filterwarnings("ignore")
import skrf as rf  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "channel")
rng = np.random.default_rng(20261212)


def fmt(x):
    return "%.17g" % x


def values_of(ntwk):
    """Per point: f_Hz, then S11 S21 S12 S22 (re im) or S11 for one port."""
    rows = []
    for k, f in enumerate(ntwk.f):
        row = [f]
        if ntwk.nports == 1:
            cells = [ntwk.s[k, 0, 0]]
        else:
            cells = [ntwk.s[k, 0, 0], ntwk.s[k, 1, 0], ntwk.s[k, 0, 1], ntwk.s[k, 1, 1]]
        for c in cells:
            row += [c.real, c.imag]
        rows.append(row)
    return rows


def write_values(out, name, ntwk):
    out.write("file %s %d %d\n" % (name, ntwk.nports, len(ntwk.f)))
    for row in values_of(ntwk):
        out.write(" ".join(fmt(v) for v in row) + "\n")


def random_s(nports, n):
    mag = rng.uniform(0.05, 0.95, (n, nports, nports))
    ph = rng.uniform(-np.pi, np.pi, (n, nports, nports))
    return mag * np.exp(1j * ph)


def skrf_written():
    freq = rf.Frequency.from_f([100e6, 200e6, 300e6, 400e6, 500e6], unit="hz")
    files = [("skrf_written_ri", 2, "ri", "GHz"), ("skrf_written_ma", 2, "ma", "Hz"),
             ("skrf_written_db", 1, "db", "MHz")]
    with open(os.path.join(OUT, "skrf_written_expected.txt"), "w", newline="\n") as out:
        out.write("# Touchstone files written by scikit-rf and the values it holds\n")
        for stem, nports, form, unit in files:
            freq_u = rf.Frequency.from_f(freq.f, unit="hz")
            freq_u.unit = unit
            ntwk = rf.Network(frequency=freq_u, s=random_s(nports, len(freq.f)), z0=50)
            ntwk.write_touchstone(os.path.join(OUT, stem), form=form)
            name = stem + (".s2p" if nports == 2 else ".s1p")
            # Read it back, so the expected values are exactly what the file holds.
            back = rf.Network(os.path.join(OUT, name))
            write_values(out, name, back)


def skrf_reads_ours():
    names = sorted(glob.glob(os.path.join(OUT, "ours_*.s1p")) + glob.glob(os.path.join(OUT, "ours_*.s2p")))
    with open(os.path.join(OUT, "skrf_reads_ours.txt"), "w", newline="\n") as out:
        out.write("# The channel's own Touchstone files as scikit-rf reads them\n")
        for path in names:
            write_values(out, os.path.basename(path), rf.Network(path))


def cascade():
    freq = rf.Frequency.from_f([1e9], unit="hz")
    with open(os.path.join(OUT, "skrf_cascade.txt"), "w", newline="\n") as out:
        out.write("# s D11 D21 D12 D22 E11 E21 E12 E22 x=D^-1**s y=E**x (re im each)\n")
        for _ in range(12):
            s = random_s(1, 1)
            d = random_s(2, 1)
            e = random_s(2, 1)
            dut = rf.Network(frequency=freq, s=s, z0=50)
            dn = rf.Network(frequency=freq, s=d, z0=50)
            en = rf.Network(frequency=freq, s=e, z0=50)
            x = (dn.inv ** dut).s[0, 0, 0]
            y = (en ** (dn.inv ** dut)).s[0, 0, 0]
            cells = [s[0, 0, 0], d[0, 0, 0], d[0, 1, 0], d[0, 0, 1], d[0, 1, 1],
                     e[0, 0, 0], e[0, 1, 0], e[0, 0, 1], e[0, 1, 1], x, y]
            out.write(" ".join(fmt(v) for c in cells for v in (c.real, c.imag)) + "\n")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    skrf_written()
    skrf_reads_ours()
    cascade()
