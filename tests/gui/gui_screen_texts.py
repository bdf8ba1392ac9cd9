#!/usr/bin/python3
"""Real-window tests of what the screen gives to read, on a 1280 x 800
screen with the window manager, read from the screen's pixels.

ScreenTextsAt1280x800: the program's folder configures analyzers 1001 and
1002, the rig has others, so the status bar's message panel holds the long
report of missing analyzers.

- The pointer resting on the message panel shows its tooltip, a window of
  the program's own: its text reads against its ground at a contrast of at
  least 4.5:1 (the web accessibility guidelines' ratio for text).
- The Display dialog, opened by its soft key: no caption of its keys and
  panels is cut, none has letters in the outermost columns of its
  rectangle (where the layout twin places it), and each shows letters.

ChannelLinesAt1280x800: one analyzer sweeps a resonator; each channel of
the top row shows a log magnitude and a Smith chart trace in one graph, a
marker on the resonance of each. At the main window's opening size (853 x
600) and at its smallest, with one, two and four channels side by side,
where the layout twin places the painted lines of each channel:

- every item of the stimulus line and of the trace titles lies inside its
  channel, and no two of them overlap; on the screen each stimulus item
  shows letters, and the gaps between the items of a line show none (no
  text ran into the next);
- a marker read-out box lies inside its graph and shows each of its
  markers' stimulus first (the leading value is never lost);
- where the channel is wide enough, start and stop both show.

Usage: gui_screen_texts.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_session import Session, check, settled, shifted, until  # noqa: E402

SETUP = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\nAnalyzerSerial0=1001\r\nAnalyzerSerial1=1002\r\n"
RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=0\nSerial=2101\n[Analyzer 1]\nModel=0\nSerial=2102\n"


def luminance(c):
    def channel(v):
        v = v / 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2])


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def ink(image, rect, frame=2):
    """The ground of a rectangle of the image (its commonest colour inside
    a frame) and its text (the colour of the highest contrast to the
    ground among those covering a few pixels), with the text's pixels."""
    left, top, right, bottom = rect
    counts = {}
    for y in range(top + frame, bottom - frame):
        for x in range(left + frame, right - frame):
            p = image.getpixel((x, y))
            counts[p] = counts.get(p, 0) + 1
    if not counts:
        return None, None, 0
    ground = max(counts, key=counts.get)
    text, best, n = None, 0.0, 0
    for colour, count in counts.items():
        if count >= 8 and contrast(colour, ground) > best:
            text, best, n = colour, contrast(colour, ground), count
    return ground, text, n


def tooltips(s):
    """The tooltip windows of the program shown now, each (x, y, w, h)."""
    from Xlib import X
    from Xlib.error import XError
    d, root = s.screen.d, s.screen.root
    kind = s.screen.atom("_NET_WM_WINDOW_TYPE")
    tip = s.screen.atom("_NET_WM_WINDOW_TYPE_TOOLTIP")
    pid = s.screen.atom("_NET_WM_PID")
    out = []
    for win in root.query_tree().children:
        try:
            attrs = win.get_attributes()
            if attrs.map_state != X.IsViewable or not attrs.override_redirect:
                continue
            types = win.get_full_property(kind, X.AnyPropertyType)
            owner = win.get_full_property(pid, X.AnyPropertyType)
            if not types or tip not in types.value or not owner or owner.value[0] != s.prog.proc.pid:
                continue
            g = win.get_geometry()
            out.append((g.x, g.y, g.width, g.height))
        except XError:
            continue
    d.sync()
    return out


def far(p, ground, by=60):
    return max(abs(p[i] - ground[i]) for i in range(3)) > by


def letters_in_column(image, x, top, bottom, ground):
    return any(far(image.getpixel((x, y)), ground) for y in range(top, bottom))


def on_screen(run, rig, setup):
    """A scenario that runs on a 1280 x 800 screen, the program in a folder
    of rig and setup, its main window at the size it opens with."""
    def scenario(exe, twin, build, name):
        s = Session(exe, twin, build, name, rig, setup, 1280, 800, sweeping=False)
        try:
            run(s)
        finally:
            s.close()
    return scenario


def run(s):
    bar = until(lambda: (lambda p: p if "pnMessage" in p else None)(s.status_panels()), 30)
    if not check(bar, "the status bar shows the report of missing analyzers"):
        return
    message = bar["pnMessage"]
    check(message["tooltip"] == message["caption"] and len(message["tooltip"]) > 100,
          "the message panel's tooltip holds the whole report")
    # The pointer comes to rest on the panel; the tip comes after a pause.
    x, y = (message["rect"][0] + message["rect"][2]) // 2, (message["rect"][1] + message["rect"][3]) // 2
    under = s.grab()
    s.screen.glide(x, y)
    shown = until(lambda: tooltips(s), 10)
    if check(shown, "resting on the message panel shows its tooltip"):
        # The tip's window is mapped before it is painted: awaited until it
        # has painted its ground over what the screen showed there before,
        # the same in two grabs in a row.
        before = []

        def lettered():
            tips = tooltips(s)
            if not tips:
                return None
            tx, ty, tw, th = tips[0]
            image = s.grab()
            now = image.crop((tx, ty, tx + tw, ty + th)).tobytes()
            same = before and before[0] == now
            before[:] = [now]
            ground, text, n = ink(image, (tx, ty, tx + tw, ty + th))
            if not same or ground == ink(under, (tx, ty, tx + tw, ty + th))[0]:
                return None
            return tips[0], ground, text, n
        got = until(lettered, 10, 0.1) or ((tooltips(s) or [(0, 0, 0, 0)])[0], None, None, 0)
        (tx, ty, tw, th), ground, text, n = got
        path = s.shot("tooltip")
        check(tw > 100 and th > 10, "the tooltip is %dx%d at %d,%d" % (tw, th, tx, ty))
        check(text is not None and n >= 20, "the tooltip shows text (%s pixels of %s)" % (n, text))
        ratio = contrast(text, ground) if text else 0.0
        check(ratio >= 4.5, "its text %s on %s reads at %.2f:1 (at least 4.5:1; %s)" % (text, ground, ratio, path))
    # The pointer goes away; the tip goes.
    s.screen.glide(s.screen.width // 2, 40)
    until(lambda: not tooltips(s), 10)

    key = s.soft_key("Display")
    under = s.grab()
    display = s.open_form(key, "TDisplayFrm")
    if not check(display is not None, "the Display key opens the Display dialog"):
        return
    captioned = [name for name, control in sorted(display.layout["controls"].items())
                 if control.get("caption", "").strip() and (name.startswith("pn") or name.startswith("bt"))]

    # The dialog's window is mapped before it is painted: awaited until it
    # has painted over what the screen showed there before (each of its
    # captioned controls), and it is the same in two grabs in a row (no
    # paint halfway onto the screen).
    before = []

    def painted():
        image = s.grab()
        w = display.refresh().window
        now = image.crop((w["x"], w["y"], w["x"] + w["w"], w["y"] + w["h"])).tobytes()
        same = before and before[0] == now
        before[:] = [now]
        return image if same and all(ink(image, display.rect(n), 0)[0] != ink(under, display.rect(n), 0)[0]
                                     for n in captioned) else None
    image = until(painted, 10, 0.1) or s.grab()
    path = s.shot("display-dialog")
    checked = 0
    for name in captioned:
        caption = display.layout["controls"][name]["caption"].strip()
        left, top, right, bottom = display.rect(name)
        ground, text, n = ink(image, (left, top, right, bottom), 0)
        # A painted key's own edges are one pixel wide.
        edge = 1 if name.startswith("bt") else 0
        cut = [side for side, x in (("left", left + edge), ("right", right - 1 - edge))
               if letters_in_column(image, x, top + edge, bottom - edge, ground)]
        check(not cut and n >= 8, "%s \"%s\" shows letters (%d pixels), none at its %s edge (%s)"
              % (name, caption, n, " or ".join(cut) or "left or right", path))
        checked += 1
    check(checked >= 20, "every caption of the dialog was read (%d)" % checked)
    check("pnFrequencyLabel" in display.layout["controls"], "the dialog has the Frequency / Distance Label row")
    display.click("btOk")
    check(display.gone(), "Ok closes the Display dialog")


LINES_RIG = ("[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=0\nSerial=1001\n"
             "Dut=RLC R=12 L=20e-9 C=1e-12 Topology=Series\n")
LINES_SETUP = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=1\r\nAnalyzerSerial0=1001\r\n"
FONT = (192, 192, 192)
TRACE_COLOURS = [(127, 255, 127), (255, 255, 127)]


def near(p, colour, by=40):
    return max(abs(p[i] - colour[i]) for i in range(3)) <= by


def count(image, rect, pred):
    left, top, right, bottom = rect
    return sum(1 for y in range(top, bottom) for x in range(left, right) if pred(image.getpixel((x, y))))


def empty(r):
    return r[2] <= r[0] or r[3] <= r[1]


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def inside(r, outer):
    return outer[0] <= r[0] and r[2] <= outer[2] and outer[1] <= r[1] and r[3] <= outer[3]


def lines_run(s):
    gui_session.e2e_program.wait_sweeping(s.inst, "the analyzer sweeps")
    # The pointer off the window: over a Smith chart it has a read-out.
    s.screen.warp(s.screen.width - 1, s.screen.height - 1)

    def send(*commands):
        for c in commands:
            s.inst.write(c)
        s.query("*OPC?")

    main = s.main_window()
    check([main["w"], main["h"]] == [853, 600], "the main window opens at 853 x 600 (%dx%d)" % (main["w"], main["h"]))
    send("DISP:MAX OFF", "DISP:SPL 12")
    for ch in range(1, 5):
        send("CALC%d:PAR:COUN 2" % ch, "CALC%d:PAR1:SEL" % ch, "CALC%d:FORM MLOG" % ch, "CALC%d:MARK1 ON" % ch,
             "CALC%d:MARK1:X 1.125e9" % ch, "CALC%d:PAR2:SEL" % ch, "CALC%d:FORM SMIT" % ch,
             "CALC%d:MARK1 ON" % ch, "CALC%d:MARK1:X 1.125e9" % ch, "CALC%d:PAR1:SEL" % ch)
    for size in ("opening", "smallest"):
        if size == "smallest":
            s.screen.resize(main["id"], 100, 100)
            smaller = until(lambda: (lambda w: w if w["w"] < main["w"] and w["h"] < main["h"] else None)(
                s.main_window()), 10)
            if not check(smaller, "the main window shrinks to its smallest size"):
                return
        for columns, number in ((1, 1), (2, 3), (4, 12)):
            send("DISP:SPL %d" % number)
            lines_check(s, size, columns)
    check(s.errors() == [], "no remote errors")


def lines_check(s, size, columns):
    what = "%s size, %d side by side" % (size, columns)
    # At the size the window has once it stands still (a resize may still
    # be under way), painted.
    got = settled(s, what)
    main = got[0] if got else s.sync()
    dx, dy = main["x"], main["y"]
    channels = s.twin.ask("graph")["channels"]
    top = min(c["rect"][1] for c in channels)
    row = [c for c in channels if c["rect"][1] == top]
    if not check(len(row) == columns, "%s: the twin shows %d channels in the top row" % (what, len(row))):
        return

    def at(r):
        return shifted(r, dx, dy)

    def status(c):
        return [(n, at(r)) for n, r in c["fields"].items() if n != "Caption" and not empty(r)]

    # The program paints where the twin places: each stimulus field shows
    # letters (awaited: the layout was just changed).
    def painted():
        image = s.grab()
        ok = all(count(image, r, lambda p: near(p, FONT)) >= 3 for c in row for n, r in status(c))
        return image if ok else None
    image = until(painted, 10) or s.grab()
    path = s.shot("%s-%d" % (size, columns))
    for c in row:
        where = "%s, channel %d (%s)" % (what, c["channel"] + 1, path)
        cell = at(c["rect"])
        lh, cw = c["line"], c["char"]
        fields = status(c)
        for n, r in fields:
            check(inside(r, cell), "%s: %s %s lies inside the channel %s" % (where, n, r, cell))
            check(count(image, r, lambda p: near(p, FONT)) >= 3, "%s: %s shows letters" % (where, n))
        titles = []
        for t in c["traces"]:
            for n, r in t["fields"].items():
                if n in ("Param", "Format", "Scale", "RefValue", "Display", "MemoryIndex") and not empty(r):
                    titles.append(("Tr%d %s" % (t["number"] + 1, n), at(r), t["number"]))
        for n, r, _ in titles:
            check(inside(r, cell), "%s: %s %s lies inside the channel" % (where, n, r))
        items = [(n, r) for n, r in fields] + [(n, r) for n, r, _ in titles]
        clashes = [(a[0], b[0]) for i, a in enumerate(items) for b in items[i + 1:] if overlap(a[1], b[1])]
        check(not clashes, "%s: no two items of the lines overlap %s" % (where, clashes))
        # The gaps between neighbours on a stimulus line: no letters there.
        smeared = []
        for line in sorted({r[1] for _, r in fields}):
            on = sorted((r for _, r in fields if r[1] == line), key=lambda r: r[0])
            for a, b in zip(on, on[1:]):
                gap = [a[2] + 1, a[1] + 2, b[0] - 1, a[3] - 2]
                if not empty(gap) and count(image, gap, lambda p: near(p, FONT)) > 0:
                    smeared.append(gap)
        check(not smeared, "%s: no letters between the items of a line %s" % (where, smeared))
        # Read-outs: inside the graph (a graph too narrow for a value lends
        # its side margins, inside its area), each marker's stimulus first.
        graph, area = at(c["areas"][0]["graph"]), at(c["areas"][0]["area"])
        for t in c["traces"]:
            box = at(t.get("box", [0, 0, 0, 0]))
            if empty(box):
                continue
            check(area[0] < box[0] and box[2] < area[2] and graph[1] <= box[1] and box[3] <= graph[3],
                  "%s: the read-out box of trace %d %s lies inside its graph %s" % (where, t["number"] + 1, box, graph))
            for m in {m["tag"]: m for m in t["markers"]}.values():
                rows, stim = at(m["rows"]), at(m["readout"])
                if empty(rows):
                    continue
                check(not empty(stim) and stim[1] == rows[1] and stim[0] == box[0] + 3 * cw,
                      "%s: trace %d's read-out shows its stimulus first %s" % (where, t["number"] + 1, stim))
                check(count(image, stim, lambda p: max(p) > 150) >= 8,
                      "%s: trace %d's stimulus shows letters" % (where, t["number"] + 1))
        if size == "opening" and columns <= 2 or size == "smallest" and columns == 1:
            names = [n for n, _ in fields]
            check(all(n in names for n in ("StimulusLabel1", "StimulusValue1", "StimulusLabel2", "StimulusValue2")),
                  "%s: start and stop show (%s)" % (where, names))
        check(lh > 0 and cw > 0, "%s: a text line of %d pixels, characters of %d" % (where, lh, cw))


SCENARIOS = {"ScreenTextsAt1280x800": on_screen(run, RIG, SETUP),
             "ChannelLinesAt1280x800": on_screen(lines_run, LINES_RIG, LINES_SETUP)}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
