#!/usr/bin/python3
"""Times one full recalculation of 16 traces: ours against numpy.

Runs bench_trace's BM_TraceRecalculate16 (JSON output) with the environment
variable OVRA_BENCH_TRACE_DUMP set, so that the benchmark leaves its input
(frequencies, the four S-parameters) and every trace's displayed data in a
file. The same 16 traces are then computed with numpy, vectorised over the
points (phase offset and electrical delay as one rotation by its cosine and
sine, impedance conversion, formats, smoothing by scipy's overlap-add
convolution with the zero-skip rule, the hold copy), checked against the
benchmark's values, and timed. Prints both times, the ratio,
and bench_trace's UpdatePoint time per channel point.

Then the same with the searches that follow a sweep: BM_TraceRecalculateSearch16
runs the recalculation and, on each of the 16 traces, the maximum search and
the band-pass bandwidth 3 below the maximum; numpy does the recalculation,
argmax and the crossings by sign changes with linear interpolation on the
same data. The results are compared and both times printed with their ratio.

Last the 16 traces with one memory each and "D/M" (BM_TraceRecalculateMemory16):
numpy divides the new data by the memory's rotated stored values (a zero
divisor giving an infinite value, or no value where the data is zero too)
and processes the quotient and the memory alike; both displayed data are
compared and the times printed with their ratio.

Where a value cannot be given the peer gives what the program gives: an
infinite value (the impedance of an open, the level of zero, the SWR of a
total reflection or more) or no value, NaN (the angle of zero, a group delay without
two angles); the comparisons take equal infinities and NaN against NaN as
agreeing, and any other difference in them as a failure.

All three are timed as bench/fairtime.py describes (heap kept, in turns,
whole machine and one core).

usage: bench/compare_trace.py [--bench PATH_TO_bench_trace] [--rounds N] [--runs N] [--core N]
Exit status 0 when the ratios reach the target (5) on the whole machine, the
values agree and UpdatePoint takes at most 400 ns a channel point, 1 when
not, 2 when something could not be run.
"""
import os
import sys
import tempfile

import numpy as np
import scipy.signal

import fairtime

POINTS = 16001
TARGET = 5.0
# Format, receive port, source port, conversion, smoothing, hold: the table
# of bench/bench_trace.cpp.
TRACES = [(0, 0, 0, False, True, 1), (1, 1, 0, False, True, 0), (2, 1, 0, False, False, 0),
          (3, 1, 0, False, False, 0), (4, 0, 0, False, False, 1), (5, 0, 0, True, False, 0),
          (6, 1, 0, True, False, 0), (7, 0, 1, False, True, 0), (17, 1, 1, False, False, 0),
          (8, 0, 0, False, False, 0), (9, 1, 1, False, True, 0), (10, 0, 0, False, False, 0),
          (11, 1, 1, False, False, 0), (12, 0, 0, False, False, 0), (13, 1, 0, False, False, 0),
          (14, 0, 1, False, False, 0)]
PHASE_OFFSET = 15.0
DELAY = 1.2e-9
Z0 = 50.0
APERTURE = 1.0


BENCHES = {"ours, recalculation": "BM_TraceRecalculate16",
           "ours, recalculation + searches": "BM_TraceRecalculateSearch16",
           "ours, recalculation with memories": "BM_TraceRecalculateMemory16"}


def dump_bench(bench, dump, search_dump, memory_dump):
    """Runs the benchmarks once with their dumps; returns UpdatePoint's time
    per channel point."""
    env = {"OVRA_BENCH_TRACE_DUMP": dump, "OVRA_BENCH_TRACE_SEARCH_DUMP": search_dump,
           "OVRA_BENCH_TRACE_MEMORY_DUMP": memory_dump}
    got = fairtime.run_benchmark(bench, "^(%s|BM_TraceUpdatePoint16)$" % "|".join(BENCHES.values()), 3, env=env)
    return min(b["per_point"] for b in got["BM_TraceUpdatePoint16"])


def is_zero(z):
    return (np.abs(z.real) <= 1e-12) & (np.abs(z.imag) <= 1e-12)


def wrap(x):
    x = np.where(x > np.pi, x - 2 * np.pi, x)
    return np.where(x < -np.pi, x + 2 * np.pi, x)


def finite(z):
    return np.isfinite(z.real) & np.isfinite(z.imag)


def difference(a, b):
    """Worst relative difference of ours (a) from numpy's (b): points where
    either is not a finite number agree when both are the same infinity or
    both NaN, and count as 1 otherwise."""
    special = ~np.isfinite(a) | ~np.isfinite(b)
    agree = (np.isnan(a) & np.isnan(b)) | (np.isinf(a) & (a == b))
    if np.any(special & ~agree):
        return 1.0
    a, b = a[~special], b[~special]
    if a.size == 0:
        return 0.0
    scale = max(np.max(np.abs(b)), 1e-300)
    return float(np.max(np.abs(a - b) / np.maximum(np.abs(b), scale * 1e-3)))


def smooth(F, h):
    """Raised-cosine smoothing of both parts, zero points and points without
    a finite value skipped (such a point keeps its value): the window's sums
    of the values and of the points that count, by FFT (overlap-add)
    convolution."""
    k = np.arange(-h, h + 1)
    w = (np.cos(k * np.pi / (h + 1)) + 1) * 0.5
    zero = is_zero(F) | ~finite(F)
    G = np.where(zero, 0, F)
    den = scipy.signal.oaconvolve((~zero).astype(float), w, "same")
    if np.iscomplexobj(F) and np.any(F.imag != 0):
        num = scipy.signal.oaconvolve(G, w, "same")
    else:
        num = scipy.signal.oaconvolve(G.real, w, "same") + 0j
    # A window without a point that counts (its sum zero up to the
    # transform's rounding) keeps the point as it is.
    empty = (np.abs(den) <= 1e-12) | ~finite(F)
    return np.where(empty, F, num / np.where(empty, 1, den))


def rotated(v, f):
    """Phase offset and electrical delay, one rotation."""
    a = PHASE_OFFSET * np.pi / 180.0 + 2.0 * np.pi * f * 1e6 * DELAY
    return v * (np.cos(a) + 1j * np.sin(a))


def recalculate(f, s):
    """The 16 traces' displayed data (and hold copies) from the channel."""
    out = []
    for fmt, rp, sp, conv, smo, hold in TRACES:
        D = process(rotated(s[(rp, sp)], f), f, fmt, rp, sp, conv, smo)
        out.append((D, D.copy() if hold else None))
    return out


def recalculate_with_memory(f, s, stored):
    """With one memory per trace and "D/M": each trace's displayed data over
    its memory, and each memory's displayed data."""
    out = []
    for (fmt, rp, sp, conv, smo, hold), mem in zip(TRACES, stored):
        m = rotated(mem, f)
        d = rotated(s[(rp, sp)], f)
        zero = is_zero(m)
        by_zero = np.where(is_zero(d), complex(np.nan, np.nan), complex(np.inf, 0.0))
        a = np.where(zero, by_zero, d / np.where(zero, 1, m))
        D = process(a, f, fmt, rp, sp, conv, smo)
        out.append((D, process(m, f, fmt, rp, sp, conv, smo)))
    return out


def process(v, f, fmt, rp, sp, conv, smo):
    """Conversion, format and smoothing of acquired values."""
    n = len(f)
    h = int(np.floor(n * APERTURE * 0.005 + 0.5))
    if conv:  # impedance
        if rp == sp:
            d = 1 - v
            v = np.where(is_zero(d), np.inf + 0j, Z0 * (1 + v) / np.where(is_zero(d), 1, d))
        else:
            v = np.where(is_zero(v), np.inf + 0j, 2 * np.sqrt(Z0 * Z0) / np.where(is_zero(v), 1, v) - 2 * Z0)
    zero = is_zero(v)
    has = finite(v) & ~zero  # a value with an angle
    if fmt in (0, 7, 17, 4):
        m = np.abs(v)
    if fmt in (1, 2, 3):
        ang = np.angle(v)
    if fmt == 0:
        F = np.where(zero, -np.inf, 20 * np.log10(np.where(zero, 1, m)))
    elif fmt == 1:
        F = np.where(has, ang * 180 / np.pi, np.nan)
    elif fmt == 2:
        # Accumulated over each run of points with an angle, from the run's
        # first angle; no value between the runs.
        cont = np.zeros(n, dtype=bool)
        cont[1:] = has[1:] & has[:-1]
        step = np.zeros(n)
        step[1:] = np.where(cont[1:], wrap(ang[1:] - ang[:-1]), 0.0)
        cum = np.cumsum(step)
        start = np.maximum.accumulate(np.where(has & ~cont, np.arange(n), 0))
        F = np.where(has, (cum - cum[start] + ang[start]) * 180 / np.pi, np.nan)
    elif fmt == 3:
        F = np.zeros(n)
        pair = wrap(ang[:-1] - ang[1:]) / np.diff(f) / (2 * np.pi) * 1000.0
        pair[~has[:-1] | ~has[1:] | (np.abs(np.diff(f)) <= 1e-12)] = np.nan
        F[1:] = pair
        F[0] = F[1]
    elif fmt == 4:
        with np.errstate(divide="ignore", invalid="ignore"):
            # A standing wave ratio exists only below total reflection: a
            # magnitude of 1 or more (an infinite one too) is infinite.
            F = np.where(m < 1, (1 + m) / (1 - m), np.inf)
        F = np.where(np.isnan(m), np.nan, F)
    elif fmt == 5:
        F = v.real.copy()
    elif fmt == 6:
        F = v.imag.copy()
    elif fmt == 7:
        F = m
    elif fmt == 17:
        F = np.where(zero, -np.inf, 20 * np.log10(np.where(zero, 1, m)) * 0.5)
    else:
        F = v
    F = F.astype(complex)
    return smooth(F, h) if smo else F


def displayed(fmt, D):
    """The first number of each point's read-out pair."""
    if fmt in (8, 13, 9, 14, 11, 12):
        zero = is_zero(D)
        safe = np.where(zero, 1, D)
        if fmt in (8, 13):
            return np.abs(D)
        if fmt in (9, 14):
            return np.where(zero, -np.inf, 20 * np.log10(np.abs(safe)))
        # An open: infinite impedance, no admittance; a short: infinite
        # admittance.
        d = 1 - D
        dz = is_zero(d)
        Z = Z0 * (1 + D) / np.where(dz, 1, d)
        if fmt == 11:
            return np.where(dz, np.inf, Z.real)
        return np.where(dz, 0.0, np.where(is_zero(Z), np.inf, (1 / np.where(is_zero(Z), 1, Z)).real))
    return D.real


def search(f, result):
    """Maximum (position) and the band-pass edges 3 below it, per trace."""
    out = []
    for (fmt, *_), (D, _) in zip(TRACES, result):
        y = displayed(fmt, D)
        s = f
        if fmt == 3:  # group delay: the midpoints of the point pairs
            s = np.concatenate(([f[0]], (f[:-1] + f[1:]) * 0.5))
        top = int(np.argmax(y))
        pos = (s[top] - s[0]) / (s[-1] - s[0])
        level = y[top] - 3.0
        below = y < level
        right_k = np.flatnonzero(below[top + 1:])
        left_k = np.flatnonzero(below[:top])
        found = len(right_k) > 0 and len(left_k) > 0
        left = right = 0.0
        if found:
            k = top + 1 + right_k[0]
            right = s[k - 1] + (level - y[k - 1]) / (y[k] - y[k - 1]) * (s[k] - s[k - 1])
            k = left_k[-1]
            left = s[k] + (level - y[k]) / (y[k + 1] - y[k]) * (s[k + 1] - s[k])
        out.append((pos, found, y[top], left, right, s[-1] - s[0], y, (s - s[0]) / (s[-1] - s[0])))
    return out


def recalculate_and_search(f, s):
    return search(f, recalculate(f, s))


def main():
    fairtime.keep_heap()
    args = fairtime.arguments(__doc__.splitlines()[0]).parse_args()
    bench = fairtime.find_bench("bench_trace", args.bench)
    core = fairtime.one_core(args.core)
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "trace.bin")
        search_dump = os.path.join(tmp, "search.bin")
        memory_dump = os.path.join(tmp, "memory.bin")
        try:
            per_point = dump_bench(bench, dump, search_dump, memory_dump)
        except (OSError, RuntimeError, KeyError) as e:
            print("benchmark failed: %s" % e, file=sys.stderr)
            return 2
        raw = np.fromfile(dump, dtype="<f8")
        found = np.fromfile(search_dump, dtype="<f8").reshape(-1, 6)
        memory_raw = np.fromfile(memory_dump, dtype="<f8")
    n = POINTS
    f = raw[:n]
    pos = n
    s = {}
    for i in range(2):
        for j in range(2):
            s[(i, j)] = raw[pos:pos + 2 * n].view(complex).copy()
            pos += 2 * n
    theirs_display = []
    for _ in TRACES:
        theirs_display.append(raw[pos:pos + 2 * n].view(complex).copy())
        pos += 2 * n

    result = recalculate(f, s)
    worst = 0.0
    for k, ((D, _), got) in enumerate(zip(result, theirs_display)):
        for part in (np.real, np.imag):
            err = difference(part(got), part(D))
            worst = max(worst, err)
            if err > 1e-9:
                print("trace %d (format %d) differs: %.3g" % (k, TRACES[k][0], err))
    notes = ["recalculation: worst relative difference %.2g" % worst,
             "UpdatePoint of 16 traces: %.0f ns per channel point (target 400)" % (per_point * 1e9)]

    # The searches after the recalculation.
    searches_agree = True
    for k, ((pos, ok, ref, left, right, span, y, rel), got) in enumerate(zip(search(f, result), found)):
        # A maximum elsewhere counts when its value is the maximum as far as
        # the two computations agree (a flat trace such as a constant group
        # delay has its largest value wherever the last digits put it).
        at = int(np.argmin(np.abs(rel - got[1])))
        bad = got[0] != 1.0 or (abs(got[1] - pos) > 1e-12 and y[at] < ref - 1e-9 * max(1.0, abs(ref)))
        bad = bad or (got[2] == 1.0) != ok
        if ok and got[2] == 1.0:
            bad = bad or abs(got[3] - ref) > 1e-9 * max(1.0, abs(ref))
            bad = bad or abs(got[4] - left) > 1e-9 * span or abs(got[5] - right) > 1e-9 * span
        if bad:
            searches_agree = False
            print("trace %d (format %d) search differs: ours %s, numpy %s"
                  % (k, TRACES[k][0], list(got), [pos, ok, ref, left, right]))
    notes.append("searches: results %s, bandwidths found on %d of 16 traces" %
                 ("agree" if searches_agree else "DIFFER", int(np.sum(found[:, 2]))))

    # One memory per trace and "D/M".
    mf = memory_raw[:n]
    pos = n
    ms = {}
    for i in range(2):
        for j in range(2):
            ms[(i, j)] = memory_raw[pos:pos + 2 * n].view(complex).copy()
            pos += 2 * n
    got_traces = []
    for _ in TRACES:
        got_traces.append(memory_raw[pos:pos + 2 * n].view(complex).copy())
        pos += 2 * n
    stored, got_memories = [], []
    for _ in TRACES:
        stored.append(memory_raw[pos:pos + 2 * n].view(complex).copy())
        pos += 2 * n
        got_memories.append(memory_raw[pos:pos + 2 * n].view(complex).copy())
        pos += 2 * n
    memory_worst = 0.0
    for k, ((D, M), gd, gm) in enumerate(zip(recalculate_with_memory(mf, ms, stored), got_traces, got_memories)):
        for what, want, got in (("trace", D, gd), ("memory", M, gm)):
            for part in (np.real, np.imag):
                err = difference(part(got), part(want))
                memory_worst = max(memory_worst, err)
                if err > 1e-9:
                    print("%s %d (format %d) with memory differs: %.3g" % (what, k, TRACES[k][0], err))
    notes.append("with memories: worst relative difference %.2g" % memory_worst)

    peers = {"numpy, recalculation": fairtime.Peer(lambda: recalculate(f, s), args.runs, 3),
             "numpy, recalculation + searches": fairtime.Peer(lambda: recalculate_and_search(f, s), args.runs, 3),
             "numpy, recalculation with memories": fairtime.Peer(lambda: recalculate_with_memory(mf, ms, stored),
                                                                 args.runs, 3)}
    sides = {"ours": fairtime.ours(bench, BENCHES, args.runs)}
    sides.update(peers)
    times = fairtime.in_turns(sides, args.rounds, core)
    rep = fairtime.Report("16 traces at %d points" % n, core, args.rounds, args.runs)
    rep.print_times(times, [l for pair in zip(BENCHES, peers) for l in pair])
    for o, p in zip(BENCHES, peers):
        rep.ratio(times, o, p, target_machine=TARGET, name="numpy / ours, " + o.split(", ", 1)[1])
    for text in notes:
        rep.note(text)
    bad = worst > 1e-9 or per_point > 400e-9 or not searches_agree or memory_worst > 1e-9
    return rep.finish(bad)


if __name__ == "__main__":
    sys.exit(main())
