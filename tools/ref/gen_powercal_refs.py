#!/usr/bin/python3
"""Reference level codes of the power tables, from a numpy transcription.

Writes tests/data/calibration/powercal_codes.txt (run from anywhere).
Random tables of the four types (Hollin, Estrel, Gorsa, Brenn v2), each
with queries (frequency, wanted level) and the code the table gives, or -1
when the code stays as preset; and direct cases of the three-point level
code interpolation. The arithmetic follows the program's operation for
operation in IEEE doubles (numpy float64 scalars); queries whose result lies
within a hair of a rounding, truncation or tie boundary are left out, so a
last-bit difference of a library function can never flip a code.

  table hollin|estrel|gorsa|brennv2 <rows>
  row <frequency> <values of the item, in item order>
  query <frequency MHz> <level dBm> <code>
  end
  ilc <c0> <c1> <c2> <P0> <P1> <P2> <W> <code>
"""
import math
import os

import numpy as np

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "calibration",
                   "powercal_codes.txt")

F = np.float64
EDGE = 1e-7  # distance from a boundary a kept result must have


class Borderline(Exception):
    pass


def level_code_value(c0, c1, c2, P0, P1, P2, W, check=True):
    """floor(X + 0.5) of the quadratic (in linear power) through the points."""
    P0, P1, P2, W = F(P0), F(P1), F(P2), F(W)
    if P0 < P1:
        P0, P1 = P1, P0
    if P1 < P2:
        P1, P2 = P2, P1
    if P0 < P1:
        P0, P1 = P1, P0
    p0 = np.power(F(10.0), F(0.1) * P0) - F(1.0)
    p1 = np.power(F(10.0), F(0.1) * P1) - F(1.0)
    p2 = np.power(F(10.0), F(0.1) * P2) - F(1.0)
    w = np.power(F(10.0), F(0.1) * W) - F(1.0)
    if c0 == c2 or c0 == c1 or c1 == c2:
        return F(c0)
    d20 = F(c2) - F(c0)
    d10 = F(c1) - F(c0)
    d21 = F(c2) - F(c1)
    T1 = (p2 - p0) / d20
    T2 = (p1 - p0) / d10
    A = (T1 - T2) / d21
    B = T1 - A * d20
    D = B * B + F(4.0) * A * (w - p0)
    if A != 0.0 and D >= 0.0:
        if check and abs(D) < 1e-9 * max(B * B, 1e-300):
            raise Borderline()
        r = np.sqrt(D)
        q = r - B
        if B <= 0.0 and q != 0.0:
            X = F(c0) + F(2.0) * (p0 - w) / q
        else:
            X = F(c0) + (-B - r) / (F(2.0) * A)
    else:
        if T1 == 0.0:
            return F(c1)
        X = F(c0) + (w - p0) / T1
    v = X + F(0.5)
    if check and np.isfinite(v) and abs(v - np.round(v)) < EDGE * max(1.0, abs(v)):
        raise Borderline()
    return F(np.floor(v))


def row_pair(freqs, f):
    n = len(freqs)
    r = 1
    while r < n - 1 and freqs[r] <= f:
        r += 1
    t = (F(f) - F(freqs[r - 1])) / (F(freqs[r]) - F(freqs[r - 1]))
    return r, t


def nearest(levels, first, last, w):
    best = F(100.0)
    k = first
    for i in range(first, last + 1):
        d = abs(F(levels[i]) - F(w))
        if d < best:
            best = d
            k = i
    return k


def dac_from_rows(low, high, t):
    v = low + t * (high - low)
    if not np.isfinite(v):
        return -1
    tr = math.trunc(v)
    if abs(v - round(v)) < EDGE * max(1.0, abs(v)) and v != round(v):
        raise Borderline()
    return int(min(max(F(tr), F(0.0)), F(4095.0)))


def hollin_code(rows, f, w):
    if len(rows) < 2:
        return -1
    freqs = [r[0] for r in rows]
    r, t = row_pair(freqs, f)
    lv = rows[r][1]
    k = nearest(lv, 1, 42, w)
    c0, c1, c2 = 1000 + 60 * (k - 1), 1000 + 60 * k, 1000 + 60 * (k + 1)
    a, b = rows[r - 1][1], rows[r][1]
    low = level_code_value(c0, c1, c2, a[k - 1], a[k], a[k + 1], w)
    high = level_code_value(c0, c1, c2, b[k - 1], b[k], b[k + 1], w)
    return dac_from_rows(low, high, t)


def estrel_code(rows, f, w):
    if len(rows) < 2:
        return -1
    freqs = [r[0] for r in rows]
    r, t = row_pair(freqs, f)
    k = nearest(rows[r][1], 1, 24, w)

    def one(row):
        lv, cd = row[1], row[2]
        return level_code_value(int(cd[k - 1]), int(cd[k]), int(cd[k + 1]), lv[k - 1], lv[k], lv[k + 1], w)

    return dac_from_rows(one(rows[r - 1]), one(rows[r]), t)


def gorsa_code(rows, f, w):
    if len(rows) < 2:
        return -1
    freqs = [r[0] for r in rows]
    r, t = row_pair(freqs, f)
    a, b = rows[r - 1], rows[r]
    needed = (F(a[1]) + t * (F(b[1]) - F(a[1]))) - F(w)
    sec = [F(a[2][s]) + t * (F(b[2][s]) - F(a[2][s])) for s in range(6)]
    best = F(100.0)
    found = -1
    dists = []
    for j in range(64):
        total = F(0.0)
        for s in range(6):
            if j & (1 << s):
                total = total + sec[s]
        d = abs(needed - total)
        dists.append(d)
        if d < best:
            best = d
            found = j
    if found < 0:
        return -1
    for j, d in enumerate(dists):
        if j != found and d != best and abs(d - best) < 1e-9:
            raise Borderline()
    return found ^ 32


def brennv2_code(rows, f, w):
    if len(rows) < 2:
        return -1
    freqs = [r[0] for r in rows]
    r, _ = row_pair(freqs, f)
    a, b = rows[r - 1], rows[r]
    middle = (F(a[0]) + F(b[0])) / F(2.0)
    needed = (F(a[1]) + F(b[1])) / F(2.0) - F(w)
    if abs(needed - 0.25) < EDGE or abs(needed - 40.0) < EDGE:
        raise Borderline()
    if needed < 0.25:
        return 128
    if needed > 40.0:
        return 127
    x = needed / F(0.25) + F(0.5)
    if abs(x - round(x)) < EDGE * x:
        raise Borderline()
    k = int(min(max(np.floor(x) - 1.0, 0.0), 159.0))
    if f == middle:
        raise Borderline()
    row = b if f > middle else a
    return int(row[2][k])


def ascending_freqs(rng, n):
    f = np.sort(rng.uniform(10.0, 18000.0, n))
    while len(np.unique(f)) < n:
        f = np.sort(rng.uniform(10.0, 18000.0, n))
    return [float(x) for x in f]


def falling_levels(rng, n, top, bottom, rising=False):
    steps = rng.uniform(0.2, 1.0, n - 1)
    steps = steps / steps.sum() * (top - bottom)
    lv = top - np.concatenate(([0.0], np.cumsum(steps)))
    lv = lv + rng.normal(0.0, 0.02, n)
    return [float(x) for x in (lv[::-1] if rising else lv)]


def queries(rng, freqs, lo, hi, count):
    qs = []
    span = freqs[-1] - freqs[0]
    for _ in range(count):
        u = rng.uniform()
        if u < 0.1:
            f = freqs[0] - rng.uniform(0.0, 0.2) * span
        elif u < 0.2:
            f = freqs[-1] + rng.uniform(0.0, 0.2) * span
        elif u < 0.3:
            f = freqs[int(rng.integers(0, len(freqs)))]
        else:
            f = rng.uniform(freqs[0], freqs[-1])
        qs.append((float(f), float(rng.uniform(lo, hi))))
    return qs


def emit_table(lines, kind, rows, fmt_row, code_of, qs):
    kept = []
    for f, w in qs:
        try:
            kept.append((f, w, code_of(rows, f, w)))
        except Borderline:
            pass
    lines.append("table %s %d" % (kind, len(rows)))
    for row in rows:
        lines.append("row " + " ".join("%.17g" % v if isinstance(v, float) else "%d" % v for v in fmt_row(row)))
    for f, w, c in kept:
        lines.append("query %.17g %.17g %d" % (f, w, c))
    lines.append("end")


def main():
    rng = np.random.default_rng(20240611)
    lines = []

    for case in range(6):
        n = 1 if case == 0 else int(rng.integers(2, 7))
        freqs = ascending_freqs(rng, n)
        rows = []
        for f in freqs:
            top = float(rng.uniform(0.0, 6.0))
            rows.append((f, falling_levels(rng, 44, top, top - float(rng.uniform(15.0, 25.0)), rising=case == 3)))
        emit_table(lines, "hollin", rows, lambda r: [r[0], 0.0, 0.0] + r[1], hollin_code,
                   queries(rng, freqs, -25.0, 8.0, 60))

    for case in range(6):
        n = int(rng.integers(2, 7))
        freqs = ascending_freqs(rng, n)
        rows = []
        for f in freqs:
            base = int(rng.integers(200, 800))
            codes = [base + 120 * k + int(rng.integers(0, 40)) for k in range(26)]
            if case == 4:
                codes[5] = codes[6]  # two points of one code
            top = float(rng.uniform(0.0, 6.0))
            rows.append((f, falling_levels(rng, 26, top, top - float(rng.uniform(20.0, 35.0))), codes))
        emit_table(lines, "estrel", rows, lambda r: [r[0]] + r[1] + [0.0] * 26 + r[2], estrel_code,
                   queries(rng, freqs, -35.0, 8.0, 60))

    for case in range(6):
        n = int(rng.integers(2, 7))
        freqs = ascending_freqs(rng, n)
        rows = []
        for f in freqs:
            secs = [float(x) for x in np.array([0.5, 1.0, 2.0, 4.0, 8.0, 10.0]) * rng.uniform(0.9, 1.1, 6)]
            if case == 2:
                secs[1] = secs[0] * 2.0  # combinations that tie
            rows.append((f, float(rng.uniform(-2.0, 4.0)), secs))
        emit_table(lines, "gorsa", rows, lambda r: [r[0], r[1], 0.0] + r[2], gorsa_code,
                   queries(rng, freqs, -30.0, 6.0, 60))

    for case in range(6):
        n = int(rng.integers(2, 7))
        freqs = ascending_freqs(rng, n)
        rows = []
        for f in freqs:
            codes = [int(x) for x in rng.integers(0, 256, 160)]
            rows.append((f, float(rng.uniform(-1.0, 3.0)), codes))
        emit_table(lines, "brennv2", rows, lambda r: [r[0], r[1], 0.0] + r[2], brennv2_code,
                   queries(rng, freqs, -45.0, 4.0, 80))

    count = 0
    while count < 200:
        c0 = int(rng.integers(0, 4096))
        step = int(rng.integers(-200, 200))
        c1 = c0 + step
        c2 = c1 + int(rng.integers(-200, 200))
        if count % 17 == 0:
            c2 = c1
        levels = [float(x) for x in rng.uniform(-30.0, 6.0, 3)]
        w = float(rng.uniform(-35.0, 8.0))
        try:
            v = level_code_value(c0, c1, c2, levels[0], levels[1], levels[2], w)
        except Borderline:
            continue
        if not np.isfinite(v) or abs(v) > 2e9:
            continue
        lines.append("ilc %d %d %d %.17g %.17g %.17g %.17g %d" % (c0, c1, c2, levels[0], levels[1], levels[2], w,
                                                                int(v)))
        count += 1

    with open(OUT, "w") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
