#!/usr/bin/python3
"""Real-window tests of the Calibration dialog's Apply on a screen of
1280 x 800, the size of the instrument's touch screen.

The program runs on Xvfb with a window manager on a simulated analyzer of
model index 1 with a watched rig file (the test swaps the standards on it
between the keys, as a technician would). Every step is a pointer click
on a soft key or a dialog control, or a key; the result is read over the
SCPI socket:

- CalibrationApplyRefused: a full one-port calibration with the short and
  the open measured and the load not: each press of Apply puts a box in
  front that says which standard is missing, the dialog stays and the
  channel's calibration stays as it was; with the load measured Apply
  computes and the dialog closes.

Usage: gui_calibration.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_main_road import SETUP, open_calibration, rig  # noqa: E402
from gui_session import Session, check, steady, until  # noqa: E402

WIDTH, HEIGHT = 1280, 800


def box_over(s, cal, before):
    """The window that came up in front of the dialog (a window of the
    program that was not there before), once it is the active one."""
    def find():
        ws = s.windows()
        new = [w for w in ws if w["id"] not in before]
        if new and ws[-1]["id"] == new[-1]["id"] and s.screen.active() == new[-1]["id"]:
            return new[-1]
        return None
    return until(find, 10)


def refused_apply(s, cal, what):
    """Presses Apply with a standard missing; checks the box that tells so
    and the dialog behind it, then closes the box with Enter as a
    keyboard user would (a finger presses its OK)."""
    before = s.window_ids()
    kind_before = s.query("SENS1:CORR:TYPE1?")
    cal.click("btApply")
    box = box_over(s, cal, before)
    if not check(box is not None, "%s: a box comes up in front of the dialog" % what):
        return
    check(box["name"] == "Calibration", "%s: the box is titled Calibration (%r)" % (what, box["name"]))
    inside = box["x"] >= 0 and box["y"] >= 0 and box["x"] + box["w"] <= WIDTH and box["y"] + box["h"] <= HEIGHT
    check(inside, "%s: the box lies on the screen (%s)" % (what, box))
    s.shot(what)
    check(steady(cal.is_open, 1.0), "%s: the dialog stays behind the box" % what)
    check(s.query("SENS1:CORR:TYPE1?") == kind_before, "%s: the channel's calibration is as it was" % what)
    s.screen.key("Return")
    gone = until(lambda: box["id"] not in s.window_ids(), 10)
    check(gone, "%s: Enter closes the box" % what)
    check(steady(cal.is_open, 1.0), "%s: the dialog is still open" % what)


def calibration_apply_refused(exe, twin, build, name):
    s = Session(exe, twin, build, name, rig(), SETUP, WIDTH, HEIGHT)
    try:
        cal = open_calibration(s)
        if cal is None:
            return
        for key, standard in (("btShort", "Short"), ("btOpen", "Open")):
            s.prog.write_rig(rig(standard))
            check(s.hidden_while(cal, lambda: cal.click(key)), "the %s is measured" % standard)
        s.shot("short-and-open-measured")
        uncalibrated = s.query("SENS1:CORR:TYPE1?")
        refused_apply(s, cal, "apply-without-load")
        refused_apply(s, cal, "apply-without-load-again")

        s.prog.write_rig(rig("Load"))
        check(s.hidden_while(cal, lambda: cal.click("btLoad")), "the Load is measured")
        s.shot("load-measured")
        cal.click("btApply")
        check(cal.gone(), "the Calibration dialog closes on Apply")
        kind = until(lambda: (lambda k: k if k != uncalibrated else None)(s.query("SENS1:CORR:TYPE1?")), 10)
        check(kind == "SOLT1,1,1", "trace 1 is corrected by the one-port calibration of port 1 (%s)" % kind)
        s.shot("calibrated")
        check(s.alive(), "the program still runs")
        errors = s.errors()
        check(errors == [], "no remote error (%s)" % errors)
    finally:
        s.close()


SCENARIOS = {
    "CalibrationApplyRefused": calibration_apply_refused,
}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
