#!/usr/bin/python3
"""Times the fixture chain rerun of bench_fixture_chain against numpy.

Ours: BM_FixtureChainChannelRerun (16 ports, 256 S-parameters x 16001
points; port extension with delay and loss, Z conversion, a de-embedded and
an embedded network on every port). The peer: numpy doing the same rerun on
the same data, with the per-port factors (rotation, loss law, Z conversion
term, network magnitudes) computed once per rerun and per port, as ours
does. The data come from the benchmark itself (OVRA_FIXTURE_DUMP): the grid,
the networks at the channel's points, the error-corrected values and our
final values, which numpy's results are checked against.

Fair timing: numpy is warmed first (allocator and temporaries' pages in
use), each rerun's result stays alive until the next one exists (as ours
keeps its final values), and ours and numpy run in turns, several rounds
each. Printed: min and median of both sides and the ratios.

    bench/compare_fixture_chain.py [path/to/bench_fixture_chain] [--rounds N] [--runs N]
"""
import argparse
import glob
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

PORTS = 16
Z0 = 50.0
ZP = 75.0


def load(folder):
    grid = np.fromfile(os.path.join(folder, "grid.f64"))
    n = grid.size

    def c(name, shape):
        return np.fromfile(os.path.join(folder, name)).view(np.complex128).reshape(shape)

    nets = c("networks.c128", (PORTS, 2, 4, n))  # port, deembedded/embedded, S11 S21 S12 S22, point
    ec = c("ec.c128", (PORTS, PORTS, n))
    out = c("out.c128", (PORTS, PORTS, n))
    return grid, nets, ec, out


def rerun(f, nets, ec):
    """One rerun of every S-parameter; the per-port factors first."""
    delay = 1e-11 * (np.arange(PORTS) + 1.0)
    w = f * 2.0 * np.pi * 1e6
    theta = delay[:, None] * w[None, :]
    rot = np.cos(theta) + 1j * np.sin(theta)
    # Loss point 1 alone (0.5 dB at 1000 MHz), no loss at DC: exponent 0.5;
    # every port has the same law, so one factor per point serves them all.
    loss = np.clip(0.0 + (0.5 - 0.0) * np.sqrt(f / 1000.0), -180.0, 180.0)
    factor = np.power(10.0, 0.05 * loss)
    g = (ZP - Z0) / (ZP + Z0)
    d11, d21, d12, d22 = (nets[:, 0, s] for s in range(4))
    e11, e21, e12, e22 = (nets[:, 1, s] for s in range(4))
    ad21, ad12 = np.abs(d21), np.abs(d12)
    inv21 = np.where(ad21 <= 1e-12, 1.0, 1.0 / ad21)
    inv12 = np.where(ad12 <= 1e-12, 1.0, 1.0 / ad12)
    emb21, emb12 = np.abs(e21), np.abs(e12)
    out = np.empty_like(ec)
    for j in range(PORTS):
        for i in range(PORTS):
            v = ec[i, j]
            if i == j:
                v = v * rot[i] * rot[i] * factor * factor
                v = (v - g) / (1.0 - g * v)
                x = (v - d11[i]) / (d12[i] * d21[i] + d22[i] * (v - d11[i]))
                out[i, j] = e11[i] + e12[i] * e21[i] * x / (1.0 - e22[i] * x)
            else:
                out[i, j] = (v * rot[j] * rot[i] * factor * factor * emb21[j] * emb12[i] * inv21[j]
                             * inv12[i])
    return out


def run_ours(exe, runs):
    out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_filter=BM_FixtureChainChannelRerun",
                          "--benchmark_repetitions=%d" % runs, "--benchmark_min_time=0.5"],
                         check=True, capture_output=True, text=True).stdout
    times = []
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        times.append(b["real_time"] * scale)
    return times


def run_numpy(f, nets, ec, runs, number):
    kept = None
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        for _ in range(number):
            kept = rerun(f, nets, ec)  # the previous result is freed once this one exists
        times.append((time.perf_counter() - t0) / number)
    assert kept is not None
    return times


def find_bench(root):
    found = [p for p in glob.glob(os.path.join(root, "build*", "bench", "bench_fixture_chain"))
             if os.access(p, os.X_OK)]
    return max(found, key=os.path.getmtime) if found else None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("bench", nargs="?", help="path of the bench_fixture_chain executable")
    ap.add_argument("--rounds", type=int, default=5, help="rounds of ours and numpy in turn")
    ap.add_argument("--runs", type=int, default=3, help="timed runs of each side per round")
    args = ap.parse_args()
    exe = args.bench or find_bench(root)
    if not exe or not os.access(exe, os.X_OK):
        print("bench_fixture_chain not found; build it or pass its path", file=sys.stderr)
        return 2

    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, OVRA_FIXTURE_DUMP=folder)
        subprocess.run([exe, "--benchmark_filter=BM_FixtureChainChannelRerun", "--benchmark_min_time=0.01"],
                       check=True, capture_output=True, env=env)
        f, nets, ec, ours_out = load(folder)

    got = rerun(f, nets, ec)
    scale = np.maximum(np.abs(ours_out), 1e-300)
    worst = float(np.max(np.abs(got - ours_out) / scale))
    identical = int(np.count_nonzero(got == ours_out))
    number = 3
    warm = [rerun(f, nets, ec) for _ in range(2 * number)]
    del warm

    ours, theirs = [], []
    for _ in range(max(1, args.rounds)):
        ours += run_ours(exe, args.runs)
        theirs += run_numpy(f, nets, ec, args.runs, number)

    points = PORTS * PORTS * f.size
    o_min, o_med = min(ours), statistics.median(ours)
    p_min, p_med = min(theirs), statistics.median(theirs)
    print(f"fixture chain rerun, {PORTS} ports, {points} S-parameter points; "
          f"{args.rounds} rounds x {args.runs} runs each side, interleaved")
    print(f"  results: {identical} of {got.size} values identical, largest relative difference {worst:.2e}")
    print(f"  numpy (factors once per rerun, warm): min {p_min * 1e3:8.2f} ms  median {p_med * 1e3:8.2f} ms"
          f"  ({points / p_med / 1e6:6.1f} M points/s)")
    print(f"  C++ RerunChannel:                     min {o_min * 1e3:8.2f} ms  median {o_med * 1e3:8.2f} ms"
          f"  ({points / o_med / 1e6:6.1f} M points/s)")
    print(f"  numpy/ours: median {p_med / o_med:5.2f}, min {p_min / o_min:5.2f}")
    return 0 if worst < 1e-12 else 1


if __name__ == "__main__":
    sys.exit(main())
