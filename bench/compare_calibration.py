#!/usr/bin/python3
"""Times the calibration solve of bench_calibration against scikit-rf.

Runs the Google Benchmark executable and scikit-rf 0.15.4 (Debian's
python3-scikit-rf) on the same input: 16001 points from 300 kHz to 9 GHz,
readings from the closed-form error terms of bench_calibration.cpp and
ideal standards (kit 0: Short -1, Open 1, Load 0, flush thru).

  one-port:  BM_OnePortSolveAndCorrect (SOLT1 on the store, then every point
             of a DUT sweep corrected) against OnePort(...).run() and
             apply_cal of the DUT
  F2ST:      BM_F2STSolve against TwelveTerm(n_thrus=1).run()

and prints the kit-21 split (kit models, solve, correction) without a peer.

Each computation replaces its correction objects (0.9 MB each at 16001
points). With glibc's default heap trimming, the four objects of an F2ST
go back to the system and come back as fresh pages every iteration, and
page faults are slow on some virtual machines; the C++ side is therefore
also run with the heap kept (GLIBC_TUNABLES trim and mmap thresholds of
256 MB), which is what a long-running program's warm heap sees.

    bench/compare_calibration.py [path/to/bench_calibration]
"""
import json
import os
import subprocess
import sys
import time
import warnings

import numpy as np

warnings.filterwarnings("ignore")
import skrf  # noqa: E402
from skrf.calibration import OnePort, TwelveTerm  # noqa: E402

N = 16001
TWO_PI = 6.283185307179586


def sweep_hz():
    i = np.arange(N, dtype=np.float64)
    return ((3e5 + (9e9 - 3e5) * i / (N - 1)) * 1e-6) * 1e6


def phasor(mag, hz, delay, phase=0.0):
    a = phase - TWO_PI * hz * delay
    return mag * (np.cos(a) + 1j * np.sin(a))


def error_terms(p, hz):
    k = 1.0 + 0.25 * p
    return dict(ed=phasor(0.05 * k, hz, 0.3e-9, 0.2), es=phasor(0.1 * k, hz, 0.5e-9, -0.4),
                el=phasor(0.08 * k, hz, 0.4e-9, 1.0), t=phasor(0.95, hz, 1.0e-9 * k), r=phasor(0.9, hz, 0.7e-9 * k))


def reflect(e, g):
    return e["ed"] + e["t"] * e["r"] * g / (1 - e["es"] * g)


KEEP_HEAP = "glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=268435456"


def bench_cpp(exe, keep_heap=False):
    env = dict(os.environ)
    if keep_heap:
        env["GLIBC_TUNABLES"] = KEEP_HEAP
    out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True, env=env).stdout
    res = {}
    for r in json.loads(out)["benchmarks"]:
        if r.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[r["time_unit"]]
        res[r["run_name"]] = r["real_time"] * scale
    return res


def best(fn, repeat=3):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "bench", "bench_calibration")
    cpp = bench_cpp(exe)
    warm = bench_cpp(exe, keep_heap=True)

    hz = sweep_hz()
    freq = skrf.Frequency.from_f(hz, unit="hz")
    one, zero = np.ones(N, complex), np.zeros(N, complex)
    ideal = {"S": -one, "O": one, "L": zero}

    def net1(s):
        return skrf.Network(frequency=freq, s=s.reshape(-1, 1, 1), z0=50)

    def net2(s11, s21, s12, s22):
        s = np.zeros((N, 2, 2), complex)
        s[:, 0, 0], s[:, 1, 0], s[:, 0, 1], s[:, 1, 1] = s11, s21, s12, s22
        return skrf.Network(frequency=freq, s=s, z0=50)

    # one-port
    e0, e1 = error_terms(0, hz), error_terms(1, hz)
    meas = [net1(reflect(e0, ideal[k])) for k in "SOL"]
    ideals = [net1(ideal[k]) for k in "SOL"]
    dut = phasor(0.5, hz, 2e-9, 0.3)
    dut_m = net1(reflect(e0, dut))
    result = {}

    def one_port():
        cal = OnePort(measured=meas, ideals=ideals)
        cal.run()
        result["c"] = cal.apply_cal(dut_m).s[:, 0, 0]

    py_one = best(one_port)
    assert np.allclose(result["c"], dut, atol=1e-9)

    # F2ST: both ports' standards and the flush thru in both directions
    m2 = [net2(reflect(e0, ideal[k]), zero, zero, reflect(e1, ideal[k])) for k in "SOL"]
    i2 = [net2(ideal[k], zero, zero, ideal[k]) for k in "SOL"]
    d10 = 1 - e0["es"] * e1["el"]
    d01 = 1 - e1["es"] * e0["el"]
    thru = net2(e0["ed"] + e0["t"] * e0["r"] * e1["el"] / d10, e0["t"] * e1["r"] / d10,
                e1["t"] * e0["r"] / d01, e1["ed"] + e1["t"] * e1["r"] * e0["el"] / d01)

    def twelve():
        cal = TwelveTerm(measured=m2 + [thru], ideals=i2 + [net2(zero, one, one, zero)], n_thrus=1)
        cal.run()
        result["et"] = cal.coefs["forward transmission tracking"]

    py_12 = best(twelve)
    assert np.allclose(np.abs(result["et"]), np.abs(e0["t"] * e1["r"]), atol=1e-9)

    ours1 = cpp["BM_OnePortSolveAndCorrect"]
    ours12 = cpp["BM_F2STSolve"]
    print(f"calibration, {N} points, 300 kHz .. 9 GHz (C++: median of 5; scikit-rf {skrf.__version__}: best of 3)")
    print(f"  SOLT1 solve + correction of a DUT sweep")
    print(f"    C++ ComputeCorrection + GetTerms/one-port: {ours1 * 1e3:9.3f} ms")
    print(f"    scikit-rf OnePort.run + apply_cal:         {py_one * 1e3:9.3f} ms")
    print(f"    ratio scikit-rf / C++:                     {py_one / ours1:9.1f}")
    w1 = warm["BM_OnePortSolveAndCorrect"]
    print(f"    C++ with the heap kept:                    {w1 * 1e3:9.3f} ms  (ratio {py_one / w1:.1f})")
    print(f"  F2ST solve (two one-ports, both directions)")
    print(f"    C++ ComputeCorrection kind 9:              {ours12 * 1e3:9.3f} ms")
    print(f"    scikit-rf TwelveTerm(n_thrus=1).run:       {py_12 * 1e3:9.3f} ms")
    print(f"    ratio scikit-rf / C++:                     {py_12 / ours12:9.1f}")
    w12 = warm["BM_F2STSolve"]
    print(f"    C++ with the heap kept:                    {w12 * 1e3:9.3f} ms  (ratio {py_12 / w12:.1f})")
    print(f"  SOLT1 with built-in kit 21 (offset lines), split")
    print(f"    kit models (Short, Open, Load):            {cpp['BM_Kit21Models'] * 1e3:9.3f} ms")
    print(f"    solve (models inside):                     {cpp['BM_OnePortSolveKit21'] * 1e3:9.3f} ms")
    print(f"    correction of the DUT sweep:               {cpp['BM_OnePortCorrect'] * 1e3:9.3f} ms")


if __name__ == "__main__":
    main()
