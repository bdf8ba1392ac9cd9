#!/usr/bin/python3
"""Times the limit and ripple tests of one trace: ours against numpy.

Runs bench_limit's BM_LimitRippleTest with the environment variable
OVRA_BENCH_LIMIT_DUMP set, so that the benchmark leaves its input (16001
stimuli and values, 100 limit segments tiling the trace with both offsets,
5 ripple rows) and its results in a file. The same tests are then computed
with numpy, vectorised over the segments: each segment and each row works
on its own points only (found by np.searchsorted on the ascending axis, as
ours finds them), the points of all tested segments are laid one after the
other and tested against their segments' lines at once, the runs come from
the blocks of points that do not pass (a block ends at a passing point or
with its segment), and the segment and row ends are interpolated all at
once (np.interp); the five ripple rows take a row each. The segment and row
tables are numpy arrays made once, as ours holds its tables. The results
are checked against the benchmark's, and both sides are timed as
bench/fairtime.py describes (heap kept, in turns, whole machine and one
core).

usage: bench/compare_limit.py [--bench PATH_TO_bench_limit] [--rounds N] [--runs N] [--core N]
Exit status 0 when the results agree and ours is at least 20 times faster
on one core, 1 when not, 2 when something could not be run.
"""
import os
import sys
import tempfile

import numpy as np

import fairtime

TARGET = 20.0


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


def numpy_tests(x, y, segs, rows, rel_arg, rel_val):
    x0, xn = x[0], x[-1]
    segs = np.asarray(segs, dtype=float).reshape(-1, 5)
    beg = rel_arg + segs[:, 0]
    end = rel_arg + segs[:, 1]
    vbeg = rel_val + segs[:, 2]
    vend = rel_val + segs[:, 3]
    width = segs[:, 1] - segs[:, 0]
    rise = segs[:, 3] - segs[:, 2]
    kind = segs[:, 4]
    tested = np.flatnonzero((kind == 1) | (kind == 2))
    lower = kind == 1
    lo = np.searchsorted(x, beg, side="left")
    hi = np.searchsorted(x, end, side="right")
    # Every tested segment's own points, one after the other: the point
    # indices (idx) and the segment of each (seg).
    count = np.maximum(hi[tested] - lo[tested], 0)
    first = np.cumsum(count) - count
    total = int(count.sum())
    seg = np.repeat(tested, count)
    idx = np.arange(total) + np.repeat(lo[tested] - first, count)
    xs, ys = x[idx], y[idx]
    flat = np.abs(width[seg]) <= 1e-12
    lim = np.where(flat, vbeg[seg], vbeg[seg] + (xs - beg[seg]) / np.where(flat, 1.0, width[seg]) * rise[seg])
    low = lower[seg]
    fail = np.where(low, ys < lim, ys > lim)
    passing = np.where(low, ys > lim, ys < lim)
    # A run starts at the first failing point of a block of points that do
    # not pass and ends with the block; a block ends at a passing point or
    # at the end of its segment.
    starts_seg = np.zeros(total, bool)
    starts_seg[first[count > 0]] = True
    block = np.cumsum(passing | starts_seg)
    fails = np.flatnonzero(fail)
    fb = block[fails]
    new = np.diff(fb, prepend=-1) != 0
    start = fails[new]
    stop = np.searchsorted(block, fb[new], side="right") - 1
    runs = list(zip(seg[start].tolist(), idx[start].tolist(), idx[stop].tolist()))
    # The segment ends, interpolated all at once.
    at_beg = np.interp(beg, x, y)
    at_end = np.interp(end, x, y)
    bf = (x0 <= beg) & (beg <= xn) & np.where(lower, at_beg < vbeg, at_beg > vbeg)
    ef = (x0 <= end) & (end <= xn) & np.where(lower, at_end < vend, at_end > vend)
    hit = tested[(bf | ef)[tested]]
    bounds = list(zip(hit.tolist(), bf[hit].astype(int).tolist(), ef[hit].astype(int).tolist()))
    rfails, rbounds, stats = [], [], []
    rows = np.asarray(rows, dtype=float).reshape(-1, 4)
    rlo = np.searchsorted(x, rows[:, 0], side="left")
    rhi = np.searchsorted(x, rows[:, 1], side="right")
    rvb = np.interp(rows[:, 0], x, y)
    rve = np.interp(rows[:, 1], x, y)
    for k in range(len(rows)):
        if rows[k, 3] != 1:
            stats.append((0.0, 0.0, 0.0))
            continue
        ys = y[rlo[k]:rhi[k]]
        mean = (rvb[k] + rve[k] + ys.sum()) / (len(ys) + 2)
        stats.append((mean, min(rvb[k], rve[k], ys.min()), max(rvb[k], rve[k], ys.max())))
        half = rows[k, 2] * 0.5
        rfails.extend((np.flatnonzero(np.abs(ys - mean) > half) + rlo[k]).tolist())
        bf = bool(x0 <= rows[k, 0] <= xn) and abs(rvb[k] - mean) > half
        ef = bool(x0 <= rows[k, 1] <= xn) and abs(rve[k] - mean) > half
        if bf or ef:
            rbounds.append((k, int(bf), int(ef)))
    return runs, bounds, rfails, rbounds, stats


def main():
    fairtime.keep_heap()
    args = fairtime.arguments(__doc__.splitlines()[0]).parse_args()
    bench = fairtime.find_bench("bench_limit", args.bench)
    core = fairtime.one_core(args.core)
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "limit.txt")
        try:
            fairtime.run_benchmark(bench, "^BM_LimitRippleTest$", 1, env={"OVRA_BENCH_LIMIT_DUMP": dump},
                                   min_time=0.01)
        except (OSError, RuntimeError) as e:
            print("running %s failed: %s" % (bench, e), file=sys.stderr)
            return 2
        d = load_dump(dump)
    x, y = d["x"], d["y"]
    rel_arg, rel_val = d["rel"]
    segs = np.asarray(d["seg"], dtype=float).reshape(-1, 5)
    rows = np.asarray(d["row"], dtype=float).reshape(-1, 4)
    runs, bounds, rfails, rbounds, stats = numpy_tests(x, y, segs, rows, rel_arg, rel_val)
    agree = (sum(map(list, runs), []) == d["runs"] and sum(map(list, bounds), []) == d["bounds"]
             and rfails == d["rfails"] and sum(map(list, rbounds), []) == d["rbounds"]
             and np.allclose(np.array(stats), np.array(d["rstat"]), rtol=1e-12, atol=0))

    def peer_fn():
        return numpy_tests(x, y, segs, rows, rel_arg, rel_val)

    number = fairtime.autonumber(peer_fn)
    peer = fairtime.Peer(peer_fn, args.runs, number, warm=number)
    sides = {"ours": fairtime.ours(bench, {"ours": "BM_LimitRippleTest"}, args.runs),
             "numpy (vectorised)": peer}
    times = fairtime.in_turns(sides, args.rounds, core)
    rep = fairtime.Report("limit + ripple test, %d points, %d segments, %d rows: %d runs, %d ripple fail points"
                          % (len(x), len(d["seg"]), len(d["row"]), len(runs), len(rfails)), core, args.rounds,
                          args.runs)
    rep.print_times(times, ["ours", "numpy (vectorised)"])
    rep.ratio(times, "ours", "numpy (vectorised)", target_core=TARGET)
    rep.note("results %s" % ("agree" if agree else "DIFFER"))
    return rep.finish(not agree)


if __name__ == "__main__":
    sys.exit(main())
