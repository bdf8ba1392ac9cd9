#!/usr/bin/python3
"""Times reading 16001-point two-port Touchstone files: ours against scikit-rf.

Two file styles are timed, the same data written two ways:
  plain       GHz, values as Python's repr writes them (up to 17 digits,
              no exponents for these magnitudes), single blanks, LF;
  instrument  Hz, every number "%.9E", a tab and a blank between numbers
              (no blank before a minus sign), CRLF, as analyzers write them.

For each style and each round, ours (bench_fixtparam's BM_ReadTouchstone16001
on the file, named through the environment variable OVRA_BENCH_TOUCHSTONE,
several repetitions, the data lines read in blocks on worker threads as the
program reads them) and scikit-rf's Network(<file>) (warmed by one untimed
read before the first round, then several timed reads per round, every
result kept alive until the round ends) take turns, so that a change of the
machine's load falls on both sides alike. Printed per style: min and median
of both sides, their ratios, ours with the data read in one block on the
calling thread (OVRA_BENCH_BLOCKS=1), and a plain read + std::from_chars loop over
the same file (BM_FromCharsLoop16001) as a yardstick.

usage: bench/compare_touchstone.py [--bench PATH_TO_bench_fixtparam] [--rounds N] [--runs N]
Without --bench the newest build*/bench/bench_fixtparam below the source tree
is used. Exit status 0 when the median ratio reaches the target (50) on both
styles, 1 when it does not, 2 when something could not be run.
"""
import argparse
import glob
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

POINTS = 16001
TARGET = 50.0


def values(k, points):
    f = 0.01 + 6.0 * k / (points - 1)  # GHz
    vals = []
    for s in range(4):
        mag = 0.2 + 0.15 * s + 0.05 * math.sin(0.37 * k + s)
        ph = -2.0 * f * (s + 1) + 0.3 * s
        vals.append(mag * math.cos(ph))
        vals.append(mag * math.sin(ph))
    return f, vals


def make_plain(points):
    lines = ["!Created for the Touchstone read benchmark", "# GHz S RI R 50.0",
             "!freq ReS11 ImS11 ReS21 ImS21 ReS12 ImS12 ReS22 ImS22"]
    for k in range(points):
        f, vals = values(k, points)
        lines.append(" ".join([repr(f)] + [repr(v) for v in vals]))
    return "\n".join(lines) + "\n"


def make_instrument(points):
    def num(v):
        return ("" if v < 0 else " ") + "%.9E" % v
    lines = ["! Created for the Touchstone read benchmark", "! Data: Format [Calibration Info]",
             "! Frequency\tS11: Re/Im\tS21: Re/Im\tS12: Re/Im\tS22: Re/Im", "# HZ S RI R 50"]
    for k in range(points):
        f, vals = values(k, points)
        lines.append("%.9E" % (f * 1e9) + "".join("\t" + num(v) for v in vals))
    return "\r\n".join(lines) + "\r\n"


STYLES = (("plain", make_plain), ("instrument", make_instrument))


def find_bench(root):
    found = glob.glob(os.path.join(root, "build*", "bench", "bench_fixtparam"))
    found = [p for p in found if os.access(p, os.X_OK)]
    if not found:
        return None
    return max(found, key=os.path.getmtime)


def run_bench(bench, path, name, repetitions, blocks=None):
    """Times of `repetitions` repetitions of one benchmark (each the mean of
    its iterations) on the file, in seconds, and its points counter. blocks:
    the most blocks the reader may cut the data into (None: automatic)."""
    env = dict(os.environ, OVRA_BENCH_TOUCHSTONE=path)
    if blocks is not None:
        env["OVRA_BENCH_BLOCKS"] = str(blocks)
    out = subprocess.run([bench, "--benchmark_filter=%s$" % name, "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % repetitions, "--benchmark_min_time=0.05"],
                         env=env, check=True, capture_output=True, text=True).stdout
    times, points = [], 0
    for b in json.loads(out)["benchmarks"]:
        if not b["name"].startswith(name) or b.get("run_type", "iteration") != "iteration":
            continue
        if b.get("error_occurred"):
            raise RuntimeError(b.get("error_message", "benchmark failed"))
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        times.append(b["real_time"] * scale)
        points = int(b.get("points", points))
    if not times:
        raise RuntimeError(name + " not in the benchmark output")
    return times, points


def time_skrf(rf, path, runs):
    kept = []
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        net = rf.Network(path)
        times.append(time.perf_counter() - t0)
        kept.append(net)  # freed after the round, not inside the timed reads
    return times


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bench", help="path of the bench_fixtparam executable")
    ap.add_argument("--rounds", type=int, default=5, help="rounds of ours and the peer in turn")
    ap.add_argument("--runs", type=int, default=3, help="timed runs of each side per round")
    args = ap.parse_args()
    bench = args.bench or find_bench(os.path.dirname(here))
    if not bench or not os.access(bench, os.X_OK):
        print("bench_fixtparam not found; build it or pass --bench", file=sys.stderr)
        return 2
    warnings.filterwarnings("ignore")
    try:
        import skrf as rf
    except ImportError as e:
        print("failed:", e, file=sys.stderr)
        return 2
    met = True
    with tempfile.TemporaryDirectory(prefix="ovra-touchstone-") as tmp:
        for style, make in STYLES:
            path = os.path.join(tmp, "bench16001-%s.s2p" % style)
            with open(path, "w", newline="") as f:
                f.write(make(POINTS))
            size = os.path.getsize(path)
            try:
                net = rf.Network(path)  # warm: imports, caches, first-use allocations
                if len(net.f) != POINTS or net.nports != 2:
                    raise RuntimeError("scikit-rf read %d points, %d ports" % (len(net.f), net.nports))
                ours, theirs, loop, single = [], [], [], []
                for _ in range(max(1, args.rounds)):
                    t, points = run_bench(bench, path, "BM_ReadTouchstone16001", args.runs)
                    if points != POINTS:
                        raise RuntimeError("bench_fixtparam read %d points instead of %d" % (points, POINTS))
                    ours += t
                    theirs += time_skrf(rf, path, args.runs)
                    loop += run_bench(bench, path, "BM_FromCharsLoop16001", 1)[0]
                    single += run_bench(bench, path, "BM_ReadTouchstone16001", 1, blocks=1)[0]
            except (subprocess.CalledProcessError, RuntimeError) as e:
                print("failed:", e, file=sys.stderr)
                return 2
            o_min, o_med = min(ours), statistics.median(ours)
            p_min, p_med = min(theirs), statistics.median(theirs)
            l_med = statistics.median(loop)
            ratio = p_med / o_med
            met = met and ratio >= TARGET
            print("%s file: %d points, two-port, %.2f MB; %d rounds x %d runs each side, interleaved" %
                  (style, POINTS, size / 1e6, args.rounds, args.runs))
            print("  ours (TFixtParam::LoadS2P):      min %8.3f ms  median %8.3f ms" % (o_min * 1e3, o_med * 1e3))
            print("  scikit-rf %-8s Network():   min %8.3f ms  median %8.3f ms" %
                  (rf.__version__, p_min * 1e3, p_med * 1e3))
            print("  ours, data read in one block:    min %8.3f ms  median %8.3f ms" %
                  (min(single) * 1e3, statistics.median(single) * 1e3))
            print("  read + std::from_chars loop:     median %8.3f ms (ours / loop %.2f)" % (l_med * 1e3, o_med / l_med))
            print("  ratio: median %.1fx, min %.1fx faster (target %.0fx): %s" %
                  (ratio, p_min / o_min, TARGET, "met" if ratio >= TARGET else "NOT met"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
