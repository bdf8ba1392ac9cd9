#!/usr/bin/python3
"""Real-window tests of the main road a person takes through the program.

The program runs on Xvfb with a window manager on a simulated analyzer of
model index 1 whose memory holds no factory calibration, with a watched rig
file (the test swaps the standards on it as a technician would). Every
step is a pointer click on a soft key, a dialog control or a list row, or
keys typed into a keypad or the on-screen keyboard; the result is read
over the SCPI socket or from the program's folder:

- StimulusTracesMarkers: start and stop through the Stimulus dialog's
  keypads, the points through its picker's More... keypad, the format
  through the Trace dialog's picker, a second trace, a marker and its
  maximum search;
- Calibration: a full one-port calibration from the Calibration dialog
  with the short, open and load swapped onto the port between the keys,
  then a known device measured through it;
- AnalysisFilesPrint: the time-domain transform, a limit line typed into
  the limit table and the limit test, a state saved and recalled through
  the file chooser and the keyboard, and a screen shot.

Usage: gui_main_road.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_session import Session, check, until  # noqa: E402

SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n"
Z0 = 50.0
DEVICE = (30.0, 8e-9, 2e-12)


def rig(dut="Load"):
    return "[Rig]\nSpeed=Fast\nWatch=1\n[Analyzer 0]\nModel=1\nSerial=1001\nFactoryImage=0\nDut=%s\n" % dut


def device_text():
    r, l, c = DEVICE
    return "RLC R=%g L=%g C=%g Topology=Series" % (r, l, c)


def gamma(f_hz):
    r, l, c = DEVICE
    w = 2 * math.pi * f_hz
    z = complex(r, w * l) - 1j / (w * c)
    return (z - Z0) / (z + Z0)


def numbers(text):
    return [float(v) for v in text.split(",")]


def session(name, exe, twin, build):
    return Session(exe, twin, build, name, rig(), SETUP)


def key_in(s, keypad, text, what):
    """Types text on the keyboard into an open keypad and presses Enter."""
    s.screen.type(text)
    s.shot(what)
    s.screen.key("Return")
    return check(keypad.gone(), "the %s keypad closes on Enter" % what)


def keypad_row(s, form, row, caption, kind, unit, text):
    keypad = s.open_keypad(form.rect(row), kind, unit, caption)
    if check(keypad is not None, "%s opens its keypad" % caption):
        key_in(s, keypad, text, caption.replace(" ", ""))


def close_with(form, button):
    form.click(button)
    return check(form.gone(), "%s closes on %s" % (form.cls, form.caption(button).strip() or button))


def stimulus_traces_markers(exe, twin, build, name):
    s = session(name, exe, twin, build)
    try:
        s.shot("start")
        stim = s.open_form(s.soft_key("Stimulus"), "TStimulusFrm")
        if not check(stim is not None, "the Stimulus key opens the Stimulus dialog"):
            return
        s.shot("stimulus")
        keypad_row(s, stim, "pnStart", "Start", 0, 1, "100")
        got = s.until_number("SENS1:FREQ:STAR?", 100e6)
        check(got == 100e6, "the start is 100 MHz (%g)" % got)
        keypad_row(s, stim, "pnStop", "Stop", 0, 1, "900")
        got = s.until_number("SENS1:FREQ:STOP?", 900e6)
        check(got == 900e6, "the stop is 900 MHz (%g)" % got)
        # The points picker hides the dialog; its More... key opens the
        # keypad; the dialog comes back once the picker is done.
        points = s.open_form(stim.rect("pnPoints"), "TPointsListFrm")
        if check(points is not None, "Points opens the points picker"):
            s.shot("points-picker")
            keypad = s.open_keypad(points.rect("btMore"), 5, 0, "Points")
            if check(keypad is not None, "More... opens the keypad"):
                key_in(s, keypad, "333", "points")
                got = s.until_number("SENS1:SWE:POIN?", 333)
                check(got == 333, "the channel has 333 points (%g)" % got)
        check(until(stim.is_open, 10), "the Stimulus dialog is back")
        s.shot("stimulus-after")
        close_with(stim, "btOk")

        trace = s.open_form(s.soft_key("Trace"), "TTraceListFrm")
        if not check(trace is not None, "the Trace key opens the Trace dialog"):
            return
        fmt = s.open_form(trace.rect("pnFormat"), "TFormatListFrm")
        if check(fmt is not None, "Format opens the format picker"):
            fmt.click_row("SWR")
            s.shot("format-swr")
            close_with(fmt, "btApply")
            fmt_got = until(lambda: s.query("CALC1:FORM?") == "SWR", 10)
            check(fmt_got, "the trace shows SWR (%s)" % s.query("CALC1:FORM?"))
        check(until(trace.is_open, 10), "the Trace dialog is back")
        trace.click("btAddTrace")
        got = s.until_number("CALC1:PAR:COUN?", 2)
        check(got == 2, "Add Trace makes a second trace (%g)" % got)
        s.shot("second-trace")
        close_with(trace, "btOk")
        check(s.query("CALC1:PAR2:SEL;:CALC1:FORM?") == "MLOG", "the second trace shows the log magnitude")

        markers = s.open_form(s.soft_key("Marker"), "TMarkerListFrm")
        if not check(markers is not None, "the Marker key opens the marker list"):
            return
        markers.click("btAddMarker")
        check(until(lambda: s.query("CALC1:MARK1?") == "1", 10), "Add Marker turns marker 1 on")
        search = s.open_form(markers.rect("btSearch"), "TMarkerSearchFrm")
        if check(search is not None, "Search opens the marker search"):
            search.click("btSearchMax")
            s.shot("search-max")
            close_with(search, "btOk")
            # The maximum of the trace's formatted data, at its frequency.
            values = numbers(s.query("CALC1:DATA:FDAT?"))[0::2]
            freqs = numbers(s.query("SENS1:FREQ:DATA?"))
            want = freqs[max(range(len(values)), key=lambda i: values[i])]
            got = s.number("CALC1:MARK1:X?")
            step = (freqs[-1] - freqs[0]) / (len(freqs) - 1)
            check(abs(got - want) <= step, "the marker stands at the maximum, %g Hz (%g)" % (want, got))
        check(until(markers.is_open, 10), "the marker list is back")
        close_with(markers, "btOk")
        s.shot("end")
        check(s.alive(), "the program still runs")
        check(s.errors() == [], "no remote error")
    finally:
        s.close()


def open_calibration(s):
    """A sweep of 51 points up to 900 MHz, then the Calibration dialog from
    its soft key, showing the full one-port calibration; None when the
    dialog does not come."""
    s.inst.write("SENS1:FREQ:STAR 10E6;:SENS1:FREQ:STOP 900E6;:SENS1:SWE:POIN 51")
    s.query("*OPC?")
    cal = s.open_form(s.soft_key("Calibration"), "TCalibrationFrm")
    if not check(cal is not None, "the Calibration key opens the Calibration dialog"):
        return None
    s.shot("calibration")
    check(cal.caption("pnCalTypeValue").strip() == "Full 1-Port Cal", "the kind is the full one-port calibration")
    return cal


def calibration(exe, twin, build, name):
    s = session(name, exe, twin, build)
    try:
        cal = open_calibration(s)
        if cal is None:
            return
        for key, standard in (("btShort", "Short"), ("btOpen", "Open"), ("btLoad", "Load")):
            s.prog.write_rig(rig(standard))
            # The dialog hides while the standard is measured.
            check(s.hidden_while(cal, lambda: cal.click(key)), "the %s is measured" % standard)
            s.shot("measured-" + standard.lower())
        before_apply = s.query("SENS1:CORR:TYPE1?")
        cal.click("btApply")
        check(cal.gone(), "the Calibration dialog closes on Apply")
        kind = until(lambda: (lambda k: k if k != before_apply else None)(s.query("SENS1:CORR:TYPE1?")), 10)
        check(kind == "SOLT1,1,1", "trace 1 is corrected by the one-port calibration of port 1 (%s)" % kind)

        s.prog.write_rig(rig(device_text()))
        # Single sweeps on the bus trigger until two in a row read the same:
        # the device is then on the port for a whole sweep.
        s.inst.write("TRIG:SOUR BUS")
        check(until(lambda: s.query("TRIG:STAT?") == "WAIT", 30), "the sweep waits for the bus trigger")
        data, last = None, []
        for _ in range(10):
            s.inst.write("TRIG:SING")
            s.query("*OPC?")
            data = numbers(s.query("CALC1:DATA:SDAT?"))
            if last and len(last) == len(data) and max(abs(a - b) for a, b in zip(data, last)) < 1e-9:
                break
            last = data
        freqs = numbers(s.query("SENS1:FREQ:DATA?"))
        measured = [complex(data[2 * i], data[2 * i + 1]) for i in range(len(data) // 2)]
        worst = max(abs(m - gamma(f)) for m, f in zip(measured, freqs)) if len(measured) == len(freqs) else 1.0
        check(worst < 1e-3, "the corrected reflection is the known device's (worst |error| %.2e)" % worst)
        s.shot("device")
        errors = s.errors()
        check(errors == [], "no remote error (%s)" % errors)
    finally:
        s.close()


def analysis_files_print(exe, twin, build, name):
    s = session(name, exe, twin, build)
    try:
        analysis = s.open_form(s.soft_key("Analysis"), "TAnalysisFrm")
        if not check(analysis is not None, "the Analysis key opens the Analysis menu"):
            return
        td = s.open_form(analysis.rect("btTimeDomain"), "TTimeDomainFrm")
        if check(td is not None, "Time Domain opens its dialog"):
            td.click("pnTimeDomain")
            check(until(lambda: s.query("CALC1:TRAN:TIME:STAT?") == "1", 10), "the transform is on")
            s.shot("time-domain-on")
            td.click("pnTimeDomain")
            check(until(lambda: s.query("CALC1:TRAN:TIME:STAT?") == "0", 10), "the transform is off again")
            close_with(td, "btOk")
        check(until(analysis.is_open, 10), "the Analysis menu is back")

        limit = s.open_form(analysis.rect("bt3LimitTest"), "TLimitTestFrm")
        if check(limit is not None, "Limit Test opens its dialog"):
            table = s.open_form(limit.rect("btEditLimitLine"), "TLimitEditFrm")
            if check(table is not None, "Edit Limit Line opens the limit table"):
                table.click("btAdd")
                check(until(lambda: numbers(s.query("CALC1:LIM:DATA?"))[0] == 1, 10), "Add makes a segment")
                s.sync()
                table.relayout()
                # One segment over the whole sweep: a maximum of -40 dB,
                # which the open's reflection fails.
                for col, caption, kind, unit, text in ((1, "Begin Stimulus", 0, 1, "1"),
                                                       (2, "End Stimulus", 0, 1, "6000"),
                                                       (3, "Begin Response", 5, 0, "-40"),
                                                       (4, "End Response", 5, 0, "-40")):
                    before = s.window_ids()
                    x, y = gui_session.centre(table.cell(0, col))
                    s.screen.double_click(x, y)
                    keypad = s.keypad(kind, unit, caption, exclude=before)
                    if check(keypad is not None, "a double click on %s opens its keypad" % caption):
                        key_in(s, keypad, text, caption.replace(" ", ""))
                    check(until(table.is_open, 10), "the limit table is back")
                before = s.window_ids()
                x, y = gui_session.centre(table.cell(0, 5))
                s.screen.double_click(x, y)
                types = s.wait_form("TLimitListFrm", exclude=before)
                if check(types is not None, "a double click on the type opens the limit type picker"):
                    types.click_row("Max")
                    close_with(types, "btApply")
                check(until(table.is_open, 10), "the limit table is back")
                s.shot("limit-table")
                data = numbers(s.query("CALC1:LIM:DATA?"))
                # One segment, remote type 1 (an upper limit).
                check(data == [1, 1, 1e6, 6e9, -40, -40], "the table holds the typed segment (%s)" % data)
                close_with(table, "btOk")
            check(until(limit.is_open, 10), "the Limit Test dialog is back")
            limit.click("pnLimitTestState")
            check(until(lambda: s.query("CALC1:LIM?") == "1", 10), "the limit test is on")
            check(until(lambda: s.query("CALC1:LIM:FAIL?") == "1", 10), "the load above -40 dB fails the test")
            s.shot("limit-test")
            close_with(limit, "btOk")
        check(until(analysis.is_open, 10), "the Analysis menu is back")
        close_with(analysis, "btOk")

        # The state through the file chooser, its name typed on the keyboard.
        files = s.open_form(s.soft_key("Files"), "TSaveFilesFrm")
        if not check(files is not None, "the Files key opens the Files dialog"):
            return
        start = s.number("SENS1:FREQ:STAR?")
        state = s.open_form(files.rect("btState"), "TSaveStateFrm")
        if check(state is not None, "State opens the State dialog"):
            s.mirror("State")
            chooser = s.open_form(state.rect("btSaveState"), "TDriveListFrm", FileKind=2)
            if check(chooser is not None, "Save State opens the file chooser"):
                keyboard = s.open_form(chooser.rect("pnFileValue"), "TVirtualKeyboardFrm")
                if check(keyboard is not None, "the file name opens the keyboard"):
                    s.screen.type("road")
                    s.shot("state-name")
                    s.screen.key("Return")
                    check(keyboard.gone(), "the keyboard closes on Enter")
                check(until(chooser.is_open, 10), "the file chooser is back")
                close_with(chooser, "btOk")
            saved = s.prog.file("State", "road.cfg")
            check(until(lambda: os.path.exists(saved), 10), "State/road.cfg is written")
            check(until(state.is_open, 10), "the State dialog is back")
            s.inst.write("SENS1:FREQ:STAR 200E6;:CALC1:LIM OFF")
            s.query("*OPC?")
            s.mirror("State")
            chooser = s.open_form(state.rect("btRecallState"), "TDriveListFrm", FileKind=2)
            if check(chooser is not None, "Recall State opens the file chooser"):
                chooser.click_row("road.cfg")
                s.shot("state-recall")
                close_with(chooser, "btOk")
                check(until(lambda: s.query("CALC1:LIM?") == "1", 10), "the recalled state has the limit test on")
                got = s.number("SENS1:FREQ:STAR?")
                check(got == start, "the recalled state has the start it was saved with, %g Hz (%g)" % (start, got))
            check(until(state.is_open, 10), "the State dialog is back")
            close_with(state, "btOk")
        check(until(files.is_open, 10), "the Files dialog is back")
        close_with(files, "btOk")

        printer = s.open_form(s.soft_key("Print"), "TPrintFrm")
        if check(printer is not None, "the Print key opens the Print dialog"):
            printer.click("btSaveScreenShot")
            shot = s.prog.file("Image", "scr00000.png")
            check(until(lambda: os.path.exists(shot), 15), "Image/scr00000.png is written")
            if os.path.exists(shot):
                from PIL import Image
                with Image.open(shot) as img:
                    graph = s.twin.ask("size %d %d" % (s.main_window()["w"], s.main_window()["h"]))["graph"]
                    check(img.size[0] == graph[2] - graph[0], "the screen shot is as wide as the graph area (%s)"
                          % (img.size,))
            check(until(printer.is_open, 10), "the Print dialog is back")
            close_with(printer, "btOk")
        s.shot("end")
        check(s.alive(), "the program still runs")
        check(s.errors() == [], "no remote error")
    finally:
        s.close()


SCENARIOS = {
    "StimulusTracesMarkers": stimulus_traces_markers,
    "Calibration": calibration,
    "AnalysisFilesPrint": analysis_files_print,
}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
