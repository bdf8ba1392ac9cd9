#!/usr/bin/python3
"""Times reading one 16001-point two-port Touchstone file: ours against scikit-rf.

Writes the file (the same layout and values bench_fixtparam writes for itself),
runs bench_fixtparam's BM_ReadTouchstone16001 on it (through the environment
variable OVRA_BENCH_TOUCHSTONE, JSON output), times scikit-rf's
Network(<file>) on the same file, and prints both times and their ratio.

usage: bench/compare_touchstone.py [--bench PATH_TO_bench_fixtparam] [--repeat N]
Without --bench the newest build*/bench/bench_fixtparam below the source tree
is used. Exit status 0 when the ratio reaches the target (50), 1 when it does
not, 2 when something could not be run.
"""
import argparse
import glob
import json
import math
import os
import subprocess
import sys
import tempfile
import timeit
import warnings

POINTS = 16001
TARGET = 50.0


def make_touchstone(points):
    lines = ["!Created for the Touchstone read benchmark", "# GHz S RI R 50.0",
             "!freq ReS11 ImS11 ReS21 ImS21 ReS12 ImS12 ReS22 ImS22"]
    for k in range(points):
        f = 0.01 + 6.0 * k / (points - 1)
        parts = [repr(f)]
        for s in range(4):
            mag = 0.2 + 0.15 * s + 0.05 * math.sin(0.37 * k + s)
            ph = -2.0 * f * (s + 1) + 0.3 * s
            parts.append(repr(mag * math.cos(ph)))
            parts.append(repr(mag * math.sin(ph)))
        lines.append(" ".join(parts))
    return "\n".join(lines) + "\n"


def find_bench(root):
    found = glob.glob(os.path.join(root, "build*", "bench", "bench_fixtparam"))
    found = [p for p in found if os.access(p, os.X_OK)]
    if not found:
        return None
    return max(found, key=os.path.getmtime)


def time_ours(bench, path, repeat):
    """The fastest of `repeat` benchmark repetitions (each the mean of its
    iterations), so that both sides are timed alike on a loaded machine."""
    env = dict(os.environ, OVRA_BENCH_TOUCHSTONE=path)
    out = subprocess.run([bench, "--benchmark_filter=BM_ReadTouchstone16001$", "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % max(1, repeat)],
                         env=env, check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    best = None
    for b in data["benchmarks"]:
        if not b["name"].startswith("BM_ReadTouchstone16001") or b.get("run_type", "iteration") != "iteration":
            continue
        if b.get("error_occurred"):
            raise RuntimeError(b.get("error_message", "benchmark failed"))
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        run = (b["real_time"] * scale, int(b["iterations"]), int(b.get("points", 0)))
        if best is None or run[0] < best[0]:
            best = run
    if best is None:
        raise RuntimeError("BM_ReadTouchstone16001 not in the benchmark output")
    return best


def time_skrf(path, repeat):
    warnings.filterwarnings("ignore")
    import skrf as rf
    net = rf.Network(path)
    if len(net.f) != POINTS or net.nports != 2:
        raise RuntimeError("scikit-rf read %d points, %d ports" % (len(net.f), net.nports))
    runs = timeit.repeat(lambda: rf.Network(path), number=1, repeat=repeat)
    return min(runs), rf.__version__


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bench", help="path of the bench_fixtparam executable")
    ap.add_argument("--repeat", type=int, default=5, help="runs on each side (the fastest counts)")
    args = ap.parse_args()
    bench = args.bench or find_bench(os.path.dirname(here))
    if not bench or not os.access(bench, os.X_OK):
        print("bench_fixtparam not found; build it or pass --bench", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="ovra-touchstone-") as tmp:
        path = os.path.join(tmp, "bench16001.s2p")
        with open(path, "w", newline="\n") as f:
            f.write(make_touchstone(POINTS))
        size = os.path.getsize(path)
        try:
            ours, iterations, points = time_ours(bench, path, args.repeat)
            theirs, version = time_skrf(path, args.repeat)
        except (subprocess.CalledProcessError, RuntimeError, ImportError) as e:
            print("failed:", e, file=sys.stderr)
            return 2
    if points != POINTS:
        print("bench_fixtparam read %d points instead of %d" % (points, POINTS), file=sys.stderr)
        return 2
    ratio = theirs / ours
    print("file: %d points, two-port, %.1f MB" % (POINTS, size / 1e6))
    print("ours (TFixtParam::LoadS2P): %9.3f ms  (fastest of %d repetitions of %d runs)" % (ours * 1e3, args.repeat, iterations))
    print("scikit-rf %-8s Network(): %9.3f ms  (fastest of %d runs)" % (version, theirs * 1e3, args.repeat))
    print("ratio: %.1fx faster (target %.0fx): %s" % (ratio, TARGET, "met" if ratio >= TARGET else "NOT met"))
    return 0 if ratio >= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
