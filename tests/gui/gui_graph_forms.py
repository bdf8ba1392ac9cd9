#!/usr/bin/python3
"""Real-window tests: the forms the graph opens come up in front, active,
one of a kind, and go on Escape without changing anything.

The program runs on Xvfb with a window manager (openbox). The active window
is the one the window manager names in _NET_ACTIVE_WINDOW of the root
window, the stacking order the one of _NET_CLIENT_LIST_STACKING.

- GraphFormsInFront: every editor of the channel's status line, of the
  trace's annotation line and of a marker's read-out, opened by a click and
  then by a double click on its item: after each, the form is the active
  window, stands above the main window and is the only one of its kind;
  Escape closes it, the main window is active again and no setting has
  changed;
- GraphTapsWithoutMoves: taps (the pointer jumps onto an item and the
  button goes down and up there, no other move) on neighbouring items of a
  line, the earlier one first and then straight onto the next: each tap
  opens the form of the item under it, and a tap on an empty part of the
  plot then opens nothing;
- EscapeBackToTheMeasurementDialog: a click on the trace's parameter
  opens the measurement dialog, then a click on its format the format
  picker over it; Escape closes the picker and the measurement dialog is
  in front and active again, so the next Escape closes it too; the main
  window is then active and no setting has changed;
- MeasurementDialogOnce: on two analyzers, two double clicks on the
  trace's parameter leave one measurement dialog, in front and active; S21
  chosen there is what the trace measures, and keys pressed afterwards on
  the main window change nothing (no measurement dialog is left behind to
  take them and put S11 back).

Usage: gui_graph_forms.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_session import Session, check, steady, until  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=7\nSerial=1001\nDut=RLC R=30 L=8e-9 C=0 Topology=Series\n"
SETUP = "[Common]\r\nModelIndex=7\r\nAnalyzerCount=1\r\n"
RIG2 = ("[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=0\nSerial=1001\nDut=Open\n"
        "[Analyzer 1]\nModel=0\nSerial=1002\n[Link 0]\nA=0 B=1 Kind=Thru\n")
SETUP2 = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\n"

# How long an absence (a second form, a form left behind) or a state that
# must last is sampled: a double click's second form comes within a tenth
# of a second, a sanitizer build's within half a second.
SAMPLE = 1.5

# The settings a form could change; each is read before and after.
SETTINGS = ["SENS1:FREQ:STAR?", "SENS1:FREQ:STOP?", "SENS1:SWE:TYPE?", "SENS1:SWE:POIN?", "SENS1:BAND?",
            "SOUR1:POW?", "CALC1:PAR1:DEF?", "CALC1:FORM?", "DISP:WIND1:TRAC1:Y:PDIV?", "DISP:WIND1:TRAC1:Y:RLEV?",
            "DISP:WIND1:TRAC1:STAT?", "CALC1:MARK1:X?", "DISP:WIND1:TITL:DATA?"]


def keypad(caption, kind, unit):
    return ("TDigitalKeyboardFrm", {"ValueKind": kind, "CallerUnit": unit, "Caption": caption})


# What is clicked (a status line field, a field of trace 0's annotation
# line, or marker 1's stimulus in the read-out) and the form it opens.
ITEMS = [
    ("start", ("field", "StimulusValue1"), keypad("Start", 0, 1)),
    ("stop", ("field", "StimulusValue2"), keypad("Stop", 0, 1)),
    ("sweep type", ("field", "SweepType"), ("TSweepTypeListFrm", {})),
    ("points", ("field", "Points"), ("TPointsListFrm", {})),
    ("IF bandwidth", ("field", "Ifbw"), ("TIFBWListFrm", {})),
    ("power", ("field", "Power"), ("TPowerModeListFrm", {})),
    ("caption", ("field", "Caption"), ("TVirtualKeyboardFrm", {})),
    ("parameter", ("trace", "Param"), ("TMeasModeFrm", {})),
    ("format", ("trace", "Format"), ("TFormatListFrm", {})),
    ("scale", ("trace", "Scale"), keypad("Scale", 4, 0)),
    ("reference value", ("trace", "RefValue"), keypad("Reference Value", 4, 0)),
    ("display", ("trace", "Display"), ("TTraceDisplayListFrm", {})),
    ("marker stimulus", ("marker", None), keypad("Frequency", 0, 1)),
]


def item_rect(s, where):
    kind, name = where
    g = s.graph()
    if kind == "field":
        return g.field(name)
    if kind == "trace":
        return g.trace_field(0, name)
    return g.marker(0, 0)


def settings(s):
    return {q: s.query(q) for q in SETTINGS}


def kind_windows(s, form):
    """The program's windows, other than the main window, of the form's
    size."""
    main = s.main_window()
    w, h = form.layout["size"]
    return [x for x in s.windows() if x["id"] != main["id"] and x["w"] == w and x["h"] == h]


def in_front(s, form, what):
    """Checks that the form is the active window, above the main window and
    alone of its kind, and stays so (a second one, or one that takes the
    activation later, shows within the sampled second)."""
    wid = form.window["id"]
    active = until(lambda: s.screen.active() == wid, 5)
    check(active, "%s: the form is the active window (active 0x%x, form 0x%x)" % (what, s.screen.active(), wid))
    seen = {"kind": 1, "active": True}

    def alone_and_active():
        seen["kind"] = len(kind_windows(s, form))
        seen["active"] = s.screen.active() == wid
        return seen["kind"] == 1 and seen["active"]
    stayed = steady(alone_and_active, SAMPLE)
    check(stayed or seen["kind"] == 1, "%s: one form of its kind (%d)" % (what, seen["kind"]))
    check(stayed or seen["active"], "%s: the form is still active" % what)
    order = [x["id"] for x in s.windows()]
    main = s.main_window()["id"]
    check(wid in order and order.index(wid) > order.index(main), "%s: the form stands above the main window" % what)


def escape_closes(s, form, what):
    s.screen.key("Escape")
    check(form.gone(), "%s: Escape closes the form" % what)
    main = s.main_window()["id"]
    check(until(lambda: s.screen.active() == main, 5), "%s: the main window is active again" % what)


def bench(s):
    """A window title and marker 1 on (so that every setting of SETTINGS
    reads); answers the settings."""
    s.inst.write('DISP:WIND1:TITL ON;:DISP:WIND1:TITL:DATA "Bench";:CALC1:MARK1 ON')
    s.query("*OPC?")
    return settings(s)


def unchanged(s, before, what):
    """Checks that no setting of SETTINGS changed since before."""
    after = settings(s)
    changed = [q for q in SETTINGS if after[q] != before[q]]
    check(not changed, "%s: no setting changed (%s)" % (what, ", ".join(
        "%s %s -> %s" % (q, before[q], after[q]) for q in changed)))


def graph_forms_in_front(exe, twin, build, name):
    s = Session(exe, twin, build, name, RIG, SETUP)
    try:
        before = bench(s)
        for what, where, (cls, args) in ITEMS:
            for double in (False, True):
                how = "%s (%s)" % (what, "double click" if double else "click")
                ids = s.window_ids()
                rect = item_rect(s, where)
                if double:
                    s.double_click_rect(rect)
                else:
                    s.click_rect(rect)
                form = s.wait_form(cls, exclude=ids, settle=1.0 if double else 0.0, **args)
                if not check(form is not None, "%s opens %s" % (how, cls)):
                    continue
                s.shot(what.replace(" ", "-") + ("-double" if double else "-click"))
                in_front(s, form, how)
                escape_closes(s, form, how)
                unchanged(s, before, how)
        check(s.alive(), "the program still runs")
        check(s.errors() == [], "no remote error")
    finally:
        s.close()


def measurement_dialog_once(exe, twin, build, name):
    s = Session(exe, twin, build, name, RIG2, SETUP2)
    try:
        s.inst.write("CALC1:PAR1:DEF S11")
        s.query("*OPC?")
        ids = s.window_ids()
        s.double_click_rect(s.graph().trace_field(0, "Param"))
        first = s.wait_form("TMeasModeFrm", exclude=ids, settle=1.0)
        if not check(first is not None, "a double click on the parameter opens the measurement dialog"):
            return
        in_front(s, first, "first double click")
        s.double_click_rect(s.graph().trace_field(0, "Param"))
        counts = []
        steady(lambda: counts.append(len(kind_windows(s, first))) or counts[-1] <= 1, SAMPLE)
        check(max(counts) <= 1 and counts[-1] == 1, "a second double click leaves one measurement dialog (%s)"
              % " ".join(str(n) for n in sorted(set(counts))))
        meas = s.wait_form("TMeasModeFrm", settle=1.0)
        if not check(meas is not None, "the measurement dialog is up"):
            return
        in_front(s, meas, "second double click")
        s.shot("measurement-dialog")
        meas.click_row("S21")
        meas.click("btApply")
        check(meas.gone(), "the measurement dialog closes on Ok")
        check(until(lambda: s.query("CALC1:PAR1:DEF?") == "S21", 10), "the trace measures S21 (%s)"
              % s.query("CALC1:PAR1:DEF?"))
        main = s.main_window()["id"]
        check(until(lambda: s.screen.active() == main, 5), "the main window is active after Ok")
        for key in ("Return", "Escape", "Return"):
            s.screen.key(key)
        check(steady(lambda: s.query("CALC1:PAR1:DEF?") == "S21", SAMPLE), "keys on the main window leave S21 (%s)"
              % s.query("CALC1:PAR1:DEF?"))
        check(steady(lambda: not kind_windows(s, meas), SAMPLE), "no measurement dialog is left")
        s.shot("end")
        check(s.errors() == [], "no remote error")
    finally:
        s.close()


def escape_back_to_the_measurement_dialog(exe, twin, build, name):
    s = Session(exe, twin, build, name, RIG, SETUP)
    try:
        before = bench(s)
        forms = []
        for field, cls, what in (("Param", "TMeasModeFrm", "the measurement dialog"),
                                 ("Format", "TFormatListFrm", "the format picker")):
            ids = s.window_ids()
            s.click_rect(s.graph().trace_field(0, field))
            form = s.wait_form(cls, exclude=ids)
            if not check(form is not None, "a click on the trace's %s opens %s" % (field, what)):
                return
            in_front(s, form, what)
            forms.append(form)
        meas, picker = forms
        s.shot("picker-over-the-measurement-dialog")
        s.screen.key("Escape")
        check(picker.gone(), "Escape closes the format picker")
        check(meas.is_open(), "the measurement dialog stays")
        in_front(s, meas, "the measurement dialog after the picker's Escape")
        s.shot("measurement-dialog-again")
        escape_closes(s, meas, "the measurement dialog")
        s.shot("end")
        unchanged(s, before, "the picker and the dialog closed by Escape")
        check(s.errors() == [], "no remote error")
    finally:
        s.close()


# Neighbours on a line, the earlier one first as the graph looks them up:
# where each lies, the form it opens, and for the keypads (which look
# alike) what is typed into it and the setting that then reads it.
TAP_PAIRS = [
    ("start, stop",
     (("field", "StimulusValue1"), keypad("Start", 0, 1), ("SENS1:FREQ:STAR?", "123", 123e6)),
     (("field", "StimulusValue2"), keypad("Stop", 0, 1), ("SENS1:FREQ:STOP?", "987", 987e6))),
    ("sweep type, IF bandwidth",
     (("field", "SweepType"), ("TSweepTypeListFrm", {}), None),
     (("field", "Ifbw"), ("TIFBWListFrm", {}), None)),
    ("scale, reference value",
     (("trace", "Scale"), keypad("Scale", 4, 0), ("DISP:WIND1:TRAC1:Y:PDIV?", "7", 7.0)),
     (("trace", "RefValue"), keypad("Reference Value", 4, 0), ("DISP:WIND1:TRAC1:Y:RLEV?", "-3", -3.0))),
    ("measurement, format",
     (("trace", "Param"), ("TMeasModeFrm", {}), None),
     (("trace", "Format"), ("TFormatListFrm", {}), None)),
]


def tap(s, x, y):
    """A tap as a touch screen or `xdotool mousemove X Y click 1` gives
    it: the pointer jumps onto the spot and the button goes down and up
    there, with no other move on the way."""
    s.screen.warp(x, y)
    s.screen.button(True)
    time.sleep(0.04)
    s.screen.button(False)


def tap_opens(s, item, what, others):
    """Taps an item and checks that its form comes (for a keypad: that a
    value typed into it reaches the item's setting, and no other). Leaves
    no form up."""
    where, (cls, args), probe = item
    ids = s.window_ids()
    tap(s, *gui_session.centre(item_rect(s, where)))
    form = s.wait_form(cls, seconds=5, exclude=ids, **args)
    if not check(form is not None, "%s: the tap opens %s" % (what, cls)):
        return
    s.shot(what.replace(" ", "-").replace(",", ""))
    if probe is None:
        s.screen.key("Escape")
        check(form.gone(), "%s: Escape closes %s" % (what, cls))
        return
    query, text, want = probe
    before = {q: s.query(q) for q in others}
    s.screen.type(text)
    s.screen.key("Return")
    check(form.gone(), "%s: the keypad closes on Enter" % what)
    got = s.until_number(query, want)
    check(abs(got - want) <= 1e-6 * max(1.0, abs(want)), "%s: the keypad edits %s (%g, want %g)"
          % (what, query, got, want))
    changed = [q for q in others if s.query(q) != before[q]]
    check(not changed, "%s: nothing else changed (%s)" % (what, ", ".join(changed)))


def graph_taps(exe, twin, build, name):
    s = Session(exe, twin, build, name, RIG, SETUP)
    try:
        main = s.main_window()["id"]
        for pair, first, second in TAP_PAIRS:
            queries = [p[2][0] for p in (first, second) if p[2]]
            # Fresh from outside the graph, then straight from item to item.
            m = s.main_window()
            s.screen.warp(m["x"] + m["w"] // 2, max(0, m["y"] - 4))
            for item, what in ((first, "first"), (second, "second"), (first, "first again")):
                tap_opens(s, item, "%s: %s" % (pair, what), [q for q in queries if q != (item[2] or [None])[0]])
                until(lambda: s.screen.active() == main, 5)
            # An empty part of the plot opens nothing, whatever was tapped.
            g = s.graph()
            plot = g._rect(g.c["areas"][0]["graph"])
            ids = s.window_ids()
            tap(s, plot[0] + (plot[2] - plot[0]) // 2 + 37, plot[1] + (plot[3] - plot[1]) // 3)
            check(steady(lambda: not (s.window_ids() - ids), SAMPLE),
                  "%s: a tap on the empty plot opens nothing" % pair)
            for wid in s.window_ids() - ids:
                s.screen.close_window(wid)
        check(s.alive(), "the program still runs")
        check(s.errors() == [], "no remote error")
    finally:
        s.close()


SCENARIOS = {
    "GraphFormsInFront": graph_forms_in_front,
    "EscapeBackToTheMeasurementDialog": escape_back_to_the_measurement_dialog,
    "MeasurementDialogOnce": measurement_dialog_once,
    "GraphTapsWithoutMoves": graph_taps,
}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
