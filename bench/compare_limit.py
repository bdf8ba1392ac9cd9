#!/usr/bin/python3
"""Times the limit and ripple tests of one trace: ours against numpy.

Runs bench_limit's BM_LimitRippleTest (JSON output) with the environment
variable OVRA_BENCH_LIMIT_DUMP set, so that the benchmark leaves its input
(16001 stimuli and values, 100 limit segments tiling the trace with both
offsets, 5 ripple rows) and its results in a file. The same tests are then
computed with numpy, vectorised over the points for every segment (the
limit line over the whole axis, the masks, the runs from the blocks of the
continuing mask by np.add.reduceat / np.minimum.reduceat, the ends by the
trace's interpolation), checked against the benchmark's results, and timed.
Prints both times and the ratio.

usage: bench/compare_limit.py [--bench PATH_TO_bench_limit] [--repeat N]
Without --bench the newest build*/bench/bench_limit below the source tree is
used. Exit status 0 when the ratio reaches the target (20) and the results
agree, 1 when not, 2 when something could not be run.
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile
import timeit

import numpy as np

TARGET = 20.0


def find_bench(root):
    found = [p for p in glob.glob(os.path.join(root, "build*", "bench", "bench_limit")) if os.access(p, os.X_OK)]
    return max(found, key=os.path.getmtime) if found else None


def run_bench(bench, dump, repeat):
    env = dict(os.environ, OVRA_BENCH_LIMIT_DUMP=dump)
    out = subprocess.run([bench, "--benchmark_filter=BM_LimitRippleTest$", "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % max(1, repeat)],
                         env=env, check=True, capture_output=True, text=True).stdout
    best = None
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        t = b["real_time"] * scale
        best = t if best is None else min(best, t)
    return best


def load_dump(path):
    d = {"seg": [], "row": [], "rstat": []}
    with open(path) as f:
        for line in f:
            parts = line.split()
            key, vals = parts[0], parts[1:]
            if key in ("x", "y"):
                d[key] = np.array([float(v) for v in vals])
            elif key == "rel":
                d["rel"] = (float(vals[0]), float(vals[1]))
            elif key in ("seg", "row", "rstat"):
                d[key].append([float(v) for v in vals])
            else:
                n = int(vals[0])
                d[key] = [int(v) for v in vals[1:]]
                assert len(d[key]) in (n, 3 * n)
    return d


def interpolate(x, y, s):
    n = len(x)
    i = min(max(int(np.searchsorted(x, s, side="right")) - 1, 0), n - 1)
    j = i + 1 if i < n - 1 else i
    d = x[j] - x[i]
    return y[i] if abs(d) <= 1e-12 else y[i] + (s - x[i]) / d * (y[j] - y[i])


def numpy_tests(x, y, segs, rows, rel_arg, rel_val):
    n = len(x)
    idx = np.arange(n)
    runs, bounds = [], []
    for k, (beg, end, bv, ev, typ) in enumerate(segs):
        typ = int(typ)
        if typ not in (1, 2):
            continue
        b, e, vb, ve = rel_arg + beg, rel_arg + end, rel_val + bv, rel_val + ev
        width = end - beg
        lim = np.full(n, vb) if abs(width) <= 1e-12 else vb + (x - b) / width * (ev - bv)
        inside = (b <= x) & (x <= e)
        fail = (y < lim) if typ == 1 else (y > lim)
        passing = (y > lim) if typ == 1 else (y < lim)
        cont = ~(x > e) & ~passing
        start = inside & fail
        edges = np.diff(np.concatenate(([0], cont.astype(np.int8), [0])))
        firsts = np.flatnonzero(edges == 1)
        if firsts.size:
            lasts = np.flatnonzero(edges == -1) - 1
            has = np.add.reduceat(start, firsts) > 0
            first_start = np.minimum.reduceat(np.where(start, idx, n), firsts)
            # reduceat runs each block to the next block's start: clip to
            # the block's own end.
            ok = has & (first_start <= lasts)
            runs.extend(zip([k] * int(ok.sum()), first_start[ok].tolist(), lasts[ok].tolist()))
        bf = ef = False
        if x[0] <= b <= x[-1]:
            v = interpolate(x, y, b)
            bf = v < vb if typ == 1 else v > vb
        if x[0] <= e <= x[-1]:
            v = interpolate(x, y, e)
            ef = v < ve if typ == 1 else v > ve
        if bf or ef:
            bounds.append((k, int(bf), int(ef)))
    rfails, rbounds, stats = [], [], []
    for k, (beg, end, limit, typ) in enumerate(rows):
        if int(typ) != 1:
            stats.append((0.0, 0.0, 0.0))
            continue
        vb, ve = interpolate(x, y, beg), interpolate(x, y, end)
        inside = (beg <= x) & (x <= end)
        vals = np.concatenate(([vb, ve], y[inside]))
        mean = np.cumsum(vals)[-1] / (np.count_nonzero(inside) + 2)
        stats.append((mean, vals.min(), vals.max()))
        half = limit * 0.5
        rfails.extend(np.flatnonzero(inside & (np.abs(y - mean) > half)).tolist())
        bf = x[0] <= beg <= x[-1] and abs(vb - mean) > half
        ef = x[0] <= end <= x[-1] and abs(ve - mean) > half
        if bf or ef:
            rbounds.append((k, int(bf), int(ef)))
    return runs, bounds, rfails, rbounds, stats


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    bench = args.bench or find_bench(root)
    if not bench:
        print("bench_limit not found; build it first", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "limit.txt")
        try:
            ours = run_bench(bench, dump, args.repeat)
        except (OSError, subprocess.CalledProcessError) as e:
            print("running %s failed: %s" % (bench, e), file=sys.stderr)
            return 2
        d = load_dump(dump)
    x, y = d["x"], d["y"]
    rel_arg, rel_val = d["rel"]
    runs, bounds, rfails, rbounds, stats = numpy_tests(x, y, d["seg"], d["row"], rel_arg, rel_val)
    agree = (sum(map(list, runs), []) == d["runs"] and sum(map(list, bounds), []) == d["bounds"]
             and rfails == d["rfails"] and sum(map(list, rbounds), []) == d["rbounds"]
             and np.allclose(np.array(stats), np.array(d["rstat"]), rtol=1e-12, atol=0))
    timer = timeit.Timer(lambda: numpy_tests(x, y, d["seg"], d["row"], rel_arg, rel_val))
    loops, _ = timer.autorange()
    theirs = min(timer.repeat(repeat=max(3, args.repeat), number=loops)) / loops
    ratio = theirs / ours
    print("limit + ripple test, %d points, %d segments, %d rows: %d runs, %d ripple fail points"
          % (len(x), len(d["seg"]), len(d["row"]), len(runs), len(rfails)))
    print("  ours  %9.1f us" % (ours * 1e6))
    print("  numpy %9.1f us" % (theirs * 1e6))
    print("  ratio %9.1fx (target %gx), results %s" % (ratio, TARGET, "agree" if agree else "DIFFER"))
    return 0 if agree and ratio >= TARGET else 1


if __name__ == "__main__":
    sys.exit(main())
