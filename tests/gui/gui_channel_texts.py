#!/usr/bin/python3
"""Real-window tests of the texts a channel paints: every one takes its
place from the one layout of its channel, so none lies on another, none
leaves its channel, and no curve crosses a value.

Two analyzers sweep below 3 kHz IF bandwidth (each channel warns
"Ref.Offset! IFBW < 3kHz"); every channel shows a caption, its frequency
offset (switched on through the state file) and two traces in one graph, a
log magnitude one and an active Smith chart one, each with data and memory
and four markers with their memory values.

ChannelTextsAt1280x800: on a 1280 x 800 screen, at the main window's
opening size and at its smallest, with one channel, two side by side and
stacked, four stacked, two by two and sixteen (four side by side); then
maximized with sixteen channels. With the sweep held, the pointer on the
chart of one channel, between the charts and off the window, and a drag of
the stimulus band.

ChannelTextsAt1920x1080: maximized on a 1920 x 1080 screen, sixteen
channels and two by two.

For each arrangement the layout twin, brought into the program's state and
size, tells every text each channel paints and where each channel writes its
warning; the test checks that each text lies inside its channel's frame and
that the letters of no two meet, and on the screen that the program painted
the status lines, titles and labels where the twin says, and its warning
where the twin writes it, in every channel whose warning the screen shows.
The pointer read-out shows in the channel whose chart is under the pointer,
while it is there, with its unit, and nowhere else (the other channels'
pixels do not change); the band drag shows its new stimulus where the twin's
layout puts it. Each step saves a screenshot.

Usage: gui_channel_texts.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import os
import re
import sys
import time

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_session import STEADY, Session, check, rgb, settled, shifted, until  # noqa: E402

RIG = ("[Rig]\nSpeed=Fast\n"
       "[Analyzer 0]\nModel=0\nSerial=1001\nDut=RLC R=12 L=20e-9 C=1e-12 Topology=Series\n"
       "[Analyzer 1]\nModel=0\nSerial=1002\nDut=RLC R=30 L=10e-9 C=2e-12 Topology=Series\n")
SETUP = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\nAnalyzerSerial0=1001\r\nAnalyzerSerial1=1002\r\n"
WARNING = (255, 255, 0)
MARKERS = (0.3e9, 1.125e9, 2.4e9, 4.0e9)
# DISP:SPL: one channel, two side by side, two stacked, four stacked, two by
# two, sixteen (four by four).
ARRANGEMENTS = ((1, "one channel"), (3, "two side by side"), (2, "two stacked"), (6, "four stacked"),
                (5, "two by two"), (12, "sixteen"))
def pixels(image):
    """The screen as an array of rows of (red, green, blue)."""
    return numpy.asarray(image, dtype=numpy.int16)


def near(a, rect, colour, by=40):
    """Which pixels of rect are within `by` of colour in every channel."""
    left, top, right, bottom = (max(0, v) for v in rect)
    return (numpy.abs(a[top:bottom, left:right] - numpy.array(colour, dtype=numpy.int16)) <= by).all(axis=2)


def count(a, rect, colour, by=40):
    return int(near(a, rect, colour, by).sum())


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def inside(r, outer):
    return outer[0] <= r[0] and r[2] <= outer[2] and outer[1] <= r[1] and r[3] <= outer[3]


def empty(r):
    return r[2] <= r[0] or r[3] <= r[1]


def set_up_channels(s, state, extra=lambda channel: [], offset=True):
    """Every channel with a caption, a log magnitude and a Smith chart trace
    (the active one) each with data and memory and four markers with their
    memory values, and the commands extra gives for it; the frequency offset
    switched on (offset) through the state file State/<state>, which the
    program then loads (so that its memories read as the twin's, which it
    reads from a state file in single precision)."""
    s.screen.warp(s.screen.width - 1, s.screen.height - 1)
    commands = ["DISP:MAX OFF", "DISP:SPL 12"]
    for ch in range(1, 17):
        commands += ["SENS%d:SWE:POIN 51" % ch, "CALC%d:PAR:COUN 2" % ch,
                     "DISP:WIND%d:TITL:DATA \"Channel %d antenna under test\"" % (ch, ch), "DISP:WIND%d:TITL ON" % ch]
        for t, form in ((1, "MLOG"), (2, "SMIT")):
            commands += ["CALC%d:PAR%d:SEL" % (ch, t), "CALC%d:FORM %s" % (ch, form), "CALC%d:MATH:MEM" % ch,
                         "DISP:WIND%d:TRAC%d:MEM ON" % (ch, t), "DISP:WIND%d:TRAC%d:ANN:MARK:MEM ON" % (ch, t)]
            for m, f in enumerate(MARKERS, 1):
                commands += ["CALC%d:MARK%d ON" % (ch, m), "CALC%d:MARK%d:X %g" % (ch, m, f)]
        commands += extra(ch)
    for c in commands:
        s.inst.write(c)
    s.query("*OPC?")
    os.makedirs(s.prog.file("State"), exist_ok=True)
    s.inst.write('MMEM:STOR:STAT "State/%s"' % state)
    s.query("*OPC?")
    path = s.prog.file("State", state)
    with open(path, "rb") as f:
        saved = f.read()
    on = re.sub(rb"FOMState=0", b"FOMState=1", saved) if offset else saved
    check(not offset or on.count(b"FOMState=1") >= 16, "the state file holds the frequency offset of every channel")
    with open(path, "wb") as f:
        f.write(on)
    s.inst.write('MMEM:LOAD:STAT "State/%s"' % state)
    s.query("*OPC?")


def prepare(s):
    """Every channel as the module's docstring says; answers once the
    program loaded it."""
    gui_session.e2e_program.wait_sweeping(s.inst, "the analyzers sweep")
    set_up_channels(s, "texts.cfg", lambda ch: ["SENS%d:BWID 1000" % ch])
    check(s.errors() == [], "no remote errors while the channels are set up")


def texts_check(s, what, seen_warning):
    """The twin's texts of every shown channel at the program's state and
    size, checked in its layout and on the screen once the program painted
    it. seen_warning collects the channels whose warning was seen on the
    screen."""
    got = settled(s, what)
    main = got[0] if got else s.sync()
    dx, dy = main["x"], main["y"]
    channels = s.twin.ask("texts")["channels"]
    warnings = {w["channel"]: shifted(w["rect"], dx, dy) for w in s.twin.ask("warnings")["channels"]}
    path = s.shot(re.sub(r"[^a-z0-9]+", "-", what.lower()))
    # The warning comes and goes with the point being measured: the screen
    # is read until each channel with a warning showed it once.
    grabs = [got[3]] if got else []
    end = time.time() + 4
    while time.time() < end:
        grabs.append(pixels(s.grab()))
        for c in channels:
            if c["channel"] in warnings and count(grabs[-1], warnings[c["channel"]], WARNING, 30) > 10:
                seen_warning.add(c["channel"])
        if all(c["channel"] in seen_warning for c in channels if c["channel"] in warnings):
            break
    image = grabs[0]
    faults = []
    painted, steady = 0, 0
    for c in channels:
        where = "%s, channel %d" % (what, c["channel"] + 1)
        cell = shifted(c["rect"], dx, dy)
        frame = [cell[0] + 1, cell[1] + 1, cell[2] - 1, cell[3] - 1]
        texts = c["texts"]
        for t in texts:
            if not inside(shifted(t["rect"], dx, dy), frame):
                faults.append("%s: \"%s\" leaves the channel %s" % (where, t["text"], t["rect"]))
        for i, a in enumerate(texts):
            for b in texts[i + 1:]:
                if overlap(a["letters"], b["letters"]):
                    faults.append("%s: \"%s\" and \"%s\" meet" % (where, a["text"], b["text"]))
        # The program painted what the twin says where it says.
        for t in texts:
            if t["kind"] not in STEADY or empty(t["letters"]):
                continue
            steady += 1
            if count(image, shifted(t["letters"], dx, dy), rgb(t["colour"])) >= 3:
                painted += 1
        # The warning stands where the twin writes it, on no other text.
        place = warnings.get(c["channel"])
        if place and any(overlap(shifted(t["letters"], dx, dy), place) for t in texts if t["kind"] != "Warning"):
            faults.append("%s: a text meets the warning's place" % where)
        for g in grabs:
            ys, xs = numpy.nonzero(near(g, cell, WARNING, 30))
            if len(xs) == 0:
                continue
            box = [cell[0] + int(xs.min()), cell[1] + int(ys.min()), cell[0] + int(xs.max()) + 1,
                   cell[1] + int(ys.max()) + 1]
            if not place or not inside(box, place):
                faults.append("%s: the warning's letters %s lie outside where the twin writes it %s"
                              % (where, box, place))
            break
    check(not faults, "%s: every text inside its channel, none meets another (%s) %s" % (what, path, faults[:6]))
    placed = [c for c in warnings if any(ch["channel"] == c for ch in channels)]
    check(all(c in seen_warning for c in placed), "%s: each warning written shows on the screen (%s of %s)"
          % (what, sorted(c + 1 for c in placed if c in seen_warning), sorted(c + 1 for c in placed)))
    check(steady > 0 and painted == steady,
          "%s: the program paints the status lines, titles and labels where its layout puts them "
          "(%d of %d)" % (what, painted, steady))
    return channels, main


def added(before, after):
    """The texts of after that before does not hold (the same text at the
    same place)."""
    seen = {(t["text"], tuple(t["rect"])) for t in before}
    return [t for t in after if (t["text"], tuple(t["rect"])) not in seen]


def arrangements(s, size, look):
    """Each arrangement of ARRANGEMENTS in turn, looked at by look(what),
    which waits for the paint."""
    for number, name in ARRANGEMENTS:
        s.inst.write("DISP:SPL %d" % number)
        s.query("*OPC?")
        look("%s size, %s" % (size, name))


def chart_point(s, channel, main):
    """A point of the channel's chart over no item, in main window
    coordinates, as the twin finds it (None when the chart has none)."""
    c = [c for c in s.twin.ask("graph")["channels"] if c["channel"] == channel][0]
    g = c["areas"][0]["graph"]
    cx, cy = (g[0] + g[2]) // 2, (g[1] + g[3]) // 2
    r = min(g[2] - g[0], g[3] - g[1]) // 2
    for k in range(400):
        x, y = cx + (k % 20 - 10) * r // 10, cy + (k // 20 - 10) * r // 10
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            continue
        answer = s.twin.ask("pointer %d %d" % (x, y))
        if answer["channel"] == channel and answer["drag"] == 0 and answer["item"] == 0:
            return x, y
    return None


def corner_point(s, channel):
    """A point of the channel's graph outside its chart and over no item."""
    c = [c for c in s.twin.ask("graph")["channels"] if c["channel"] == channel][0]
    g = c["areas"][0]["graph"]
    cx, cy = (g[0] + g[2]) // 2, (g[1] + g[3]) // 2
    r = min(g[2] - g[0], g[3] - g[1]) // 2
    for x, y in ((g[0] + 3, g[1] + 3), (g[2] - 4, g[1] + 3), (g[0] + 3, g[3] - 4), (g[2] - 4, g[3] - 4)):
        if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
            continue
        answer = s.twin.ask("pointer %d %d" % (x, y))
        if answer["channel"] == channel and answer["drag"] == 0 and answer["item"] == 0:
            return x, y
    return None


def crops(image, channels, dx, dy):
    return {c["channel"]: image.crop(tuple(shifted(c["rect"], dx, dy))).tobytes() for c in channels}


def painted_crops(s, channels, dx, dy):
    """The channels' pictures once the program says it painted each of them
    as the twin lays it out now (Session.painted_as_twin); None when it
    does not within its time."""
    grab = s.painted_as_twin()
    return crops(grab, channels, dx, dy) if grab is not None else None


def when_shown(s, texts, dx, dy, seconds=10):
    """Waits until the screen shows each text where the twin puts it (at
    least 5 pixels in its colour within its letters); the grab that does,
    else the last one."""
    last = []

    def look():
        last[:] = [s.grab()]
        image = pixels(last[0])
        return all(count(image, shifted(t["letters"], dx, dy), rgb(t["colour"])) >= 5 for t in texts)
    until(look, seconds)
    return last[0]


def pointer_checks(s):
    """With the sweep held: the pointer read-out of a Smith chart shows in
    the channel under the pointer only, while it is on the chart, whole
    with its unit; a band drag shows its new stimulus where the layout puts
    it."""
    s.inst.write("DISP:SPL 3")
    s.inst.write("TRIG:SOUR BUS")
    s.query("*OPC?")
    # The sweep under way ends; then none runs until a trigger comes.
    check(until(lambda: s.query("TRIG:STAT?") == "WAIT", 60), "the sweep is held")
    channels, main = texts_check(s, "maximized, two side by side, the sweep held", set())
    dx, dy = main["x"], main["y"]
    s.twin.ask("pointer -100 -100")
    # Off the window in one jump: a pointer gliding there could cross a
    # chart, and the read-out it paints on the way could come after the
    # program already said it shows the state without one.
    s.screen.warp(s.screen.width - 1, s.screen.height - 1)
    off = painted_crops(s, channels, dx, dy)
    if not check(off is not None, "with the sweep held and the pointer off the window, the program paints what "
                 "its layout shows"):
        return
    still = [c for c in s.twin.ask("texts")["channels"] if c["channel"] == 0][0]["texts"]
    on = chart_point(s, 0, main)
    if not check(on is not None, "the chart of channel 1 has a point over no item"):
        return
    s.screen.glide(on[0] + dx, on[1] + dy)
    s.twin.ask("pointer %d %d" % on)
    c1 = [c for c in s.twin.ask("texts")["channels"] if c["channel"] == 0][0]
    # What the pointer on the chart adds to the channel's texts.
    readout = added(still, c1["texts"])
    grab = when_shown(s, readout, dx, dy)
    image = pixels(grab)
    path = s.shot("pointer-on-the-chart")
    now = crops(grab, channels, dx, dy)
    check(all(now[c["channel"]] == off[c["channel"]] for c in channels if c["channel"] != 0),
          "the pointer on channel 1's chart changes no other channel (%s)" % path)
    if check(len(readout) == 2 and readout[1]["text"].endswith(" Ohm"),
             "channel 1 reads out the value under the pointer, both parts with the unit %s"
             % [t["text"] for t in readout]):
        shown = [count(image, shifted(t["letters"], dx, dy), rgb(t["colour"])) for t in readout]
        check(all(n >= 5 for n in shown), "the program shows both parts where the layout puts them (%s)" % shown)
        others = [t for t in c1["texts"] if t not in readout]
        check(not any(overlap(a["letters"], b["letters"]) for a in readout for b in others),
              "the read-out meets no other text of channel 1")
    between = corner_point(s, 0)
    if check(between is not None, "the graph of channel 1 has a corner off its chart over no item"):
        s.screen.glide(between[0] + dx, between[1] + dy)
        s.twin.ask("pointer %d %d" % between)
        # The read-out goes, and nothing else comes in its place: once the
        # program painted the channel with the pointer there.
        unchanged = painted_crops(s, channels, dx, dy) == off
        path = s.shot("pointer-between-the-charts")
        check(unchanged, "off the chart nothing is read out: no channel changes (%s)" % path)
    s.screen.warp(s.screen.width - 1, s.screen.height - 1)
    s.twin.ask("pointer -100 -100")
    unchanged = painted_crops(s, channels, dx, dy) == off
    path = s.shot("pointer-off-the-window")
    check(unchanged, "with the pointer gone no channel keeps a read-out (%s)" % path)
    # A drag of the stimulus band of channel 1: its new start above the band.
    c = [c for c in s.twin.ask("graph")["channels"] if c["channel"] == 0][0]
    band, g = c["areas"][0]["labels"], c["areas"][0]["graph"]
    start = (band[0] + 2, (band[1] + band[3]) // 2)
    to = (g[0] + (g[2] - g[0]) // 3, start[1])
    s.screen.glide(start[0] + dx, start[1] + dy)
    s.twin.ask("pointer %d %d" % start)
    still = [c for c in s.twin.ask("texts")["channels"] if c["channel"] == 0][0]["texts"]
    s.screen.button(True)
    s.twin.ask("press %d %d" % start)
    s.screen.glide(to[0] + dx, to[1] + dy)
    s.twin.ask("pointer %d %d" % to)
    c1 = [c for c in s.twin.ask("texts")["channels"] if c["channel"] == 0][0]
    # What the drag adds to the channel's texts: its new start.
    drag = [t for t in added(still, c1["texts"]) if t["text"].endswith("Hz")]
    image = pixels(when_shown(s, drag, dx, dy))
    path = s.shot("band-drag")
    if check(len(drag) == 1 and drag[0]["text"].endswith("Hz"), "the drag shows its new start %s"
             % [t["text"] for t in drag]):
        check(count(image, shifted(drag[0]["letters"], dx, dy), rgb(drag[0]["colour"])) >= 5,
              "the program shows it where the layout puts it (%s)" % path)
        check(inside(drag[0]["rect"], g) and not any(overlap(drag[0]["letters"], t["letters"])
                                                    for t in c1["texts"] if t is not drag[0]),
              "inside the graph, meeting no other text")
    s.screen.button(False)
    s.twin.ask("release %d %d" % to)
    s.inst.write("TRIG:SOUR INT")
    s.query("*OPC?")


def at_1280x800(s):
    prepare(s)
    main = s.main_window()
    check([main["w"], main["h"]] == [853, 600], "the main window opens at 853 x 600 (%dx%d)" % (main["w"], main["h"]))
    seen = set()
    arrangements(s, "opening", lambda what: texts_check(s, what, seen))
    s.screen.resize(main["id"], 100, 100)
    smaller = until(lambda: (lambda w: w if w["w"] < main["w"] and w["h"] < main["h"] else None)(s.main_window()), 10)
    if not check(smaller, "the main window shrinks to its smallest size"):
        return
    arrangements(s, "smallest", lambda what: texts_check(s, what, seen))
    s.screen.maximize(main["id"])
    until(lambda: s.main_window()["w"] > main["w"], 10)
    s.inst.write("DISP:SPL 12")
    s.query("*OPC?")
    texts_check(s, "maximized, sixteen", seen)
    pointer_checks(s)
    check(s.errors() == [], "no remote errors")


def at_1920x1080(s):
    prepare(s)
    main = s.main_window()
    s.screen.maximize(main["id"])
    until(lambda: s.main_window()["w"] > main["w"], 10)
    seen = set()
    for number, name in ((12, "sixteen"), (5, "two by two")):
        s.inst.write("DISP:SPL %d" % number)
        s.query("*OPC?")
        texts_check(s, "maximized, %s" % name, seen)
    check(s.errors() == [], "no remote errors")


def on_screen(run, width, height, rig=RIG, setup=SETUP):
    def scenario(exe, twin, build, name):
        s = Session(exe, twin, build, name, rig, setup, width, height, sweeping=False)
        try:
            run(s)
        finally:
            s.close()
    return scenario


SCENARIOS = {"ChannelTextsAt1280x800": on_screen(at_1280x800, 1280, 800),
             "ChannelTextsAt1920x1080": on_screen(at_1920x1080, 1920, 1080)}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
