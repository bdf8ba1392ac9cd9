#!/usr/bin/python3
"""Real-window test of what a channel keeps for its user when room is
short: the curves and the active values.

Every channel shows a caption, its frequency offset (switched on through
the state file), a limit test with its Pass/Fail sign and two traces in one
graph: a log magnitude one and an active Smith chart one, each with data
and memory and four markers with their memory values (eight marker values
set per channel). The arrangements: the main window at 853 x 600 and at its
smallest with one channel, two side by side, two stacked, four stacked, two
by two and sixteen; sixteen channels at 1280 x 810 and maximized on the
1920 x 1080 screen.

For each channel the layout twin, brought into the program's state and
size, tells what the channel paints; the screen shows whether the program
painted it there. Counted per channel: the marker values shown (a value is
shown when its whole text, both parts of a complex value, is written on
its marker's rows, and the program's screen has its letters there) against
those set, and the share of each graph's area left to the curves (not under
a text and the ground behind it). Checked:
- each graph keeps a height in which its curves can be read (two text
  lines, and a third of its channel's height);
- texts on a graph (with the grounds behind them) leave at least a third of
  it to the curves;
- wherever a channel shows any marker value, it shows the active trace's
  active marker's value;
- where values are left out, the channel says how many ("+N more", "+N"
  in a graph too narrow for the words).
The table of counts and shares is printed; each arrangement saves a
screenshot.

Usage: gui_channel_room.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import os
import re
import sys
import time

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_channel_texts  # noqa: E402
import gui_session  # noqa: E402
from gui_session import check, shifted, until  # noqa: E402

RIG = ("[Rig]\nSpeed=Fast\n"
       "[Analyzer 0]\nModel=0\nSerial=1001\nDut=RLC R=12 L=20e-9 C=1e-12 Topology=Series\n")
SETUP = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=1\r\nAnalyzerSerial0=1001\r\n"
MORE = re.compile(r"^\+(\d+)( more)?$")


def rgb(hexcolour):
    v = int(hexcolour, 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


def count(a, rect, colour, by=40):
    left, top, right, bottom = (max(0, v) for v in rect)
    return int((numpy.abs(a[top:bottom, left:right] - numpy.array(colour, dtype=numpy.int16)) <= by).all(axis=2).sum())


def inside(r, outer):
    return outer[0] <= r[0] and r[2] <= outer[2] and outer[1] <= r[1] and r[3] <= outer[3]


def centre_in(r, outer):
    x, y = (r[0] + r[2]) // 2, (r[1] + r[3]) // 2
    return outer[0] <= x < outer[2] and outer[1] <= y < outer[3]


def prepare(s):
    """Every channel as the module's docstring says; the sweep held, so
    that what the twin measures and what the screen shows stay put while
    they are compared."""
    gui_session.e2e_program.wait_sweeping(s.inst, "the analyzer sweeps")
    s.inst.write("DISP:FSIG ON")
    # A limit line on the log magnitude trace, failed by its curve.
    gui_channel_texts.set_up_channels(s, "room.cfg", lambda ch: [
        "CALC%d:PAR1:SEL" % ch, "CALC%d:LIM:DATA 1,1,100E6,5E9,-30,-30" % ch, "CALC%d:LIM ON" % ch,
        "CALC%d:PAR2:SEL" % ch])
    # Every channel measured before the sweep is held: a channel that
    # never swept reads "no data" (its markers have no values to show).
    swept = all(until(lambda: not s.query("CALC%d:DATA:FDAT?" % ch).startswith("+9.91"), 60)
                for ch in range(1, 17))
    check(swept, "every channel has swept")
    s.inst.write("TRIG:SOUR BUS")
    s.query("*OPC?")
    check(s.errors() == [], "no remote errors while the channels are set up")


def shown_value(texts, rows, parts):
    """The texts written on the rows when they hold the whole value (all
    of its parts, in order; written close or with blanks), else None."""
    on = [t for t in texts if centre_in(t["rect"], rows)]
    written = "".join(t["text"] for t in on).replace(" ", "")
    at = 0
    for p in parts:
        at = written.find(p.replace(" ", ""), at)
        if at < 0:
            return None
        at += len(p.replace(" ", ""))
    return on


def covered(graph, rects):
    """The share of the graph's area that the rectangles cover."""
    w, h = graph[2] - graph[0], graph[3] - graph[1]
    if w <= 0 or h <= 0:
        return 1.0
    mask = numpy.zeros((h, w), dtype=bool)
    for r in rects:
        left, top = max(0, r[0] - graph[0]), max(0, r[1] - graph[1])
        right, bottom = min(w, r[2] - graph[0]), min(h, r[3] - graph[1])
        if right > left and bottom > top:
            mask[top:bottom, left:right] = True
    return float(mask.sum()) / (w * h)


def measure(s, what, table):
    """Counts and checks every shown channel of the arrangement; adds a row
    per channel to the table."""
    main = s.sync()
    # The twin sweeps its own analyzers after the load: the marker values
    # it tells are those of data, as the program's are.
    check(s.twin.ask("measured")["measured"], "%s: the twin has data in every channel" % what)
    dx, dy = main["x"], main["y"]
    graph = {c["channel"]: c for c in s.twin.ask("graph")["channels"]}
    texts = {c["channel"]: c for c in s.twin.ask("texts")["channels"]}
    path = s.shot(re.sub(r"[^a-z0-9]+", "-", what.lower()))
    image = numpy.asarray(s.grab(), dtype=numpy.int16)
    faults = []
    for ch in sorted(graph):
        g, t = graph[ch], texts[ch]["texts"]
        where = "%s, channel %d" % (what, ch + 1)
        cell = g["rect"]
        line = g["line"]
        set_, shown, active_shown, any_shown = 0, 0, None, False
        for tr in g["traces"]:
            for m in tr["markers"]:
                parts = m["values"][:2] if tr["display"] != 1 else m["memory"][:2]
                set_ += 1
                written = shown_value(t, m["rows"], parts) if parts else None
                # On the screen too: the letters of the value's texts.
                ok = bool(written) and all(count(image, shifted(w["letters"], dx, dy), rgb(w["colour"])) >= 2
                                           for w in written)
                shown += ok
                any_shown = any_shown or ok
                if tr["active"] and m["tag"] == tr.get("activeMarker"):
                    active_shown = ok
        more = [int(MORE.match(x["text"]).group(1)) for x in t if MORE.match(x["text"])]
        for a in g["areas"]:
            gr = a["graph"]
            height = gr[3] - gr[1]
            # The texts on the graph and the grounds behind them.
            share = 1.0 - covered(gr, [x["rect"] for x in t if centre_in(x["rect"], gr)] + texts[ch]["grounds"])
            table.append((what, ch + 1, shown, set_, height, cell[3] - cell[1], share, sum(more)))
            need = max(2 * line, (cell[3] - cell[1]) // 3) - 1
            if height < need:
                faults.append("%s: the graph is %d pixels high (at least %d wanted)" % (where, height, need))
            if share < 1 / 3:
                faults.append("%s: texts leave %.0f%% of the graph to the curves" % (where, 100 * share))
        if any_shown and not active_shown:
            faults.append("%s: %d of %d values shown, not the active marker's" % (where, shown, set_))
        if shown < set_ and sum(more) != set_ - shown:
            faults.append("%s: %d of %d values shown, and the channel says %s more" % (where, shown, set_, more))
    check(not faults, "%s: each graph readable, the active value kept, what is left out said (%s) %s"
          % (what, path, faults[:6]))


def resize(s, w, h):
    main = s.main_window()
    s.screen.resize(main["id"], w, h)
    until(lambda: (lambda m: m if (m["w"], m["h"]) == (w, h) else None)(s.main_window()), 10)
    time.sleep(0.4)
    return s.main_window()


def report(table):
    print("%-34s %4s %6s %8s %8s %6s %5s" % ("arrangement", "ch", "values", "graph px", "channel", "curves", "more"))
    for what, ch, shown, set_, height, cell, share, more in table:
        print("%-34s %4d %3d/%-2d %8d %8d %5.0f%% %5d" % (what, ch, shown, set_, height, cell, 100 * share, more))


def room(s):
    prepare(s)
    table = []
    try:
        main = resize(s, 853, 600)
        check((main["w"], main["h"]) == (853, 600), "the main window is 853 x 600 (%dx%d)" % (main["w"], main["h"]))
        gui_channel_texts.arrangements(s, "853 x 600", lambda what: measure(s, what, table))
        main = s.main_window()
        s.screen.resize(main["id"], 100, 100)
        until(lambda: (lambda w: w if w["w"] < 853 and w["h"] < 600 else None)(s.main_window()), 10)
        time.sleep(0.4)
        gui_channel_texts.arrangements(s, "smallest", lambda what: measure(s, what, table))
        resize(s, 1280, 810)
        s.inst.write("DISP:SPL 12")
        s.query("*OPC?")
        time.sleep(0.4)
        measure(s, "1280 x 810, sixteen", table)
        main = s.main_window()
        s.screen.maximize(main["id"])
        until(lambda: s.main_window()["w"] > 1280, 10)
        time.sleep(0.6)
        measure(s, "maximized 1920 x 1080, sixteen", table)
    finally:
        report(table)
    check(s.errors() == [], "no remote errors")


SCENARIOS = {"ChannelRoom": gui_channel_texts.on_screen(room, 1920, 1080, RIG, SETUP)}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
