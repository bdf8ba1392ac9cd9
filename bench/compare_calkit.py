#!/usr/bin/python3
"""Times the kit models of bench_calkit against the same computation in numpy.

Ours: BM_KitModelsShared16001 (the batch form of KitModels: Short, Open,
Load and the thru S-matrix of kit 21 at 16001 points, 300 kHz to 9 GHz, the
sweep cut into blocks run on the task threads, timed by the wall clock),
BM_KitModelsPerFrequency16001 (KitModels one frequency at a time) and
BM_KitModels16001 (the four standards' functions one by one). The peer: a
vectorised numpy version of the same formulas on the same input, its values
checked against the values the benchmark leaves (OVRA_BENCH_CALKIT_DUMP).

Timed as bench/fairtime.py describes (heap kept on both sides, in turns,
whole machine and one core). Exit status 0 when the values agree and the
batch form (the one the program evaluates a sweep with) is at least as fast
as numpy on one core; the one-frequency form's ratio is printed beside it.

    bench/compare_calkit.py [--bench path/to/bench_calkit] [--rounds N] [--runs N] [--core N]
"""
import os
import sys
import tempfile

import numpy as np

import fairtime

POINTS = 16001
ZS = 50.0
# Kit 21 (85033D/E -F-)
SHORT = dict(L=(2.0765e-12, -1.0854e-22, 2.1705e-33, -1e-44), delay=3.1808e-11, z0=50.0, loss=2.36e9)
OPEN = dict(C=(4.943e-14, -3.1013e-25, 2.317e-35, -1.6e-46), delay=2.9243e-11, z0=50.0, loss=2.2e9)
LOAD = dict(delay=0.0, z0=50.0, loss=2.2e9)
THRU = dict(delay=0.0, z0=50.0, loss=2.2e9)


def coax_line(f, s):
    w = 2 * np.pi * f
    ghz = np.sqrt(f * 1e-9)
    al = ghz * (s["loss"] * s["delay"] / (2 * s["z0"]))
    bl = w * s["delay"] + al
    k = s["loss"] / (2 * w) * ghz
    zc = (s["z0"] + k) - 1j * k
    return al, bl, zc


def offset(f, gamma, s):
    al, bl, zc = coax_line(f, s)
    rho = (zc - ZS) / (zc + ZS)
    e = np.exp(-2 * al) * (np.cos(2 * bl) - 1j * np.sin(2 * bl))
    n = rho * ((1 - e) - rho * gamma) + e * gamma
    d = 1 - rho * (e * rho + gamma * (1 - e))
    return n / d


def models(f):
    w = 2 * np.pi * f
    L = SHORT["L"]
    lf = ((L[0] + f * L[1]) + f * f * L[2]) + f * f * f * L[3]
    th = np.arctan2(w * lf, ZS)
    short = offset(f, -np.cos(2 * th) + 1j * np.sin(2 * th), SHORT)
    C = OPEN["C"]
    cf = ((C[0] + f * C[1]) + f * f * C[2]) + f * f * f * C[3]
    th = np.arctan(cf * (w * ZS))
    opn = offset(f, np.cos(2 * th) - 1j * np.sin(2 * th), OPEN)
    load = offset(f, np.zeros_like(f, dtype=complex), LOAD)
    al, bl, zc = coax_line(f, THRU)
    rho = (zc - ZS) / (zc + ZS)
    p = np.exp(-al) * (np.cos(bl) - 1j * np.sin(bl))
    p2 = np.exp(-2 * al) * (np.cos(2 * bl) - 1j * np.sin(2 * bl))
    rho2 = rho * rho
    d = 1 - rho2 * p2
    s21 = (1 - rho2) * p / d
    s11 = rho * (1 - p2) / d
    return short, opn, load, s11, s21, s21, s11  # a reciprocal, symmetric thru: S12 = S21, S22 = S11


def main():
    fairtime.keep_heap()
    ap = fairtime.arguments(__doc__.splitlines()[0])
    args = ap.parse_args()
    exe = fairtime.find_bench("bench_calkit", args.bench)
    core = fairtime.one_core(args.core)

    f = 3e5 + (9e9 - 3e5) * np.arange(POINTS) / (POINTS - 1)
    res = models(f)
    with tempfile.TemporaryDirectory(prefix="ovra-calkit-") as tmp:
        dump = os.path.join(tmp, "kit21.c128")
        fairtime.run_benchmark(exe, "^BM_KitModelsShared16001", 1, env={"OVRA_BENCH_CALKIT_DUMP": dump},
                               min_time=0.01)
        got = np.fromfile(dump, dtype=np.complex128).reshape(POINTS, 7)
    worst = 0.0
    for k, r in enumerate(res):
        worst = max(worst, float(np.max(np.abs(got[:, k] - r) / np.maximum(np.abs(r), 1e-300))))
    agree = worst < 1e-12

    number = fairtime.autonumber(lambda: models(f))
    peer = fairtime.Peer(lambda: models(f), args.runs, number, warm=2 * number)
    labels = {"ours, batch (task threads)": "BM_KitModelsShared16001",
              "ours, one frequency a call": "BM_KitModelsPerFrequency16001",
              "ours, one standard a call": "BM_KitModels16001"}
    sides = {"ours": fairtime.ours(exe, labels, args.runs, min_time=0.1), "numpy (vectorised)": peer}
    times = fairtime.in_turns(sides, args.rounds, core)
    rep = fairtime.Report("kit models of kit 21, %d frequencies (Short, Open, Load, thru S-matrix)" % POINTS,
                          core, args.rounds, args.runs)
    rep.print_times(times, list(labels) + ["numpy (vectorised)"])
    rep.ratio(times, "ours, batch (task threads)", "numpy (vectorised)", target_core=1.0, name="numpy / ours, batch")
    rep.ratio(times, "ours, one frequency a call", "numpy (vectorised)", name="numpy / ours, one frequency a call")
    rep.note("values: largest relative difference numpy - ours %.2e (%s)" % (worst, "agree" if agree else "DIFFER"))
    return rep.finish(not agree)


if __name__ == "__main__":
    sys.exit(main())
