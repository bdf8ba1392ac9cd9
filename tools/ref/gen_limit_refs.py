#!/usr/bin/python3
"""Reference results of the limit and ripple tests, from numpy.

Writes tests/data/trace/limit_cases.txt (run from anywhere). Each case is a
trace (ascending stimulus x, displayed values y with a few NaN), a limit
table with its two offsets and a ripple table, followed by the results the
two tests must give:

  case N nseg nrow relArg relVal
  x <N values>
  y <N values>
  seg beg end begValue endValue type        (nseg lines)
  row beg end rippleLimit type              (nrow lines)
  runs K  seg first last ...                limit runs, in table then point order
  bounds K  seg begFail endFail ...         limit segment ends that fail
  rfails K  point ...                       ripple fail points, in the order found
  rbounds K  row begFail endFail ...
  rstat mean min max                        (nrow lines; 0 0 0 for rows not tested)
  end

The limit test is computed vectorised: the limit of each segment over the
whole axis, the in-segment, failing and passing masks, and the runs from the
masks (a run starts at a failing point inside the segment and covers the
following block of points that are neither beyond the end nor strictly on
the passing side). Segment and row ends use the trace's interpolation (the
left neighbour by np.searchsorted, then v(i) + (s - x(i)) / (x(j) - x(i)) *
(v(j) - v(i)), the last value above the axis, the first interval extended
below it) rather than np.interp, whose rounding differs in the last bit.
A stimulus on a point (within 1e-9 of the step) reads that point; between
a value and no value (NaN) there is no line: the end reads NaN and
compares nothing; between an infinite value and another the nearer
point's value is read. A point without data (NaN) neither fails nor passes a limit:
it ends a run. The ripple mean sums the two interpolated ends (an end
beyond the axis reads nothing, as it compares nothing) and then the
point values in point order (np.cumsum), leaving out those without data, as
the smallest and largest value do; a row without any data has NaN for all
three.

Values are dyadic (multiples of 1/4, stimuli of 1/64) so that points fall
exactly on flat limits, on segment ends and, through ripple limits of
exactly twice a point's distance from the mean, on the ripple bounds.
Numbers are written with repr (17 significant digits). The generator is
seeded: running it again gives the same file.
"""
import os

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "trace")
CASES = 60


def interpolate(x, y, s):
    n = len(x)
    i = int(np.clip(np.searchsorted(x, s, side="right") - 1, 0, n - 1))
    j = i + 1 if i < n - 1 else i
    d = x[j] - x[i]
    if abs(d) <= 1e-12:
        return y[i]
    t = (s - x[i]) / d
    if abs(t) <= 1e-9:
        return y[i]
    if abs(t - 1.0) <= 1e-9:
        return y[j]
    if np.isnan(y[i]) or np.isnan(y[j]):
        return np.nan
    if not (np.isfinite(y[i]) and np.isfinite(y[j])):
        return y[i] if t <= 0.5 else y[j]
    return y[i] + t * (y[j] - y[i])


def limit_test(x, y, segs, rel_arg, rel_val):
    n = len(x)
    runs, bounds = [], []
    for k, (beg, end, bv, ev, typ) in enumerate(segs):
        if typ not in (1, 2):
            continue
        b, e = rel_arg + beg, rel_arg + end
        vb, ve = rel_val + bv, rel_val + ev
        width, rise = end - beg, ev - bv
        if abs(width) <= 1e-12:
            lim = np.full(n, vb)
        else:
            lim = vb + (x - b) / width * rise
        with np.errstate(invalid="ignore"):
            inside = (b <= x) & (x <= e)
            fail = (y < lim) if typ == 1 else (y > lim)
            passing = (y > lim) if typ == 1 else (y < lim)
            cont = ~(x > e) & ~passing & ~np.isnan(y)
        start = inside & fail
        # Blocks of consecutive continuing points; a run starts at the first
        # failing point inside a block and ends with the block.
        edges = np.diff(np.concatenate(([0], cont.astype(np.int8), [0])))
        firsts = np.flatnonzero(edges == 1)
        lasts = np.flatnonzero(edges == -1) - 1
        for a, z in zip(firsts, lasts):
            hit = np.flatnonzero(start[a:z + 1])
            if hit.size:
                runs.append((k, a + int(hit[0]), int(z)))
        bf = ef = False
        if x[0] <= b <= x[-1]:
            v = interpolate(x, y, b)
            bf = bool(v < vb) if typ == 1 else bool(v > vb)
        if x[0] <= e <= x[-1]:
            v = interpolate(x, y, e)
            ef = bool(v < ve) if typ == 1 else bool(v > ve)
        if bf or ef:
            bounds.append((k, int(bf), int(ef)))
    return runs, bounds


def ripple_row(x, y, beg, end):
    # An end beyond the axis reads nothing (no value is extrapolated).
    vb = interpolate(x, y, beg) if x[0] <= beg <= x[-1] else np.nan
    ve = interpolate(x, y, end) if x[0] <= end <= x[-1] else np.nan
    inside = (beg <= x) & (x <= end)
    vals = np.concatenate(([vb, ve], y[inside]))
    vals = vals[~np.isnan(vals)]
    if vals.size == 0:
        return vb, ve, inside, np.nan, np.nan, np.nan
    mean = np.cumsum(vals)[-1] / vals.size
    lo, hi = np.min(vals), np.max(vals)
    return vb, ve, inside, mean, lo, hi


def ripple_test(x, y, rows):
    fails, bounds, stats = [], [], []
    for k, (beg, end, limit, typ) in enumerate(rows):
        if typ != 1:
            stats.append((0.0, 0.0, 0.0))
            continue
        vb, ve, inside, mean, lo, hi = ripple_row(x, y, beg, end)
        stats.append((mean, lo, hi))
        half = limit * 0.5
        with np.errstate(invalid="ignore"):
            fails.extend(int(j) for j in np.flatnonzero(inside & (np.abs(y - mean) > half)))
            bf = bool(x[0] <= beg <= x[-1] and abs(vb - mean) > half)
            ef = bool(x[0] <= end <= x[-1] and abs(ve - mean) > half)
        if bf or ef:
            bounds.append((k, int(bf), int(ef)))
    return fails, bounds, stats


def pick_argument(rng, x):
    r = rng.random()
    if r < 0.45:
        return float(x[rng.integers(len(x))])  # on a point
    if r < 0.55:
        return float(x[0] - rng.integers(1, 200) / 64)  # below the axis
    if r < 0.65:
        return float(x[-1] + rng.integers(1, 200) / 64)  # above it
    return float(rng.integers(int(x[0] * 64), int(x[-1] * 64) + 1) / 64)


def make_case(rng):
    n = int(rng.integers(2, 160))
    x = np.unique(rng.integers(100 * 64, 1000 * 64, size=n * 2) / 64.0)
    x = np.sort(rng.choice(x, size=min(n, len(x)), replace=False))
    n = len(x)
    y = rng.integers(-32, 33, size=n) / 4.0
    y[rng.random(n) < 0.05] = np.nan
    rel_arg = float(rng.choice([0.0, 0.0, rng.integers(-400, 400) / 64]))
    rel_val = float(rng.choice([0.0, 0.0, rng.integers(-8, 8) / 4]))
    segs = []
    for _ in range(int(rng.integers(1, 7))):
        beg = pick_argument(rng, x)
        end = pick_argument(rng, x)
        if rng.random() < 0.85 and beg > end:
            beg, end = end, beg  # mostly ordered, some reversed as a file may hold
        if rng.random() < 0.1:
            end = beg  # zero width
        bv = float(rng.integers(-24, 25) / 4)
        ev = bv if rng.random() < 0.5 else float(rng.integers(-24, 25) / 4)
        typ = int(rng.choice([0, 1, 1, 2, 2, 5]))
        segs.append((beg - rel_arg, end - rel_arg, bv - rel_val, ev - rel_val, typ))
    rows = []
    for _ in range(int(rng.integers(1, 5))):
        beg, end = sorted((pick_argument(rng, x), pick_argument(rng, x)))
        typ = int(rng.choice([1, 1, 1, 0, 3]))
        _, _, inside, mean, _, _ = ripple_row(x, y, beg, end)
        pts = np.flatnonzero(inside & ~np.isnan(y))
        if pts.size and not np.isnan(mean) and rng.random() < 0.6:
            limit = 2.0 * abs(float(y[rng.choice(pts)]) - mean)  # a point exactly on the bound
        else:
            limit = float(rng.integers(-4, 40) / 4)
        rows.append((beg, end, limit, typ))
    return x, y, segs, rows, rel_arg, rel_val


def fmt(v):
    return "nan" if np.isnan(v) else repr(float(v))


def main():
    rng = np.random.default_rng(20261212)
    lines = ["# Limit and ripple test references: tools/ref/gen_limit_refs.py (numpy %s)" % np.__version__]
    for _ in range(CASES):
        x, y, segs, rows, rel_arg, rel_val = make_case(rng)
        runs, bounds = limit_test(x, y, segs, rel_arg, rel_val)
        rfails, rbounds, stats = ripple_test(x, y, rows)
        lines.append("case %d %d %d %s %s" % (len(x), len(segs), len(rows), fmt(rel_arg), fmt(rel_val)))
        lines.append("x " + " ".join(fmt(v) for v in x))
        lines.append("y " + " ".join(fmt(v) for v in y))
        for s in segs:
            lines.append("seg %s %s %s %s %d" % (fmt(s[0]), fmt(s[1]), fmt(s[2]), fmt(s[3]), s[4]))
        for r in rows:
            lines.append("row %s %s %s %d" % (fmt(r[0]), fmt(r[1]), fmt(r[2]), r[3]))
        lines.append("runs %d " % len(runs) + " ".join("%d %d %d" % r for r in runs))
        lines.append("bounds %d " % len(bounds) + " ".join("%d %d %d" % b for b in bounds))
        lines.append("rfails %d " % len(rfails) + " ".join(str(p) for p in rfails))
        lines.append("rbounds %d " % len(rbounds) + " ".join("%d %d %d" % b for b in rbounds))
        for st in stats:
            lines.append("rstat %s %s %s" % (fmt(st[0]), fmt(st[1]), fmt(st[2])))
        lines.append("end")
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "limit_cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
