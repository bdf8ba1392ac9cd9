#!/usr/bin/python3
"""Reference geometry of the Smith chart grid and of the clipping of
circles and segments to the chart circle.

For a table of graph rectangles and full scales, the grid's circles and
lines are built from their construction rules, and the part of each
clipped circle and line that lies inside the chart circle is computed with
plain plane geometry: two circles cross where the radical line meets them,
a segment crosses where the chord through the centre's foot point ends.
Distances and the arc's orientation are taken with numpy; the crossing
points themselves in 80-digit decimal arithmetic, since the circles of the
smallest scales have radii of 1e8 pixels and more, where doubles lose the
last pixel. An arc is ordered so that it runs counter-clockwise on the
screen (y down) through the inside of the chart. Crossing points are
truncated toward zero, as the display converts to pixels (a crossing
that lies exactly on a whole pixel, as those at Gamma = 1 do, is that
pixel); a point whose exact coordinate lies within 1e-6 of a whole pixel
without lying on it is marked "near": its pixel may differ by one where
the display's arithmetic rounds the other way.

    tools/ref/gen_chart_refs.py

writes tests/data/display/chart_clip.txt.
"""
import math
import os
from decimal import Decimal, getcontext

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', '..', 'tests', 'data', 'display', 'chart_clip.txt')

RECTS = [(0, 0, 400, 300), (10, 20, 611, 421), (0, 0, 101, 101), (5, 5, 1205, 805), (3, 3, 18, 18)]
SCALES = [0.0005, 0.2, 0.5, 1.0, 1.3, 2.0, 5.0, 10.0]
RESISTANCE = [1.0, 0.5, 1.0 / 3.0, 1.0 / 6.0, 0.0, -1.0 / 6.0, -1.0 / 3.0]


def chart_of(l, t, r, b):
    w, h = r - l, b - t
    return l + w // 2, t + h // 2, min(w, h) // 2


def smith_shapes(adm, S, rect):
    """The grid in drawing order: (kind, x1, y1, x2, y2, r)."""
    cx, cy, Rc = chart_of(*rect)
    q = S if S >= 0.001 else 0.001
    m = Rc / q
    sg = -1.0 if adm else 1.0
    x1 = cx + sg * m
    ix1 = int(x1)
    out = [('cline', ix1, cy - Rc, ix1, cy + Rc, 0)]
    for v in RESISTANCE:
        a = Rc * v + m * 0.5
        if a < Rc // 6:
            continue
        out.append(('ccircle', int(sg * a + cx - 2.0 * v * Rc * sg), cy, 0, 0, int(a)))
        if q > 1.0:
            out.append(('ccircle', int(sg * a + x1), cy, 0, 0, int(a)))
    for j in range(1, 6):
        th = math.pi / 2.0 - j * math.pi / 6.0
        c = math.sin(th) + 1.0 / q
        r = (c * c / (2.0 * math.cos(th)) + 0.5 * math.cos(th)) * Rc
        if j == 4:
            if q < 0.3:
                continue
            if q > 2.0:
                r = (7.0 / ((q - 2.92) * (q - 2.92) + 7.0) + 3.0) * (Rc * 0.1111111)
        elif j == 5:
            if q < 0.6:
                continue
            if q > 1.45:
                r = (0.228866 / ((q - 1.45) * (q - 1.45) + 2.0) + 0.1666666) * Rc
        out.append(('ccircle', ix1, int(cy - r), 0, 0, int(r)))
        out.append(('ccircle', ix1, int(cy + r), 0, 0, int(r)))
    if q > 1.0:
        out.append(('ccircle', int(cx + sg * 2.0 * m), cy, 0, 0, int(m)))
        out.append(('circle', cx, cy, 0, 0, int(m)))
    out.append(('line', cx - Rc, cy, cx + Rc, cy, 0))
    out.append(('circle', cx, cy, 0, 0, Rc))
    return out


getcontext().prec = 80


def exact(v):
    """The whole number v is, up to the rounding of the 80-digit arithmetic."""
    n = round(v)
    return n if abs(v - n) < Decimal('1e-40') else None


def near(v):
    """Within 1e-6 of a whole pixel without lying on it."""
    return exact(v) is None and abs(v - round(v)) < Decimal('1e-6')


def trunc(v):
    n = exact(v)
    return int(n) if n is not None else int(v)


def pixel(p):
    return trunc(p[0]), trunc(p[1])


def clip_circle(x, y, r, cx, cy, rc):
    """(kind, p1, p2, near) of the circle (x, y, r) inside (cx, cy, rc)."""
    if (x, y, r) == (cx, cy, rc):
        return 'none', (0, 0), (0, 0), False
    X, Y, R, CX, CY, RC = (Decimal(v) for v in (x, y, r, cx, cy, rc))
    dd = ((CX - X) ** 2 + (CY - Y) ** 2).sqrt()
    inside = (x - cx) ** 2 + (y - cy) ** 2 < rc * rc and r < rc
    if dd == 0 or dd >= R + RC or dd <= abs(R - RC):
        # Apart, one inside the other, or touching: whole when the circle
        # lies inside the chart.
        return ('whole' if inside else 'none'), (0, 0), (0, 0), False
    # Radical line: the foot point at distance a from c0 along c0->c1,
    # and the half chord h across it.
    a = (R * R - RC * RC + dd * dd) / (2 * dd)
    h = max(R * R - a * a, Decimal(0)).sqrt()
    ex, ey = (CX - X) / dd, (CY - Y) / dd
    fx, fy = X + a * ex, Y + a * ey
    pa = (fx - h * ey, fy + h * ex)
    pb = (fx + h * ey, fy - h * ex)
    nr = any(near(v) for v in (*pa, *pb))
    if pixel(pa) == pixel(pb):
        # Touching within one pixel: a crossing on a pixel boundary may fall
        # on either side (marked near).
        return ('whole' if inside else 'none'), (0, 0), (0, 0), nr
    # Counter-clockwise on the screen is counter-clockwise with y up.
    ang = lambda p: math.atan2(-float(p[1] - Y), float(p[0] - X))
    ta, tb = ang(pa), ang(pb)
    sweep = (tb - ta) % (2.0 * math.pi)
    mid = ta + sweep / 2.0
    pm = np.array([x + r * math.cos(mid), y - r * math.sin(mid)])
    if float(np.linalg.norm(pm - np.array([cx, cy], dtype=float))) > rc:
        pa, pb = pb, pa
    kind = 'line' if r >= 32767 else 'arc'
    return kind, pixel(pa), pixel(pb), nr


def clip_line(x1, y1, x2, y2, cx, cy, rc):
    """(visible, p1, p2, near) of the segment inside the chart circle."""
    X1, Y1, X2, Y2, CX, CY, RC = (Decimal(v) for v in (x1, y1, x2, y2, cx, cy, rc))
    in1 = (X1 - CX) ** 2 + (Y1 - CY) ** 2 < RC * RC
    in2 = (X2 - CX) ** 2 + (Y2 - CY) ** 2 < RC * RC
    if in1 and in2:
        return True, (x1, y1), (x2, y2), False
    length = ((X2 - X1) ** 2 + (Y2 - Y1) ** 2).sqrt()
    if length == 0:
        return False, (0, 0), (0, 0), False
    ex, ey = (X2 - X1) / length, (Y2 - Y1) / length
    s_foot = (CX - X1) * ex + (CY - Y1) * ey
    fx, fy = X1 + s_foot * ex, Y1 + s_foot * ey
    dist2 = (fx - CX) ** 2 + (fy - CY) ** 2
    if dist2 >= RC * RC:
        return False, (0, 0), (0, 0), False
    half = (RC * RC - dist2).sqrt()
    # A coordinate the segment does not move along is exact.
    moving_near = lambda q: (x1 != x2 and near(q[0])) or (y1 != y2 and near(q[1]))
    sa, sb = s_foot - half, s_foot + half
    on = lambda s: 0 <= s <= length
    at = lambda s: (X1 + s * ex, Y1 + s * ey)
    if in1 or in2:
        s = sb if on(sb) else sa
        if not on(s):
            return False, (0, 0), (0, 0), False
        q = at(s)
        a = (x1, y1) if in1 else pixel(q)
        b = (x2, y2) if in2 else pixel(q)
        return True, a, b, moving_near(q)
    if not (on(sa) and on(sb)):
        return False, (0, 0), (0, 0), False
    qa, qb = at(sa), at(sb)
    return True, pixel(qa), pixel(qb), moving_near(qa) or moving_near(qb)


# Circles and segments chosen by hand: crossing at various angles, inside,
# outside, containing the chart, touching inside and outside, coincident,
# huge, and segments across, inside, outside and half in.
GENERIC_CHART = (200, 150, 100)
GENERIC_CIRCLES = [
    (300, 150, 50), (100, 150, 50), (200, 50, 40), (200, 250, 40), (260, 90, 70), (140, 210, 70),
    (210, 160, 20), (200, 150, 30), (420, 150, 50), (200, 150, 100), (200, 150, 160), (250, 150, 50),
    (350, 150, 50), (230, 150, 300), (100000, 150, 99850), (150, 150, 49), (199, 149, 101),
]
GENERIC_LINES = [
    (100, 150, 300, 150), (200, 40, 200, 260), (150, 150, 250, 160), (150, 150, 400, 150),
    (0, 0, 400, 300), (0, 300, 50, 300), (300, 50, 300, 250), (250, 10, 250, 400), (200, 150, 200, 400),
]


def main():
    lines = ['# generated by tools/ref/gen_chart_refs.py',
             '# chart L T R B fullscale admittance; shape kind x1 y1 x2 y2 r;',
             '# clip x y r cx cy rc kind p1x p1y p2x p2y near; line x1 y1 x2 y2 cx cy rc visible p1x p1y p2x p2y near']
    seen = set()

    def add_clip(x, y, r, cx, cy, rc):
        key = ('c', x, y, r, cx, cy, rc)
        if key in seen:
            return
        seen.add(key)
        kind, a, b, nr = clip_circle(x, y, r, cx, cy, rc)
        lines.append('clip %d %d %d %d %d %d %s %d %d %d %d %d' % (x, y, r, cx, cy, rc, kind, *a, *b, nr))

    def add_line(x1, y1, x2, y2, cx, cy, rc):
        key = ('l', x1, y1, x2, y2, cx, cy, rc)
        if key in seen:
            return
        seen.add(key)
        vis, a, b, nr = clip_line(x1, y1, x2, y2, cx, cy, rc)
        lines.append('line %d %d %d %d %d %d %d %d %d %d %d %d %d' % (x1, y1, x2, y2, cx, cy, rc, vis, *a, *b, nr))

    for rect in RECTS:
        cx, cy, rc = chart_of(*rect)
        for S in SCALES:
            for adm in (False, True):
                lines.append('chart %d %d %d %d %.17g %d' % (*rect, S, adm))
                for kind, x1, y1, x2, y2, r in smith_shapes(adm, S, rect):
                    lines.append('shape %s %d %d %d %d %d' % (kind, x1, y1, x2, y2, r))
                    if kind == 'ccircle':
                        add_clip(x1, y1, r, cx, cy, rc)
                    elif kind == 'cline':
                        add_line(x1, y1, x2, y2, cx, cy, rc)
    cx, cy, rc = GENERIC_CHART
    for x, y, r in GENERIC_CIRCLES:
        add_clip(x, y, r, cx, cy, rc)
    for seg in GENERIC_LINES:
        add_line(*seg, cx, cy, rc)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
