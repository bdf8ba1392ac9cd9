#!/usr/bin/python3
"""Real-window test of what a channel keeps for its user when room is
short: the curves, the active values and what says that the channel is no
corrected measurement.

Every channel shows a caption, its frequency offset (switched on through
the state file), a limit test with its Pass/Fail sign and two traces in one
graph: a log magnitude one and an active Smith chart one, each with data
and memory and four markers with their memory values (eight marker values
set per channel, and a memory value beside each). The arrangements: the
main window at 853 x 600 and at its smallest with one channel, two side by
side, two stacked, four stacked, two by two and sixteen; sixteen channels
at 1280 x 810 and maximized on the 1920 x 1080 screen.

For each channel the layout twin, brought into the program's state and
size, tells what the channel paints, with the pixels of each text's
glyphs; the screen shows whether the program painted it there. No step
waits a fixed time: after a change of the window or the arrangement the
test waits until the program says that every channel shows what the twin
lays out at that size, its read-outs included (gui_session.settled).
Counted per channel: the marker values and the memory values
beside them shown against those set. A value is shown when it is whole and
legible: the twin writes all of it (both parts of a complex value, in
order) on its marker's rows, and on the screen every pixel of its glyphs is
in its colour and the rows of its letters hold nothing but them and their
ground. Checked:
- each graph keeps a height in which its curves can be read (two text
  lines, and a third of its channel's height);
- the marker read-outs of a graph (their texts and the grounds behind
  them) cover at most 40 % of it, but for the one line of the active
  marker, which may stand alone in a graph too small for the share;
- wherever a channel shows any marker value, it shows the active trace's
  active marker's value;
- wherever a title shows, the active trace's title shows; with sixteen
  channels at 853 x 600, where no whole title fits its graph, the active
  trace's title shows its short form ("Tr2 S11 SMIT\u2026") in every
  channel;
- wherever a graph shows, the stimulus line says "Offset: no Cor" (whole
  or broken between its words), and its start and stop show together or
  not at all;
- where values are left out, the channel says how many ("+N more", "+N"
  in a graph too narrow for the words, "+" in one too narrow for the
  count);
- the active channel shows at least as many values as any other (they are
  set alike), and at the smallest size, two by two, the active marker's
  memory value beside its value;
- sixteen channels at 1280 x 810 show the active trace's title whole, and
  at the smallest size in a short form (its graph lends it its side
  margins).
The table of counts and shares is printed; each arrangement saves a
screenshot.

MemoryValuesOfEveryFormat: after a preset, a trace of every format of a
marker read-out with data and memory shown (the preset's log magnitude
trace and five added ones) reads its memory value beside its value where
the channel has room, or counts it, at 853 x 600 and maximized.

ShortTitlesAtSixteen: sixteen channels after a preset, at 853 x 600 and
at the smallest size: every channel shows its active trace's title in a
short form.

TwoTracesAtSixteenMaximized: sixteen channels after a preset, a log
magnitude and a Smith chart trace with two markers each, maximized: every
channel shows its four values.

LongActiveMemoryAtTheSmallest: the channels as ChannelRoom sets them, but
without the frequency offset, on a device under test whose impedance at the
active marker reads long (about 75 + j148 Ohm): at the smallest size two by
two every channel shows its active marker's memory value beside its value,
and its active trace's title.

ValuesAndAveragingAt853x600: one channel at 853 x 600 without the
frequency offset, the two traces with their markers and memory values and
averaging on: every value and memory value shows, and the averaging
progress on the stimulus line; maximized too.

Usage: gui_channel_room.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import os
import re
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_channel_texts  # noqa: E402
import gui_session  # noqa: E402
from gui_session import check, glyphs, inked, rgb, settled, until  # noqa: E402

RIG = ("[Rig]\nSpeed=Fast\n"
       "[Analyzer 0]\nModel=0\nSerial=1001\nDut=RLC R=12 L=20e-9 C=1e-12 Topology=Series\n")
SETUP = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=1\r\nAnalyzerSerial0=1001\r\n"
MORE = re.compile(r"^\+(\d*)( more)?$")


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
    # Its log magnitude trace tells: with the frequency offset on, the
    # reflection is a level without phase, and the Smith trace reads no
    # data however often it sweeps.
    swept = all(until(lambda: not s.query("CALC%d:TRAC1:DATA:FDAT?" % ch).startswith("+9.91"), 60)
                for ch in range(1, 17))
    check(swept, "every channel has swept")
    s.inst.write("TRIG:SOUR BUS")
    s.query("*OPC?")
    check(s.errors() == [], "no remote errors while the channels are set up")


def near(region, colour, by=40):
    return (numpy.abs(region - numpy.array(colour, dtype=numpy.int16)) <= by).all(axis=2)


def legible(image, text, dx, dy, background):
    """Whether the screen shows the text whole and legible where the twin
    puts it: every pixel of its glyphs in its colour, and the rows of its
    letters holding nothing but them and their ground."""
    if inked(image, text, dx, dy) < 0.98:
        return False
    mask = glyphs(text)
    left, top = text["rect"][0] + dx, text["rect"][1] + dy
    h, w = mask.shape
    rows = slice(max(0, text["letters"][1] - text["rect"][1]), min(h, text["letters"][3] - text["rect"][1]))
    ground = near(image[top:top + h, left:left + w], background)[rows]
    free = ~mask[rows]
    return not free.any() or float(ground[free].mean()) >= 0.98


def shown_values(texts, rows, parts):
    """The texts written on the rows that are the whole value (all of its
    parts in order, one text: written close or with blanks)."""
    whole = "".join(parts).replace(" ", "")
    return [t for t in texts if centre_in(t["rect"], rows) and t["text"].replace(" ", "") == whole]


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


def clip(r, box):
    return [max(r[0], box[0]), max(r[1], box[1]), min(r[2], box[2]), min(r[3], box[3])]


def measure(s, what, table, short_title=None, active_memory=False, whole_title=False):
    """Counts and checks every shown channel of the arrangement; adds a row
    per channel to the table. short_title: the short name (with its
    ellipsis) the active trace's title shows in every channel, where its
    graph is too narrow for the whole title; True for any short form (the
    format's short name, or the parameter, ending in the ellipsis).
    active_memory: the active marker shows its memory value beside its
    value in every channel. whole_title: the active trace's title shows
    whole in every channel (its format's name and its scale, legible).
    Every channel is set alike: the active channel shows at least as many
    values as any other."""
    # The twin sweeps its own analyzers after the load: the marker values
    # it tells are those of data, as the program's are.
    s.sync()
    check(s.twin.ask("measured")["measured"], "%s: the twin has data in every channel" % what)
    got = settled(s, what)
    if not got:
        return
    main, graph, texts, image = got
    dx, dy = main["x"], main["y"]
    path = s.shot(re.sub(r"[^a-z0-9]+", "-", what.lower()))
    faults = []
    counts = {}
    for ch in sorted(graph):
        g, t = graph[ch], texts[ch]["texts"]
        background = rgb(texts[ch]["background"])
        where = "%s, channel %d" % (what, ch + 1)
        cell = g["rect"]
        line = g["line"]
        set_, shown, active_shown, any_shown = 0, 0, None, False
        active_memory_shown = None
        for tr in g["traces"]:
            for m in tr["markers"]:
                parts = m["values"][:2] if tr["display"] != 1 else m["memory"][:2]
                set_ += 1
                written = shown_values(t, m["rows"], parts) if parts else []
                # Whole and legible on the screen.
                ok = bool(written) and legible(image, written[0], dx, dy, background)
                shown += ok
                any_shown = any_shown or ok
                active = tr["active"] and m["tag"] == tr.get("activeMarker")
                if active:
                    active_shown = ok
                if tr.get("memoryValues"):
                    # The memory value beside the value: a value of its own
                    # (the second such text where both read alike).
                    set_ += 1
                    memory = [x for x in shown_values(t, m["rows"], m["memory"][:2]) if x not in written[:1]]
                    beside = ok and bool(memory) and legible(image, memory[0], dx, dy, background)
                    shown += beside
                    if active:
                        active_memory_shown = beside
        counts[ch] = shown
        # "+" alone says that values are left out without their count.
        more = [MORE.match(x["text"]).group(1) for x in t if MORE.match(x["text"])]
        uncounted = "" in more
        more = [int(n) for n in more if n]
        boxes = [tr["box"] for tr in g["traces"] if "box" in tr and tr["box"][2] > tr["box"][0]]
        for a in g["areas"]:
            gr = a["graph"]
            height = gr[3] - gr[1]
            # The read-outs: their texts and the grounds behind them, in
            # the boxes of the graph.
            mine = [b for b in boxes if centre_in(b, gr)]
            readouts = [x["rect"] for x in t if any(centre_in(x["rect"], b) for b in mine)]
            readouts += [clip(r, b) for r in texts[ch]["grounds"] for b in mine]
            share = covered(gr, readouts)
            lines = sum(1 for tr in g["traces"] for m in tr["markers"]
                        if m["rows"][3] > m["rows"][1] and centre_in(m["rows"], gr))
            table.append((what, ch + 1, shown, set_, height, cell[3] - cell[1], share, sum(more)))
            need = max(2 * line, (cell[3] - cell[1]) // 3) - 1
            if height < need:
                faults.append("%s: the graph is %d pixels high (at least %d wanted)" % (where, height, need))
            if share > 0.4 and lines > 1:
                faults.append("%s: %d read-out lines cover %.0f%% of the graph" % (where, lines, 100 * share))
        # What says that the channel is no corrected measurement shows
        # wherever its graph does, whole or broken between its words, and
        # legible; start and stop show together or not at all.
        fields = g["fields"]
        status = g["texts"]["CalStatus"]
        said = [x for x in t if centre_in(x["rect"], fields["CalStatus"]) and x["text"] in status]
        if any(a["graph"][3] > a["graph"][1] for a in g["areas"]):
            if " ".join(x["text"] for x in said) != status:
                faults.append("%s: the stimulus line says %r, not %r" % (where, [x["text"] for x in said], status))
            elif not all(legible(image, x, dx, dy, background) for x in said):
                faults.append("%s: %r is not legible on the screen" % (where, status))
        # The active trace's title (here the one of fewer lines) shows
        # wherever a title shows.
        titles = {tr["number"]: tr["fields"]["Format"][2] > tr["fields"]["Format"][0] for tr in g["traces"]}
        active = [tr["number"] for tr in g["traces"] if tr["active"]]
        if any(titles.values()) and active and not titles[active[0]]:
            faults.append("%s: trace %d's title, not the active trace's" % (where, [n for n in titles if titles[n]][0] + 1))
        if short_title:
            # Its number, parameter and the format's short name with the
            # ellipsis, legible on the screen.
            tr = [tr for tr in g["traces"] if tr["active"]][0]
            place = [tr["fields"][k] for k in ("Param", "Format")]
            written = [x for x in t for r in place if centre_in(x["rect"], r)]
            said = [x["text"] for x in written][-1:]
            if not said or (said[0] != short_title if short_title is not True else not said[0].endswith("\u2026")):
                faults.append("%s: the active trace's title says %r, not %r"
                              % (where, [x["text"] for x in written], short_title))
            elif not all(legible(image, x, dx, dy, background) for x in written):
                faults.append("%s: the active trace's title %r is not legible on the screen" % (where, short_title))
        if whole_title:
            tr = [tr for tr in g["traces"] if tr["active"]][0]
            place = [tr["fields"][k] for k in ("Format", "Scale")]
            written = [x for x in t for r in place if r[2] > r[0] and centre_in(x["rect"], r)]
            if len(written) < 2 or any(x["text"].endswith("\u2026") for x in written):
                faults.append("%s: the active trace's title is not whole (%r)" % (where, [x["text"] for x in written]))
            elif not all(legible(image, x, dx, dy, background) for x in written):
                faults.append("%s: the active trace's whole title is not legible on the screen" % where)
        ends = [fields[k][2] > fields[k][0] for k in ("StimulusValue1", "StimulusValue2")]
        if ends[0] != ends[1]:
            faults.append("%s: one end of the stimulus range alone" % where)
        if any_shown and not active_shown:
            faults.append("%s: %d of %d values shown, not the active marker's" % (where, shown, set_))
        if active_memory and active_memory_shown is not True:
            faults.append("%s: %d of %d values shown, not the active marker's memory value" % (where, shown, set_))
        if shown < set_ and sum(more) != set_ - shown and not (uncounted and not more):
            faults.append("%s: %d of %d values shown, and the channel says %s more" % (where, shown, set_, more))
    # The channels are set alike: the active one keeps at least what any
    # other shows.
    active = [c for c in sorted(graph) if graph[c].get("active")]
    if active and counts:
        more = [c + 1 for c in counts if counts[c] > counts[active[0]]]
        if more:
            faults.append("%s: the active channel %d shows %d values, channels %s more" % (
                what, active[0] + 1, counts[active[0]], more))
    check(not faults, "%s: each graph readable, the active value kept, what is left out said (%s) %s"
          % (what, path, faults[:6]))


def resize(s, w, h):
    main = s.main_window()
    s.screen.resize(main["id"], w, h)
    return until(lambda: (lambda m: m if (m["w"], m["h"]) == (w, h) else None)(s.main_window()), 10) or s.main_window()


def set_and_hold(s, commands, channels, what):
    """Sends the commands, waits until each of the channels has swept (a
    channel that never swept reads "no data"), then holds the sweep, so
    that what the twin measures and what the screen shows stay put while
    they are compared."""
    for c in commands:
        s.inst.write(c)
    s.query("*OPC?")
    swept = all(until(lambda: not s.query("CALC%d:TRAC1:DATA:FDAT?" % ch).startswith("+9.91"), 60)
                for ch in channels)
    check(swept, "%s: swept" % what)
    s.inst.write("TRIG:SOUR BUS")
    s.query("*OPC?")
    check(s.errors() == [], "no remote errors while %s are set up" % what)


def at_853x600(s):
    main = resize(s, 853, 600)
    check((main["w"], main["h"]) == (853, 600), "the main window is 853 x 600 (%dx%d)" % (main["w"], main["h"]))


def at_smallest(s):
    s.screen.resize(s.main_window()["id"], 100, 100)
    until(lambda: (lambda w: w if w["w"] < 853 and w["h"] < 600 else None)(s.main_window()), 10)


def report(table):
    print("%-34s %4s %6s %8s %8s %8s %5s" % ("arrangement", "ch", "values", "graph px", "channel", "readouts",
                                             "more"))
    for what, ch, shown, set_, height, cell, share, more in table:
        print("%-34s %4d %3d/%-2d %8d %8d %7.0f%% %5d" % (what, ch, shown, set_, height, cell, 100 * share, more))


def room(s):
    prepare(s)
    table = []
    try:
        at_853x600(s)
        # Sixteen channels leave each graph too narrow for a whole title:
        # the active trace's (the Smith chart's) shows its short form.
        short = lambda what: "SMIT\u2026" if what.endswith("sixteen") else None  # noqa: E731
        gui_channel_texts.arrangements(s, "853 x 600", lambda what: measure(s, what, table, short(what)))
        # At the smallest size two by two, the active marker's memory value
        # still shows beside its value; sixteen show the active trace's
        # title in a short form beside the lines that say the channel is no
        # corrected measurement.
        at_smallest(s)
        gui_channel_texts.arrangements(s, "smallest", lambda what: measure(
            s, what, table, short_title=what.endswith("sixteen") or None, active_memory=what.endswith("two by two")))
        resize(s, 1280, 810)
        s.inst.write("DISP:SPL 12")
        s.query("*OPC?")
        measure(s, "1280 x 810, sixteen", table, whole_title=True)
        main = s.main_window()
        s.screen.maximize(main["id"])
        until(lambda: s.main_window()["w"] > 1280, 10)
        measure(s, "maximized 1920 x 1080, sixteen", table)
    finally:
        report(table)
    check(s.errors() == [], "no remote errors")


# A trace of every format of a marker read-out, the log magnitude one
# first: the trace a preset leaves.
FORMATS = ("MLOG", "MLIN", "PHAS", "SWR", "SMIT", "POL")


def memory_values(s):
    """After a preset, its trace and five added ones, one of each format,
    with data and memory shown and a marker each: every trace reads its
    memory values, the preset's as the added ones, and the channel shows
    them as it does the values (at 853 x 600, and maximized, where all of
    them show)."""
    gui_session.e2e_program.wait_sweeping(s.inst, "the analyzer sweeps")
    # The pointer off the window: no chart reads out the value under it.
    s.screen.warp(s.screen.width - 1, s.screen.height - 1)
    commands = ["SYST:PRES", "CALC1:PAR:COUN %d" % len(FORMATS)]
    for t, form in enumerate(FORMATS, 1):
        commands += ["CALC1:PAR%d:SEL" % t, "CALC1:FORM %s" % form, "CALC1:MATH:MEM", "DISP:WIND1:TRAC%d:MEM ON" % t,
                     "CALC1:MARK1 ON", "CALC1:MARK1:X 1E9"]
    set_and_hold(s, commands, [1], "the traces")
    table = []
    try:
        at_853x600(s)
        measure(s, "853 x 600, six formats", table)
        s.sync()
        traces = [c for c in s.twin.ask("graph")["channels"] if c["channel"] == 0][0]["traces"]
        check(len(traces) == len(FORMATS) and all(tr["memoryValues"] for tr in traces),
              "every trace reads its memory values (%s)" % [tr["memoryValues"] for tr in traces])
        s.screen.maximize(s.main_window()["id"])
        until(lambda: s.main_window()["w"] > 853, 10)
        measure(s, "maximized 1920 x 1080, six formats", table)
    finally:
        report(table)
    check(table and table[-1][2] == table[-1][3] == 2 * len(FORMATS),
          "maximized, every value and memory value shows (%s)" % (str(table[-1][2:4]) if table else "no table"))
    check(s.errors() == [], "no remote errors")


def values_and_averaging(s):
    """One channel at 853 x 600 (no frequency offset), a log magnitude and
    an active Smith chart trace with data and memory shown and four markers
    each, averaging on: the graph has room for every value and memory value
    (16 of 16, the log magnitude trace's memory values included), and the
    stimulus line for the averaging progress (on a further line where the
    one of its ends has none); maximized, both stay."""
    gui_session.e2e_program.wait_sweeping(s.inst, "the analyzer sweeps")
    s.screen.warp(s.screen.width - 1, s.screen.height - 1)
    commands = ["DISP:MAX OFF", "DISP:SPL 1", "CALC1:PAR:COUN 2", "SENS1:AVER ON", "SENS1:AVER:COUN 4"]
    for t, form in ((1, "MLOG"), (2, "SMIT")):
        commands += ["CALC1:PAR%d:SEL" % t, "CALC1:FORM %s" % form, "CALC1:MATH:MEM", "DISP:WIND1:TRAC%d:MEM ON" % t,
                     "DISP:WIND1:TRAC%d:ANN:MARK:MEM ON" % t]
        for m, f in enumerate(gui_channel_texts.MARKERS, 1):
            commands += ["CALC1:MARK%d ON" % m, "CALC1:MARK%d:X %g" % (m, f)]
    # The twin takes the memories from a state file, which holds them in
    # single precision; the program recalls the same file first, so that
    # both read the same memory values to the last digit (a marker at the
    # series resonance reads a reactance near 0 Ohm, where the rounding of
    # the stored reflection shows).
    commands += ['MMEM:STOR:STAT "Twin/memories.cfg"', 'MMEM:LOAD:STAT "Twin/memories.cfg"']
    os.makedirs(s.prog.file("Twin"), exist_ok=True)
    set_and_hold(s, commands, [1], "the traces")
    table = []
    try:
        for what, size in (("853 x 600, one channel", (853, 600)), ("maximized, one channel", None)):
            if size:
                main = resize(s, *size)
                check((main["w"], main["h"]) == size, "the main window is %d x %d (%dx%d)" % (size + (main["w"], main["h"])))
            else:
                s.screen.maximize(s.main_window()["id"])
                until(lambda: s.main_window()["w"] > 853, 10)
            measure(s, what, table)
            if check(table and table[-1][0] == what, "%s: measured" % what):
                check(table[-1][2] == table[-1][3], "%s: every value and memory value shows (%d of %d)"
                      % (what, table[-1][2], table[-1][3]))
            # The averaging progress has its place on the stimulus line, and
            # the program writes it there (its digits follow its own sweeps).
            got = settled(s, what)
            if got:
                main, graph, texts, image = got
                place = graph[0]["fields"]["Averaging"]
                colour = [t["colour"] for t in texts[0]["texts"] if centre_in(t["rect"], place)]
                box = [place[0] + main["x"], place[1] + main["y"], place[2] + main["x"], place[3] + main["y"]]
                ink = int(near(image[box[1]:box[3], box[0]:box[2]], rgb(colour[0])).sum()) if colour else 0
                check(place[2] > place[0] and ink > 10, "%s: the stimulus line shows the averaging progress at %s "
                      "(%d pixels of its colour; %s)" % (what, place, ink, s.shot(re.sub(r"[^a-z0-9]+", "-", what))))
    finally:
        report(table)
    check(s.errors() == [], "no remote errors")


def short_titles(s):
    """Sixteen channels after a preset (a log magnitude trace each, no
    calibration), at 853 x 600 and at the smallest size: no graph has room
    for a whole title, and every channel shows its active trace's title in
    a short form, legible."""
    gui_session.e2e_program.wait_sweeping(s.inst, "the analyzer sweeps")
    set_and_hold(s, ["SYST:PRES", "DISP:SPL 12"], range(1, 17), "the channels")
    table = []
    try:
        at_853x600(s)
        measure(s, "853 x 600, sixteen after a preset", table, "MLOG\u2026")
        at_smallest(s)
        measure(s, "smallest, sixteen after a preset", table, True)
    finally:
        report(table)
    check(s.errors() == [], "no remote errors")


def two_traces_at_sixteen(s):
    """Sixteen channels after a preset, each a log magnitude and an active
    Smith chart trace with two markers each (their values only), maximized
    on the 1920 x 1080 screen: every channel shows its four values (the
    stimulus line's items of lowest rank take no line the values need)."""
    gui_session.e2e_program.wait_sweeping(s.inst, "the analyzer sweeps")
    s.screen.warp(s.screen.width - 1, s.screen.height - 1)
    commands = ["SYST:PRES", "DISP:SPL 12"]
    for ch in range(1, 17):
        commands += ["CALC%d:PAR:COUN 2" % ch]
        for t, form in ((1, "MLOG"), (2, "SMIT")):
            commands += ["CALC%d:PAR%d:SEL" % (ch, t), "CALC%d:FORM %s" % (ch, form)]
            for m, f in enumerate((1.125e9, 2.4e9), 1):
                commands += ["CALC%d:MARK%d ON" % (ch, m), "CALC%d:MARK%d:X %g" % (ch, m, f)]
    commands += ["DISP:WIND1:ACT"]
    set_and_hold(s, commands, range(1, 17), "the channels")
    table = []
    try:
        s.screen.maximize(s.main_window()["id"])
        until(lambda: s.main_window()["w"] > 853, 10)
        measure(s, "maximized 1920 x 1080, sixteen", table)
    finally:
        report(table)
    check(len(table) == 16 and all(row[2] == row[3] == 4 for row in table),
          "maximized, every channel shows its four values (%s)" % sorted({"%d/%d" % row[2:4] for row in table}))
    check(s.errors() == [], "no remote errors")


# The active marker (the third, at 2.4 GHz) of the Smith chart trace sees
# 75 + j147.65 Ohm: a value and a memory value that read long.
LONG_RIG = ("[Rig]\nSpeed=Fast\n"
            "[Analyzer 0]\nModel=0\nSerial=1001\nDut=RLC R=75 L=9.7915e-9 C=0 Topology=Series\n")


def long_active_memory(s):
    """The channels as ChannelRoom sets them (a caption, a failed limit
    line, a log magnitude and an active Smith chart trace with data, memory
    and four markers with their memory values), without the frequency
    offset, at the smallest size two by two: every channel shows its
    active marker's value and its memory value beside it, however long they
    read, and its active trace's title."""
    gui_session.e2e_program.wait_sweeping(s.inst, "the analyzer sweeps")
    gui_channel_texts.set_up_channels(s, "long.cfg", lambda ch: [
        "CALC%d:PAR1:SEL" % ch, "CALC%d:LIM:DATA 1,1,100E6,5E9,-30,-30" % ch, "CALC%d:LIM ON" % ch,
        "CALC%d:PAR2:SEL" % ch, "CALC%d:MARK3:ACT" % ch], offset=False)
    # The memories of the four channels shown, each of a whole sweep, read
    # alike by the twin from a state file (in single precision) and by the
    # program, which recalls the same file; then every channel holds a
    # whole sweep of data.
    channels = range(1, 5)

    def swept_whole(what):
        s.inst.write("TRIG:SOUR INT")
        s.query("*OPC?")
        whole = all(until(lambda: "+9.91" not in s.query("CALC%d:TRAC2:DATA:FDAT?" % ch), 60) for ch in channels)
        check(whole, "every channel swept whole %s" % what)
        s.inst.write("TRIG:SOUR BUS")
        s.query("*OPC?")

    s.inst.write("DISP:SPL 5")
    swept_whole("for the memories")
    for ch in channels:
        for t in (1, 2):
            s.inst.write("CALC%d:PAR%d:SEL;:CALC%d:MATH:MEM" % (ch, t, ch))
    os.makedirs(s.prog.file("Twin"), exist_ok=True)
    s.inst.write('MMEM:STOR:STAT "Twin/memories.cfg"')
    s.inst.write('MMEM:LOAD:STAT "Twin/memories.cfg"')
    swept_whole("after the recall")
    check(s.errors() == [], "no remote errors while the channels are set up")
    memory = s.query("CALC1:MARK3:Y?")
    check(memory and not memory.startswith("+9.91"), "the active marker reads a value (%s)" % memory)
    table = []
    try:
        at_smallest(s)
        measure(s, "smallest, two by two, long values", table, short_title=None, active_memory=True)
        s.sync()
        traces = [c for c in s.twin.ask("graph")["channels"] if c["channel"] == 0][0]["traces"]
        smith = [tr for tr in traces if tr["active"]][0]
        active = [m for m in smith["markers"] if m["tag"] == smith.get("activeMarker")][0]
        said = "".join(active["memory"][:2])
        check(len(said) >= 18, "the active marker's memory value reads long (%r)" % said)
    finally:
        report(table)
    check(s.errors() == [], "no remote errors")


SCENARIOS = {"ShortTitlesAtSixteen": gui_channel_texts.on_screen(short_titles, 1920, 1080, RIG, SETUP),
             "TwoTracesAtSixteenMaximized": gui_channel_texts.on_screen(two_traces_at_sixteen, 1920, 1080, RIG, SETUP),
             "ChannelRoom": gui_channel_texts.on_screen(room, 1920, 1080, RIG, SETUP),
             "ValuesAndAveragingAt853x600": gui_channel_texts.on_screen(values_and_averaging, 1920, 1080, RIG, SETUP),
             "MemoryValuesOfEveryFormat": gui_channel_texts.on_screen(memory_values, 1920, 1080, RIG, SETUP),
             "LongActiveMemoryAtTheSmallest": gui_channel_texts.on_screen(long_active_memory, 1920, 1080, LONG_RIG,
                                                                          SETUP)}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
