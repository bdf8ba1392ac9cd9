#!/usr/bin/python3
"""Times the chirp-z transform from 32003 to 16001 points: ours against scipy.

Runs bench_fft's BM_ChirpZ32003To16001 (JSON output) and times
scipy.signal.czt on the same input and contour (the same signal formula,
w = 1/W and a = 1/B for the benchmark's W = exp(-j 1.2e-4) and
B = exp(-j 3), times the (B W^-k)^d factor our transform includes), then
prints both times and their ratio.

usage: bench/compare_czt.py [--bench PATH_TO_bench_fft] [--repeat N]
Without --bench the newest build*/bench/bench_fft below the source tree is
used. Exit status 0 when ours is at least 3 times faster, 1 when not, 2 when
something could not be run.
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import timeit

NIN = 32003
MOUT = 16001
TARGET = 3.0
THETA = 1.2e-4
PHI_B = -3.0
D = -16001.0


def find_bench(root):
    found = glob.glob(os.path.join(root, "build*", "bench", "bench_fft"))
    found = [p for p in found if os.access(p, os.X_OK)]
    if not found:
        return None
    return max(found, key=os.path.getmtime)


def time_ours(bench, repeat):
    """The fastest of `repeat` benchmark repetitions (each the mean of its
    iterations), so that both sides are timed alike on a loaded machine."""
    out = subprocess.run([bench, "--benchmark_filter=BM_ChirpZ32003To16001$", "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % max(1, repeat)],
                         check=True, capture_output=True, text=True).stdout
    data = json.loads(out)
    best = None
    for b in data["benchmarks"]:
        if not b["name"].startswith("BM_ChirpZ32003To16001") or b.get("run_type", "iteration") != "iteration":
            continue
        if b.get("error_occurred"):
            raise RuntimeError(b.get("error_message", "benchmark failed"))
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        run = (b["real_time"] * scale, int(b["iterations"]))
        if best is None or run[0] < best[0]:
            best = run
    if best is None:
        raise RuntimeError("BM_ChirpZ32003To16001 not in the benchmark output")
    return best


def time_scipy(repeat):
    import numpy as np
    import scipy
    import scipy.signal
    i = np.arange(NIN, dtype=float)
    x = (np.sin(0.37 * i) + 0.1 * np.cos(1.7 * i)) + 1j * np.cos(0.11 * i * i)
    W = np.exp(-1j * THETA)
    B = np.exp(1j * PHI_B)
    k = np.arange(MOUT)

    def run():
        y = scipy.signal.czt(x, m=MOUT, w=1 / W, a=1 / B)
        return y * np.exp(D * (1j * PHI_B + 1j * THETA * k))

    runs = timeit.repeat(run, number=3, repeat=repeat)
    return min(runs) / 3, scipy.__version__


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bench", help="path of the bench_fft executable")
    ap.add_argument("--repeat", type=int, default=5, help="runs on each side (the fastest counts)")
    args = ap.parse_args()
    bench = args.bench or find_bench(os.path.dirname(here))
    if not bench or not os.access(bench, os.X_OK):
        print("bench_fft not found; build it or pass --bench", file=sys.stderr)
        return 2
    try:
        ours, iterations = time_ours(bench, args.repeat)
        theirs, version = time_scipy(args.repeat)
    except (subprocess.CalledProcessError, RuntimeError, ImportError) as e:
        print("failed:", e, file=sys.stderr)
        return 2
    ratio = theirs / ours
    print("chirp-z: %d points onto %d points" % (NIN, MOUT))
    print("ours (ChirpZ):              %9.3f ms  (fastest of %d repetitions of %d runs)" % (ours * 1e3, args.repeat, iterations))
    print("scipy %-8s signal.czt(): %9.3f ms  (fastest of %d runs)" % (version, theirs * 1e3, args.repeat))
    print("ratio: %.1fx faster (target %.0fx): %s" % (ratio, TARGET, "met" if ratio >= TARGET else "NOT met"))
    return 0 if ratio >= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
