#!/usr/bin/python3
"""Times the kit models of bench_calkit against the same computation in numpy.

Ours: BM_KitModelsShared16001 (the batch form of KitModels: Short, Open,
Load and the thru S-matrix of kit 21 at 16001 points, 300 kHz to 9 GHz, the
sweep cut into blocks run on the task threads, timed by the wall clock),
BM_KitModelsPerFrequency16001 (KitModels one frequency at a time) and
BM_KitModels16001 (the four standards' functions one by one). The peer: a
vectorised numpy version of the same formulas on the same input, checked
against ours' formulas once.

Fair timing: numpy is warmed first (its allocator's free lists, its
adaptive mapping threshold and the pages of its temporaries are in use before
the first timed run, so page faults of first use are not timed), each run's
results stay alive until the next run has produced its own (as ours keep
their output arrays), and ours and
numpy run in turns, several rounds each, so that a change of the machine's
load falls on both alike. Printed: min and median of both sides and the
ratios.

    bench/compare_calkit.py [path/to/bench_calkit] [--rounds N] [--runs N]
"""
import argparse
import glob
import json
import statistics
import time
import os
import subprocess
import sys
import timeit

import numpy as np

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
    return short, opn, load, s11, s21, s21.copy(), s11.copy()


def run_ours(exe, runs):
    """Per benchmark: the time of each of `runs` repetitions (each the mean of
    its iterations), in seconds."""
    out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_filter=BM_KitModels",
                          "--benchmark_repetitions=%d" % runs, "--benchmark_min_time=0.1"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        name = b["run_name"].split("/")[0]  # without "/real_time"
        times.setdefault(name, []).append(b["real_time"] * scale)
    return times


def run_numpy(f, runs, number):
    kept = None
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        for _ in range(number):
            kept = models(f)  # the previous result is freed once this one exists
        times.append((time.perf_counter() - t0) / number)
    assert kept is not None
    return times


def find_bench(root):
    found = [p for p in glob.glob(os.path.join(root, "build*", "bench", "bench_calkit")) if os.access(p, os.X_OK)]
    return max(found, key=os.path.getmtime) if found else None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("bench", nargs="?", help="path of the bench_calkit executable")
    ap.add_argument("--rounds", type=int, default=5, help="rounds of ours and numpy in turn")
    ap.add_argument("--runs", type=int, default=3, help="timed runs of each side per round")
    args = ap.parse_args()
    exe = args.bench or find_bench(root)
    if not exe or not os.access(exe, os.X_OK):
        print("bench_calkit not found; build it or pass its path", file=sys.stderr)
        return 2

    f = 3e5 + (9e9 - 3e5) * np.arange(POINTS) / (POINTS - 1)
    res = models(f)
    assert all(np.all(np.isfinite(r)) for r in res)
    number = 10
    warm = [models(f) for _ in range(2 * number)]  # warm the allocator and the temporaries' pages
    del warm

    ours = {}
    theirs = []
    for _ in range(max(1, args.rounds)):
        for name, t in run_ours(exe, args.runs).items():
            ours.setdefault(name, []).extend(t)
        theirs += run_numpy(f, args.runs, number)

    p_min, p_med = min(theirs), statistics.median(theirs)
    print(f"kit models, {POINTS} points (Short, Open, Load, thru S-matrix); "
          f"{args.rounds} rounds x {args.runs} runs each side, interleaved")
    print(f"  numpy (vectorised, warm):              min {p_min * 1e3:8.3f} ms  median {p_med * 1e3:8.3f} ms")
    labels = {"BM_KitModelsShared16001": "C++ KitModels, batch (task threads)",
              "BM_KitModelsPerFrequency16001": "C++ KitModels, one frequency a call",
              "BM_KitModels16001": "C++ one standard at a time"}
    for name in ("BM_KitModelsShared16001", "BM_KitModelsPerFrequency16001", "BM_KitModels16001"):
        if name not in ours:
            continue
        o_min, o_med = min(ours[name]), statistics.median(ours[name])
        print(f"  {labels[name]:<38} min {o_min * 1e3:8.3f} ms  median {o_med * 1e3:8.3f} ms"
              f"  numpy/ours: median {p_med / o_med:5.2f}, min {p_min / o_min:5.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
