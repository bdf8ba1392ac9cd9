#!/usr/bin/python3
"""Reference values of the calibration-standard models for tests/calkit.

The standards of several built-in kits are evaluated across their frequency
range by an independent route: the offset line as an ABCD matrix (cosh,
sinh of the propagation constant, in extended precision with numpy's
longdouble), the terminations as impedances (jwL, 1/(jwC), a match), and the
thru converted from ABCD to S-parameters. scikit-rf's a2s conversion and
its network cascade cross-check the same results in double precision.

Writes tests/data/calkit/calkit_model_refs.csv:
    kit,standard,frequency_hz,re,im
standard: short, open, load, thru_s11, thru_s21.

Run with Debian's /usr/bin/python3 (numpy, scikit-rf).
"""
import os
import sys
import warnings

import numpy as np

warnings.filterwarnings("ignore")
try:
    import skrf
except Exception:  # pragma: no cover - only the cross-check needs it
    skrf = None

LD = np.longdouble
CLD = np.clongdouble
PI = LD("3.141592653589793238462643383279")

COAX_FMAX = 9.99e11

# Values of the kits used here, transcribed from the kit table:
# kit: (media, fmin, fmax, zs, {slot: (L0..L3, C0..C3, delay, z0, loss)})
def std(delay, z0, loss, L=(0, 0, 0, 0), C=(0, 0, 0, 0)):
    return dict(L=[LD(repr(float(x))) for x in L], C=[LD(repr(float(x))) for x in C],
                delay=LD(repr(float(delay))), z0=LD(repr(float(z0))), loss=LD(repr(float(loss))))


KITS = {
    2: dict(media=0, fmin=0.0, top=18e9, short=std(5.0368e-11, 50, 0),
            open=std(4.1095e-11, 50, 0, C=(1.9993e-13, -1.74e-26, -1.8669e-34, 2.788e-44)),
            load=std(0, 50, 0), thru=std(0, 50, 0)),
    4: dict(media=0, fmin=0.0, top=1.5e9, short=std(9.3e-14, 50, 7e8),
            open=std(-1.368e-11, 50, 7e8, C=(1.191e-13, -3.7e-26, 2.63e-35, 5.5e-45)),
            load=std(0, 50, 0), thru=std(8.3e-11, 50, 7e8)),
    7: dict(media=0, fmin=0.0, top=6e9, short=std(1.7817e-11, 50.209, 2.1002e9),
            open=std(1.7411e-11, 50, 7e8, C=(6.214e-14, -1.4307e-25, 8.292e-35, 7.6e-46)),
            load=std(0, 50, 7e8), thru=std(0, 50, 7e8)),
    8: dict(media=0, fmin=0.0, top=3e9, short=std(0, 75, 1.13e9),
            open=std(0, 75, 1.13e9, C=(6.35e-14, 8.4e-26, 5.6e-35, 0)),
            load=std(0, 75, 1.13e9), thru=std(0, 75, 1.13e9)),
    10: dict(media=0, fmin=0.0, top=9e9,
             short=std(4.5955e-11, 49.992, 1.087e9, L=(3.3998e-12, -4.96481e-22, 3.48314e-32, -7.847e-43)),
             open=std(4.119e-11, 50, 9.3e8, C=(8.9939e-14, 2.5368e-24, -2.6499e-34, 1.34e-44)),
             load=std(0, 50, 0), thru=std(0, 50, 0)),
    21: dict(media=0, fmin=0.0, top=9e9,
             short=std(3.1808e-11, 50, 2.36e9, L=(2.0765e-12, -1.0854e-22, 2.1705e-33, -1e-44)),
             open=std(2.9243e-11, 50, 2.2e9, C=(4.943e-14, -3.1013e-25, 2.317e-35, -1.6e-46)),
             load=std(0, 50, 2.2e9), thru=std(0, 50, 2.2e9)),
    26: dict(media=0, fmin=0.0, top=9e9,
             short=std(3.0688e-11, 50, 0, L=(2.798e-11, -5.01e-21, 3.038e-31, -6.13e-42)),
             open=std(3.0821e-11, 50, 0, C=(-7.425e-15, 2.47e-24, -2.26e-34, 6.18e-45)),
             load=std(0, 50, 0), thru=std(1.27588e-10, 50, 0)),
    27: dict(media=0, fmin=0.0, top=18e9,
             short=std(4.0028e-11, 50, 8e8, L=(9.5e-11, -9.9e-21, 9.8e-31, -2.9e-41)),
             open=std(4.0028e-11, 50, 8e8, C=(3.71e-14, 1.2e-24, -3e-35, 0)),
             load=std(0, 50, 0), thru=std(1.52105e-10, 50, 2.2e9)),
    28: dict(media=0, fmin=0.0, top=26.5e9,
             short=std(3.3356e-11, 50, 2.36e9, L=(-4.4e-11, 3.7e-21, -2.5e-31, 5e-42)),
             open=std(3.3356e-11, 50, 2.2e9, C=(-1.75e-14, -2e-24, 1.4e-34, -2.7e-45)),
             load=std(0, 50, 0), thru=std(8.4058e-11, 50, 2.51e9)),
    16: dict(media=1, fmin=2.077e9, top=4.154e9, short=std(5.0808e-11, 1, 0), open=std(1.5242e-10, 1, 0),
             load=std(0, 1, 0), thru=std(0, 1, 0)),
    20: dict(media=1, fmin=4.3e9, top=8.6e9, short=std(2.4545e-11, 1, 0), open=std(7.3631e-11, 1, 0),
             load=std(0, 1, 0), thru=std(0, 1, 0)),
}
HW = LD("0.5")


def line_params(media, f, s, fc):
    """attenuation (Np), phase (rad) and line impedance of the offset."""
    omega = 2 * PI * f
    delay, z0, loss = s["delay"], s["z0"], s["loss"]
    if media == 1:
        if f <= fc:
            f = fc + 1
        r2 = (fc / f) ** 2
        root = np.sqrt((f - fc) * (f + fc)) / f  # sqrt(1 - r2) without cancellation
        al = np.sqrt(f / fc) * loss * delay * 120 * PI * (1 + 2 * HW * r2) / root
        bl = root * omega * delay
        zc = CLD(z0)
    else:
        ghz = np.sqrt(f * LD("1e-9"))
        al = ghz * (loss * delay / (2 * z0))
        bl = omega * delay + al
        k = loss / (2 * omega) * ghz
        zc = CLD(z0 + k) - CLD(1j) * CLD(k)
    return al, bl, zc


def abcd(media, f, s, fc):
    al, bl, zc = line_params(media, f, s, fc)
    g = CLD(al) + CLD(1j) * CLD(bl)
    return np.cosh(g), zc * np.sinh(g), np.sinh(g) / zc, np.cosh(g)


def gamma_of_z(z, zs):
    return (z - zs) / (z + zs)


def reflection(kit, slot, f):
    k = KITS[kit]
    s = k[slot]
    zs = k["load"]["z0"]
    waveguide_kit = k["media"] == 1
    f = LD(repr(float(f)))
    omega = 2 * PI * f
    # Open and Load of a coaxial kit always see a coaxial line.
    media = k["media"] if (slot == "short" or waveguide_kit) else 0
    fc = LD(repr(k["fmin"]))
    A, B, C, D = abcd(media, f, s, fc)
    if slot == "short" or waveguide_kit:
        L = s["L"]
        zl = CLD(1j) * omega * (L[0] + L[1] * f + L[2] * f ** 2 + L[3] * f ** 3)
        zin = (A * zl + B) / (C * zl + D)
    elif slot == "open":
        Cf = s["C"]
        yl = CLD(1j) * omega * (Cf[0] + Cf[1] * f + Cf[2] * f ** 2 + Cf[3] * f ** 3)
        zin = (A + B * yl) / (C + D * yl)
    else:  # coaxial load: a match
        zl = CLD(zs)
        zin = (A * zl + B) / (C * zl + D)
    return gamma_of_z(zin, zs), (A, B, C, D, zs)


def thru(kit, f):
    k = KITS[kit]
    s = k["thru"]
    zs = k["load"]["z0"]
    f = LD(repr(float(f)))
    A, B, C, D = abcd(k["media"], f, s, LD(repr(k["fmin"])))
    den = A + B / zs + C * zs + D
    # A = D, so the numerator of S11 is sinh(g) (Zc/Zs - Zs/Zc).
    al, bl, zc = line_params(k["media"], f, s, LD(repr(k["fmin"])))
    sh = np.sinh(CLD(al) + CLD(1j) * CLD(bl))
    num = sh * (zc - zs) * (zc + zs) / (zc * zs)
    return num / den, 2 / den, (A, B, C, D, zs)


def skrf_check(abcd_list, s11_list, s21_list):
    """scikit-rf's ABCD to S conversion of the same lines, double precision."""
    if skrf is None:
        return
    a = np.array([[[complex(A), complex(B)], [complex(C), complex(D)]] for (A, B, C, D, _) in abcd_list])
    z0 = np.array([[complex(zs), complex(zs)] for (*_, zs) in abcd_list])
    s = skrf.network.a2s(a, z0)
    for i in range(len(abcd_list)):
        if s11_list is not None:
            assert abs(s[i, 0, 0] - complex(s11_list[i])) <= 1e-9 * max(1.0, abs(complex(s11_list[i]))), i
        assert abs(s[i, 1, 0] - complex(s21_list[i])) <= 1e-9 * max(1.0, abs(complex(s21_list[i]))), i


def skrf_reflection_check(abcd_list, terminations, results):
    """The same reflections through scikit-rf: the line's S-parameters from
    a2s, terminated by the termination's reflection."""
    if skrf is None:
        return
    a = np.array([[[complex(A), complex(B)], [complex(C), complex(D)]] for (A, B, C, D, _) in abcd_list])
    z0 = np.array([[complex(zs), complex(zs)] for (*_, zs) in abcd_list])
    s = skrf.network.a2s(a, z0)
    for i, gt in enumerate(terminations):
        gin = s[i, 0, 0] + s[i, 0, 1] * s[i, 1, 0] * gt / (1 - s[i, 1, 1] * gt)
        assert abs(gin - complex(results[i])) <= 1e-9, (i, gin, results[i])


def termination(kit, slot, f):
    k = KITS[kit]
    s = k[slot]
    zs = float(k["load"]["z0"])
    w = 2 * np.pi * f
    if slot == "short" or k["media"] == 1:
        L = [float(x) for x in s["L"]]
        zl = 1j * w * (L[0] + L[1] * f + L[2] * f ** 2 + L[3] * f ** 3)
        return (zl - zs) / (zl + zs)
    if slot == "open":
        C = [float(x) for x in s["C"]]
        y = 1j * w * (C[0] + C[1] * f + C[2] * f ** 2 + C[3] * f ** 3) * zs
        return (1 - y) / (1 + y)
    return 0.0


def frequencies(kit):
    k = KITS[kit]
    if k["media"] == 1:
        fc, top = k["fmin"], k["top"]
        return [0.5 * fc, fc, fc + 1e3, 1.05 * fc, 1.3 * fc, 1.6 * fc, top]
    return list(np.geomspace(1e5, k["top"], 9)) + [1.234567e9]


def fmt(x):
    return repr(float(x))


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = os.path.join(root, "tests", "data", "calkit", "calkit_model_refs.csv")
    rows = ["kit,standard,frequency_hz,re,im"]
    for kit in sorted(KITS):
        checks, c11, c21 = [], [], []
        for f in frequencies(kit):
            f = float(f)
            for slot in ("short", "open", "load"):
                g, m = reflection(kit, slot, f)
                skrf_reflection_check([m], [termination(kit, slot, f)], [g])
                rows.append(f"{kit},{slot},{fmt(f)},{fmt(g.real)},{fmt(g.imag)}")
            s11, s21, m = thru(kit, f)
            checks.append(m)
            c11.append(s11)
            c21.append(s21)
            rows.append(f"{kit},thru_s11,{fmt(f)},{fmt(s11.real)},{fmt(s11.imag)}")
            rows.append(f"{kit},thru_s21,{fmt(f)},{fmt(s21.real)},{fmt(s21.imag)}")
        skrf_check(checks, c11, c21)
    if skrf is not None:
        print("scikit-rf cross-check passed", file=sys.stderr)
    with open(out, "w", newline="\n") as fh:
        fh.write("\n".join(rows) + "\n")
    print(f"wrote {len(rows) - 1} reference values to {out}", file=sys.stderr)


if __name__ == "__main__":
    main()
