"""Reference values of the marker read-outs: the equivalent inductance or
capacitance of a Smith (impedance) or Smith-admittance read-out.

One-port loads are built from a known R, L or C with scikit-rf (z2s at
50 ohm); the row carries the load's reflection, the reactance X (or the
susceptance B) read back from it by scikit-rf, and the element the read-out
must show: X / omega or -1 / (omega X) for an impedance, -1 / (omega B) or
B / omega for an admittance. Run with Debian's /usr/bin/python3 through
gen_trace_refs.py.
"""
import os

import warnings

import numpy as np

warnings.filterwarnings("ignore")
# scikit-rf 0.15 still names the aliases that numpy 1.24 removed.
for _alias, _type in (("complex", complex), ("float", float), ("int", int)):
    if not hasattr(np, _alias):
        setattr(np, _alias, _type)
import skrf as rf  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "trace")


def fmt(x):
    return "%.17g" % x


def equivalent_elements():
    rows = []
    rng = np.random.default_rng(20261212)
    freqs = np.array([1.0, 85.0, 100.0, 433.92, 1234.5, 5400.0])  # MHz
    for f in freqs:
        w = 2 * np.pi * f * 1e6
        for _ in range(3):
            r = rng.uniform(5.0, 200.0)
            L = 10 ** rng.uniform(-10.0, -6.0)
            C = 10 ** rng.uniform(-13.0, -9.0)
            g = 1.0 / rng.uniform(5.0, 200.0)
            # kind 0: series R + jwL and R + 1/(jwC) read as impedance;
            # kind 1: shunt G + 1/(jwL) and G + jwC read as admittance.
            for kind, z in ((0, r + 1j * w * L), (0, r + 1 / (1j * w * C)),
                            (1, 1 / (g + 1 / (1j * w * L))), (1, 1 / (g + 1j * w * C))):
                s = rf.network.z2s(np.array([[[z]]]), z0=50)[0, 0, 0]
                zz = rf.network.s2z(np.array([[[s]]]), z0=50)[0, 0, 0]
                if kind == 0:
                    x = zz.imag
                    inductance = x >= 0
                    element = x / w if inductance else -1.0 / (w * x)
                else:
                    x = (1 / zz).imag
                    inductance = x < 0
                    element = -1.0 / (w * x) if inductance else x / w
                built = L if inductance else C
                rows.append((f, kind, s.real, s.imag, x, int(inductance), element, built))
    with open(os.path.join(OUT, "marker_elements.txt"), "w") as out:
        out.write("# f_MHz kind(0 impedance, 1 admittance) s_re s_im reactive inductance element built\n")
        for row in rows:
            out.write(" ".join(fmt(v) for v in row) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    equivalent_elements()


if __name__ == "__main__":
    main()
