#!/usr/bin/python3
"""Real-window tests of the editors a click on the graph opens.

The program runs on Xvfb with a window manager on a simulated analyzer of
model index 7 (the model with the power keypad). Every modeless form the
channel's status line and the trace's annotation line open is opened by a
click where the graph paints its item, worked with pointer clicks and
keys, and its result read back over the SCPI socket:

- GraphEditors: the start, stop, centre (after the start/centre toggle),
  scale, reference value and marker stimulus keypads (typed on the
  keyboard), the segment table of a segment sweep, the sweep type,
  points, IF bandwidth, format and trace display pickers, the power
  dialog's "-" key (and, with the dialog opened from the Stimulus dialog,
  its Output Power keypad), the measurement dialog with its port picker
  and the caption keyboard;
- PowerKeypadFromGraph: the power dialog opened from the graph, its
  Output Power keypad, -10 and Enter: the program lives on and the power
  is -10 dBm;
- PointsKeypadFromGraph: the points picker opened from the graph, More...,
  333 and Enter: the channel has 333 points;
- KeypadPaintedKeysReplace: the keypad's painted digit keys replace the
  value shown when it opens, for the start frequency and for a marker.

Usage: gui_graph_editors.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_session import Session, check, until  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=7\nSerial=1001\nDut=RLC R=30 L=8e-9 C=0 Topology=Series\n"
SETUP = "[Common]\r\nModelIndex=7\r\nAnalyzerCount=1\r\n"


def session(argv_name, exe, twin, build):
    return Session(exe, twin, build, argv_name, RIG, SETUP)


def field(s, name, trace=None):
    """Where the graph paints a field of the status line, or of the
    annotation line of a trace."""
    g = s.graph()
    return g.field(name) if trace is None else g.trace_field(trace, name)


def segments(s):
    """The number of segments of channel 1's segment table."""
    return int(float(s.query("SENS1:SEGM:DATA?").split(",")[6]))


def click_field(s, name):
    s.click_rect(field(s, name))


def type_into_keypad(s, keypad, text, what):
    """Types text on the keyboard and Enter; the keypad closes."""
    s.screen.type(text)
    s.shot(what + "-typed")
    s.screen.key("Return")
    check(keypad.gone(), "the %s keypad closes on Enter" % what)


def keypad_edit(s, name, caption, kind, unit, text, query, want, trace=None):
    keypad = s.open_keypad(field(s, name, trace), kind, unit, caption)
    if not check(keypad is not None, "a click on the %s field opens its keypad" % caption):
        return
    s.shot(caption.replace(" ", "") + "-keypad")
    type_into_keypad(s, keypad, text, caption.replace(" ", ""))
    got = s.until_number(query, want)
    check(abs(got - want) <= 1e-6 * max(1, abs(want)), "%s set through the keypad: %s reads %g (want %g)"
          % (caption, query, got, want))


def pick(s, name, cls, row, query, want, trace=None, ok="btApply"):
    form = s.open_form(field(s, name, trace), cls)
    if not check(form is not None, "a click on the %s field opens %s" % (name, cls)):
        return
    form.click_row(row)
    s.shot(cls + "-chosen")
    form.click(ok)
    check(form.gone(), "%s closes on %s" % (cls, form.caption(ok) or ok))
    if isinstance(want, float):
        got = s.until_number(query, want)
        ok = abs(got - want) <= 1e-9 * max(1.0, abs(want))
    else:
        got = until(lambda: s.query(query) == want and want, 10) or s.query(query)
        ok = got == want
    check(ok, "%s after choosing %r: %s reads %s (want %s)" % (cls, row, query, got, want))


def graph_editors(exe, twin, build, name):
    s = session(name, exe, twin, build)
    try:
        s.shot("start")
        keypad_edit(s, "StimulusValue1", "Start", 0, 1, "100", "SENS1:FREQ:STAR?", 100e6)
        keypad_edit(s, "StimulusValue2", "Stop", 0, 1, "900", "SENS1:FREQ:STOP?", 900e6)

        # The word "Start" switches the line to centre and span: the first
        # value's keypad then edits the centre.
        s.click_rect(field(s, "StimulusLabel1"))
        keypad_edit(s, "StimulusValue1", "Center", 0, 1, "450", "SENS1:FREQ:CENT?", 450e6)
        check(s.number("SENS1:FREQ:STAR?") == 50e6, "the span stays: the start is 50 MHz (%g)"
              % s.number("SENS1:FREQ:STAR?"))
        s.click_rect(field(s, "StimulusLabel1"))

        # In a segment sweep the points field opens the segment table
        # (modal); Add makes a segment.
        s.inst.write("SENS1:SWE:TYPE SEGM")
        s.query("*OPC?")
        before = segments(s)
        table = s.open_form(field(s, "Points"), "TSegmentListFrm")
        if check(table is not None, "in a segment sweep the points field opens the segment table"):
            table.click("btAdd")
            got = until(lambda: segments(s) == before + 1, 10)
            check(got, "Add makes a segment: %d segments (were %d)" % (segments(s), before))
            s.shot("segment-table")
            table.click("btOk")
            check(table.gone(), "the segment table closes on Ok")
        s.inst.write("SENS1:SWE:TYPE LIN")
        s.query("*OPC?")

        pick(s, "SweepType", "TSweepTypeListFrm", "Log Freq", "SENS1:SWE:TYPE?", "LOG")
        s.inst.write("SENS1:SWE:TYPE LIN")
        pick(s, "Points", "TPointsListFrm", "101", "SENS1:SWE:POIN?", "101")
        pick(s, "Ifbw", "TIFBWListFrm", "1 kHz", "SENS1:BWID?", 1000.0)

        # The power dialog of a model with an adjustable source: "-" steps
        # the power by 0.25 dB (it starts at the model's highest power).
        before = s.number("SOUR1:POW?")
        power = s.open_form(field(s, "Power"), "TPowerModeListFrm")
        if check(power is not None, "a click on the power field opens the power dialog"):
            check(power.has("btPowerMinus"), "the power dialog of model 7 shows the - key")
            power.click("btPowerMinus")
            got = s.until_number("SOUR1:POW?", before - 0.25)
            check(abs(got - (before - 0.25)) < 1e-9, "- lowers the power by 0.25 dB (%g -> %g)" % (before, got))
            s.shot("power-minus")
            power.click("btApply")
            check(power.gone(), "the power dialog closes on Ok")

        # The same power dialog opened modally from the Stimulus dialog: its
        # Output Power keypad sets the power.
        stim = s.open_form(s.soft_key("Stimulus"), "TStimulusFrm")
        if check(stim is not None, "the Stimulus key opens the Stimulus dialog"):
            power = s.open_form(stim.rect("pnPower"), "TPowerModeListFrm")
            if check(power is not None, "Power opens the power dialog"):
                keypad = s.open_keypad(power.rect("pnOutputPower"), 6, 0, "Output Power")
                if check(keypad is not None, "Output Power opens the keypad"):
                    type_into_keypad(s, keypad, "-10", "OutputPower")
                    got = s.until_number("SOUR1:POW?", -10.0)
                    check(got == -10.0, "the power is -10 dBm (%g)" % got)
                check(until(power.is_open, 10), "the power dialog is back")
                power.click("btApply")
                check(power.gone(), "the power dialog closes on Ok")
            check(until(stim.is_open, 10), "the Stimulus dialog is back")
            stim.click("btOk")
            check(stim.gone(), "the Stimulus dialog closes on Ok")

        # The measured parameter opens the measurement dialog of the trace;
        # its source port picker hides it and it comes back.
        meas = s.open_form(field(s, "Param", 0), "TMeasModeFrm")
        if check(meas is not None, "a click on the parameter opens the measurement dialog"):
            s.shot("measurement-dialog")
            ports = s.open_form(meas.rect("pnSourcePort"), "TSourcePortFrm")
            if check(ports is not None, "Source Port opens the port picker"):
                ports.click_row("1")
                ports.click("btApply")
                check(ports.gone(), "the port picker closes on Ok")
            check(until(meas.is_open, 10), "the measurement dialog is back")
            meas.click_row("S11")
            meas.click("btApply")
            check(meas.gone(), "the measurement dialog closes on Ok")
            check(s.query("CALC1:PAR1:DEF?") == "S11", "the trace measures S11")

        pick(s, "Format", "TFormatListFrm", "Phase", "CALC1:FORM?", "PHAS", trace=0)
        # A phase trace: the scale and reference keypads carry no unit.
        keypad_edit(s, "Scale", "Scale", 5, 0, "20", "DISP:WIND1:TRAC1:Y:PDIV?", 20.0, trace=0)
        keypad_edit(s, "RefValue", "Reference Value", 5, 0, "30", "DISP:WIND1:TRAC1:Y:RLEV?", 30.0, trace=0)

        # With a memory trace the display picker offers the memory.
        s.inst.write("CALC1:MATH:MEM")
        s.query("*OPC?")
        pick(s, "Display", "TTraceDisplayListFrm", "Memory", "DISP:WIND1:TRAC1:MEM?", "1", trace=0)
        check(s.query("DISP:WIND1:TRAC1:STAT?") == "0", "the data is hidden with Memory chosen")

        # A marker's stimulus in its read-out box.
        s.inst.write("DISP:WIND1:TRAC1:MEM OFF;:DISP:WIND1:TRAC1:STAT ON;:CALC1:MARK1 ON")
        s.query("*OPC?")
        keypad = s.open_keypad(s.graph().marker(0, 0), 0, 1, "Frequency")
        if check(keypad is not None, "a click on the marker's stimulus opens its keypad"):
            s.shot("marker-keypad")
            type_into_keypad(s, keypad, "500", "marker")
            got = s.until_number("CALC1:MARK1:X?", 500e6, tol=1e-3)
            check(abs(got - 500e6) <= 5e6, "the marker moved to 500 MHz (%g)" % got)

        # The caption line opens the on-screen keyboard (modal).
        s.inst.write("DISP:WIND1:TITL ON")
        s.query("*OPC?")
        keyboard = s.open_form(field(s, "Caption"), "TVirtualKeyboardFrm")
        if check(keyboard is not None, "a click on the caption opens the keyboard"):
            s.screen.type("Bench")
            s.shot("caption-keyboard")
            s.screen.key("Return")
            check(keyboard.gone(), "the keyboard closes on Enter")
            got = until(lambda: s.query("DISP:WIND1:TITL:DATA?").strip('"') == "Bench", 10)
            check(got, "the caption reads Bench (%s)" % s.query("DISP:WIND1:TITL:DATA?"))
        s.shot("end")
        check(s.alive(), "the program still runs")
        check(s.errors() == [], "no remote error")
    finally:
        s.close()


def power_keypad_from_graph(exe, twin, build, name):
    s = session(name, exe, twin, build)
    try:
        power = s.open_form(field(s, "Power"), "TPowerModeListFrm")
        if not check(power is not None, "a click on the power field opens the power dialog"):
            return
        s.shot("power-dialog")
        keypad = s.open_keypad(power.rect("pnOutputPower"), 6, 0, "Output Power")
        if not check(keypad is not None, "Output Power opens the keypad"):
            return
        s.shot("power-keypad")
        s.screen.type("-10")
        s.screen.key("Return")
        check(keypad.gone(), "the keypad closes on Enter")
        check(until(lambda: not s.alive(), 1.0) is False, "the program lives on after the keypad returned")
        if s.alive():
            s.shot("after-keypad")
            got = s.until_number("SOUR1:POW?", -10.0)
            check(got == -10.0, "the power is -10 dBm (%g)" % got)
    finally:
        s.close()


def points_keypad_from_graph(exe, twin, build, name):
    s = session(name, exe, twin, build)
    try:
        points = s.open_form(field(s, "Points"), "TPointsListFrm")
        if not check(points is not None, "a click on the points field opens the points picker"):
            return
        s.shot("points-picker")
        keypad = s.open_keypad(points.rect("btMore"), 5, 0, "Points")
        if not check(keypad is not None, "More... opens the keypad"):
            return
        s.shot("points-keypad")
        s.screen.type("333")
        s.screen.key("Return")
        check(keypad.gone(), "the keypad closes on Enter")
        got = s.until_number("SENS1:SWE:POIN?", 333)
        check(got == 333, "the channel has 333 points (%g)" % got)
        s.shot("after-keypad")
    finally:
        s.close()


def painted_keys_replace(exe, twin, build, name):
    s = session(name, exe, twin, build)
    try:
        s.inst.write("SENS1:FREQ:STAR 85E6")
        s.query("*OPC?")
        keypad = s.open_keypad(field(s, "StimulusValue1"), 0, 1, "Start")
        if check(keypad is not None, "the start field opens the keypad"):
            for key in ("bt1", "bt0", "bt0"):
                keypad.click(key)
            s.shot("start-keys")
            keypad.click("btApply")
            check(keypad.gone(), "the keypad closes on Ok")
            got = s.until_number("SENS1:FREQ:STAR?", 100e6)
            check(got == 100e6, "1, 0, 0 on the keys replace 85: the start is 100 MHz (%g)" % got)

        s.inst.write("CALC1:MARK1 ON;:CALC1:MARK1:X 1550E6")
        s.query("*OPC?")
        keypad = s.open_keypad(s.graph().marker(0, 0), 0, 1, "Frequency")
        if check(keypad is not None, "the marker's stimulus opens the keypad"):
            keypad.click("bt2")
            s.shot("marker-keys")
            keypad.click("btApply")
            check(keypad.gone(), "the keypad closes on Ok")
            got = s.until_number("CALC1:MARK1:X?", 2e6, tol=1e-3)
            check(abs(got - 2e6) <= 0.05e6, "2 on the keys replaces 1550: the marker is at 2 MHz (%g)" % got)
    finally:
        s.close()


SCENARIOS = {
    "GraphEditors": graph_editors,
    "PowerKeypadFromGraph": power_keypad_from_graph,
    "PointsKeypadFromGraph": points_keypad_from_graph,
    "KeypadPaintedKeysReplace": painted_keys_replace,
}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
