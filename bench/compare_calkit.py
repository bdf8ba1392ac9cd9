#!/usr/bin/python3
"""Times the kit models of bench_calkit against the same computation in numpy.

Runs the Google Benchmark executable (BM_KitModels16001: Short, Open, Load
and the thru S-matrix of kit 21 at 16001 points, 300 kHz to 9 GHz) and a
vectorised numpy version of the same formulas on the same input, and prints
both times and their ratio.

    bench/compare_calkit.py [path/to/bench_calkit]
"""
import json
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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "bench", "bench_calkit")
    out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_filter=BM_KitModels16001",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    cpp = [r for r in runs if r.get("aggregate_name") == "median"][0]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[cpp["time_unit"]]
    cpp_s = cpp["real_time"] * scale

    f = 3e5 + (9e9 - 3e5) * np.arange(POINTS) / (POINTS - 1)
    res = models(f)
    assert all(np.all(np.isfinite(r)) for r in res)
    n = 20
    np_s = min(timeit.repeat(lambda: models(f), number=n, repeat=5)) / n

    print(f"kit models, {POINTS} points (Short, Open, Load, thru S-matrix)")
    print(f"  C++ (bench_calkit, median of 5): {cpp_s * 1e3:8.3f} ms")
    print(f"  numpy (vectorised, best of 5):   {np_s * 1e3:8.3f} ms")
    print(f"  ratio numpy / C++:               {np_s / cpp_s:8.2f}")


if __name__ == "__main__":
    main()
