#!/usr/bin/python3
"""Draws the soft keys' icons (resources/icons/<name>.png): 32 x 32 pixels,
black pictograms on white, two colours only (the soft keys recolour an
icon by raster operations that take black as the icon and white as none).

Each icon is drawn here from lines, rectangles, ellipses and polygons on a
pixel grid, and written as an 8-bit grey PNG with zlib, so the pictures
need nothing but the standard library. The name of an icon is its key's
caption without blanks ("Recall State" -> RecallState.png); the build
embeds the files under "KeyIcon-<name>" (resources/icons/icons.cmake).

Run from anywhere: writes into resources/icons/ beside this tools folder.
"""
import math
import os
import struct
import zlib

SIZE = 32


class Canvas:
    def __init__(self):
        self.px = [[False] * SIZE for _ in range(SIZE)]

    def dot(self, x, y):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = True

    def clear(self, x, y):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = False

    def pen(self, x, y, w):
        # A w x w square with its top left corner at (x, y).
        for dy in range(w):
            for dx in range(w):
                self.dot(x + dx, y + dy)

    def line(self, x0, y0, x1, y1, w=2):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            t = i / steps
            self.pen(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), w)

    def polyline(self, pts, w=2):
        for a, b in zip(pts, pts[1:]):
            self.line(a[0], a[1], b[0], b[1], w)

    def rect(self, x0, y0, x1, y1, w=2):
        # Outline inside x0..x1, y0..y1 (inclusive).
        self.fill(x0, y0, x1, y0 + w - 1)
        self.fill(x0, y1 - w + 1, x1, y1)
        self.fill(x0, y0, x0 + w - 1, y1)
        self.fill(x1 - w + 1, y0, x1, y1)

    def fill(self, x0, y0, x1, y1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y)

    def erase(self, x0, y0, x1, y1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.clear(x, y)

    def ellipse(self, cx, cy, rx, ry, w=2, filled=False, a0=0.0, a1=360.0):
        # Pixel centres within the ring of width w inside the ellipse, or
        # the whole ellipse; a0..a1 limits it to an arc or a sector
        # (degrees, counter-clockwise from the right, y up).
        for y in range(SIZE):
            for x in range(SIZE):
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                outer = (dx / rx) ** 2 + (dy / ry) ** 2 <= 1.0
                if not outer:
                    continue
                if not filled:
                    irx, iry = rx - w, ry - w
                    if irx > 0 and iry > 0 and (dx / irx) ** 2 + (dy / iry) ** 2 < 1.0:
                        continue
                ang = math.degrees(math.atan2(-dy, dx)) % 360.0
                if not (a0 <= ang <= a1 or a0 <= ang + 360.0 <= a1):
                    continue
                self.px[y][x] = True

    def polygon(self, pts):
        # Filled: pixel centres inside (even-odd rule).
        for y in range(SIZE):
            yc = y + 0.5
            xs = []
            for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(SIZE):
                    if a <= x + 0.5 <= b:
                        self.px[y][x] = True

    def glyph(self, x, y, rows):
        # A small bitmap letter: rows of '#' and '.'.
        for j, row in enumerate(rows):
            for i, c in enumerate(row):
                if c == '#':
                    self.dot(x + i, y + j)

    def png(self):
        raw = b''.join(b'\x00' + bytes(0 if p else 255 for p in row) for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
        header = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 0, 0, 0, 0)
        return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) +
                chunk(b'IEND', b''))


# --- Shared parts -------------------------------------------------------------

def wave(c, x0, x1, ymid, amp, periods=1.0, w=2, phase=0.0):
    pts = []
    for x in range(x0, x1 + 1):
        t = (x - x0) / max(x1 - x0, 1)
        pts.append((x, round(ymid - amp * math.sin(2 * math.pi * periods * t + phase))))
    c.polyline(pts, w)


def marker(c, x, y, size=7):
    # A marker triangle pointing down with its tip at (x, y).
    c.polygon([(x - size + 0.5, y - size), (x + size + 0.5, y - size), (x + 0.5, y + 1)])


def plus(c, x, y, r=4):
    c.fill(x - r, y - 1, x + r, y)
    c.fill(x - 1, y - r, x, y + r)


def minus(c, x, y, r=4):
    c.fill(x - r, y - 1, x + r, y)


def cross(c, x, y, r=3):
    c.line(x - r, y - r, x + r - 1, y + r - 1, 2)
    c.line(x + r - 1, y - r, x - r, y + r - 1, 2)


def arrow_up(c, x, y0, y1, head=4):
    c.fill(x - 1, y0, x, y1)
    c.polygon([(x - head, y0 + head), (x + head, y0 + head), (x, y0 - 1)])


def arrow_down(c, x, y0, y1, head=4):
    c.fill(x - 1, y0, x, y1)
    c.polygon([(x - head, y1 - head), (x + head, y1 - head), (x, y1 + 1)])


def folder(c, x0, y0, x1, y1):
    c.polyline([(x0, y0 + 3), (x0 + 1, y0), (x0 + 9, y0), (x0 + 11, y0 + 3)])
    c.rect(x0, y0 + 3, x1, y1)


def floppy(c):
    c.polyline([(4, 3), (24, 3), (28, 7), (28, 28), (4, 28), (4, 3)])
    c.fill(9, 4, 21, 11)
    c.erase(17, 5, 19, 9)
    c.rect(8, 16, 24, 28)


def axes(c):
    c.fill(3, 3, 4, 28)
    c.fill(3, 27, 28, 28)


# --- The icons ------------------------------------------------------------------

def recall_state(c):
    folder(c, 3, 8, 28, 27)
    arrow_up(c, 16, 3, 21)
    c.erase(13, 8, 19, 10)
    c.fill(15, 8, 16, 10)


def save_state(c):
    floppy(c)


def save_data(c):
    floppy(c)
    c.polyline([(10, 25), (13, 20), (16, 24), (19, 19), (22, 22)], 1)


def add_marker(c):
    marker(c, 11, 22, 8)
    plus(c, 24, 24, 4)
    c.fill(2, 27, 20, 28)


def delete_marker(c):
    marker(c, 11, 22, 8)
    cross(c, 24, 24, 4)
    c.fill(2, 27, 19, 28)


def reference_marker(c):
    marker(c, 11, 22, 8)
    c.glyph(21, 18, ['####.', '#...#', '#...#', '####.', '#.#..', '#..#.', '#...#'])
    c.glyph(22, 18, ['####.', '#...#', '#...#', '####.', '#.#..', '#..#.', '#...#'])
    c.fill(2, 27, 18, 28)


def add_trace(c):
    wave(c, 2, 21, 13, 8)
    plus(c, 25, 25, 5)


def delete_trace(c):
    wave(c, 2, 21, 13, 8)
    minus(c, 25, 23, 5)


def memory_trace(c):
    wave(c, 2, 29, 10, 6)
    # The stored copy: the same curve, dashed, lower down.
    pts = [(x, round(22 - 6 * math.sin(2 * math.pi * (x - 2) / 27))) for x in range(2, 30)]
    for k in range(0, len(pts) - 1, 6):
        c.polyline(pts[k:k + 4], 2)


def data_math(c):
    plus(c, 9, 9, 5)
    minus(c, 23, 9, 5)
    cross(c, 9, 23, 4)
    c.fill(18, 22, 28, 23)
    c.fill(22, 17, 24, 19)
    c.fill(22, 26, 24, 28)


def auto_scale(c):
    wave(c, 2, 21, 16, 7)
    arrow_up(c, 26, 3, 15, 4)
    arrow_down(c, 26, 16, 28, 4)


def auto_ref_value(c):
    wave(c, 8, 29, 16, 8)
    c.fill(8, 15, 29, 16)
    c.polygon([(1, 10), (1, 22), (7.5, 16)])


def auto_scale_all(c):
    wave(c, 2, 19, 9, 5)
    wave(c, 2, 19, 23, 5, phase=math.pi)
    arrow_up(c, 25, 2, 14, 4)
    arrow_down(c, 25, 17, 29, 4)


def inverse_color(c):
    c.ellipse(16, 16, 13, 13, w=2)
    c.ellipse(16, 16, 13, 13, filled=True, a0=90, a1=270)


def calibration(c):
    # A dial: an arc with ticks and a needle.
    c.ellipse(16, 21, 14, 14, w=2, a0=0, a1=180)
    for ang in (20, 55, 90, 125, 160):
        a = math.radians(ang)
        c.line(round(16 + 9 * math.cos(a)), round(21 - 9 * math.sin(a)),
               round(16 + 11 * math.cos(a)), round(21 - 11 * math.sin(a)), 1)
    c.line(16, 20, 23, 10, 2)
    c.ellipse(16.5, 20.5, 3, 3, filled=True)
    c.fill(2, 26, 29, 27)


def average(c):
    c.polyline([(2, 10), (5, 4), (8, 12), (11, 5), (14, 13), (17, 6), (20, 12), (23, 3), (26, 11), (29, 6)], 1)
    wave(c, 2, 29, 22, 4)


def marker_key(c):
    wave(c, 2, 29, 21, 7)
    marker(c, 9, 10, 6)


def analysis(c):
    wave(c, 2, 29, 12, 6, w=1)
    c.ellipse(15, 15, 9, 9, w=2)
    c.line(21, 21, 28, 28, 3)


def files(c):
    folder(c, 3, 6, 28, 26)
    c.fill(7, 14, 24, 15)
    c.fill(7, 19, 20, 20)


def print_key(c):
    c.rect(9, 3, 23, 11)
    c.rect(3, 10, 28, 22)
    c.fill(9, 18, 23, 29)
    c.erase(11, 20, 21, 27)
    c.fill(12, 22, 20, 22)
    c.fill(12, 25, 18, 25)
    c.fill(24, 13, 25, 14)


def display(c):
    c.rect(2, 4, 29, 23)
    wave(c, 6, 25, 13, 5, w=1)
    c.fill(14, 24, 17, 26)
    c.fill(9, 27, 22, 28)


def stimulus(c):
    c.ellipse(16, 16, 14, 14, w=2)
    wave(c, 7, 24, 16, 6)


def trigger(c):
    # A lightning bolt.
    c.polygon([(18, 1), (7, 18), (15, 18), (12, 31), (25, 12), (17, 12), (21, 1)])


def scale(c):
    c.fill(6, 2, 7, 29)
    for i, y in enumerate(range(3, 30, 4)):
        c.fill(8, y, 8 + (9 if i % 2 == 0 else 5), y)
    arrow_up(c, 24, 3, 14, 4)
    arrow_down(c, 24, 17, 28, 4)


def channels(c):
    c.rect(2, 3, 14, 14)
    c.rect(17, 3, 29, 14)
    c.rect(2, 17, 14, 28)
    c.rect(17, 17, 29, 28)
    wave(c, 5, 11, 9, 2, w=1)
    wave(c, 20, 26, 23, 2, w=1)


def trace(c):
    axes(c)
    c.polyline([(6, 22), (10, 20), (13, 13), (16, 6), (19, 13), (22, 20), (28, 23)], 2)


def system(c):
    # A gear: a ring with eight teeth and a hole.
    for k in range(8):
        a = math.radians(k * 45)
        ca, sa = math.cos(a), math.sin(a)
        pts = []
        for (r, t) in ((9, -2.8), (14, -2.4), (14, 2.4), (9, 2.8)):
            pts.append((16 + r * ca - t * sa, 16 + r * sa + t * ca))
        c.polygon(pts)
    c.ellipse(16, 16, 11, 11, filled=True)
    for y in range(SIZE):
        for x in range(SIZE):
            if (x + 0.5 - 16) ** 2 + (y + 0.5 - 16) ** 2 < 4.5 ** 2:
                c.clear(x, y)


def devices(c):
    # An analyzer: a box with a screen and one port.
    c.rect(2, 7, 29, 25)
    c.rect(5, 10, 17, 21)
    c.ellipse(23.5, 16, 4.5, 4.5, w=2)
    c.fill(6, 26, 9, 27)
    c.fill(22, 26, 25, 27)


def menu_size(c):
    c.rect(9, 9, 22, 22)
    for (x, y, dx, dy) in ((2, 2, 1, 1), (29, 2, -1, 1), (2, 29, 1, -1), (29, 29, -1, -1)):
        c.line(x, y, x + 5 * dx, y + 5 * dy, 2)
        c.fill(min(x, x + 6 * dx), y, max(x, x + 6 * dx), y)
        c.fill(x, min(y, y + 6 * dy), x, max(y, y + 6 * dy))


def trigger_event(c):
    # A single pulse with the bolt above it: one trigger, now.
    c.polygon([(17, 1), (10, 11), (15, 11), (13, 18), (21, 8), (16, 8), (19, 1)])
    c.polyline([(2, 28), (9, 28), (9, 21), (22, 21), (22, 28), (29, 28)], 2)


ICONS = {
    # Top bar
    'RecallState': recall_state,
    'SaveState': save_state,
    'SaveData': save_data,
    'AddMarker': add_marker,
    'DeleteMarker': delete_marker,
    'ReferenceMarker': reference_marker,
    'AddTrace': add_trace,
    'DeleteTrace': delete_trace,
    'MemoryTrace': memory_trace,
    'DataMath': data_math,
    'AutoScale': auto_scale,
    'AutoRefValue': auto_ref_value,
    'AutoScaleAll': auto_scale_all,
    'InverseColor': inverse_color,
    # Left bar
    'Calibration': calibration,
    'Average': average,
    'Marker': marker_key,
    'Analysis': analysis,
    'Files': files,
    'Print': print_key,
    'Display': display,
    # Right bar
    'Stimulus': stimulus,
    'Trigger': trigger,
    'Scale': scale,
    'Channels': channels,
    'Trace': trace,
    'System': system,
    'Devices': devices,
    'MenuSize': menu_size,
    'TriggerEvent': trigger_event,
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'resources', 'icons')
    os.makedirs(out, exist_ok=True)
    for name, draw in ICONS.items():
        c = Canvas()
        draw(c)
        with open(os.path.join(out, name + '.png'), 'wb') as f:
            f.write(c.png())
    print('%d icons written to %s' % (len(ICONS), os.path.normpath(out)))


if __name__ == '__main__':
    main()
