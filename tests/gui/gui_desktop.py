#!/usr/bin/python3
"""Real-window tests of the program's main window on the desktop.

- MainWindowClosedByWindowManager: the window manager's close request (the
  title bar's close button) ends the program in order: exit code 0, the
  display settings written to System/Setup.dat;
- MainWindowDestroyedFromOutside: another client of the X server destroys
  the main window; the program, left without a window to be ended
  through, ends in order all the same instead of sweeping on;
- SigtermWithADialogOpen: SIGTERM while the Stimulus dialog runs modally
  (opened by its soft key) ends the program in order within a few seconds:
  the dialog closes as by Cancel, the autosave state is written.

Usage: gui_desktop.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_session import Session, check  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=1\nSerial=1001\n"
SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n"
SANITIZED = any(os.environ.get(v) for v in ("ASAN_OPTIONS", "TSAN_OPTIONS"))


def ended_in_order(s, what, seconds=30):
    rc = s.prog.wait(seconds)
    check(rc == 0, "%s: the program ends with exit code 0 (%s)" % (what, rc))
    with open(s.prog.file("System", "Setup.dat"), encoding="latin-1") as f:
        text = f.read()
    check("[ViewProperties]" in text, "%s: the display settings are written at the end" % what)


def closed_by_window_manager(exe, twin, build, name):
    s = Session(exe, twin, build, name, RIG, SETUP)
    try:
        main = s.main_window()
        s.shot("running")
        s.screen.close_window(main["id"])
        ended_in_order(s, "closed by the window manager")
    finally:
        s.close()


def destroyed_from_outside(exe, twin, build, name):
    s = Session(exe, twin, build, name, RIG, SETUP)
    try:
        main = s.main_window()
        s.shot("running")
        s.screen.destroy_window(main["id"])
        ended_in_order(s, "main window destroyed")
    finally:
        s.close()


def sigterm_with_a_dialog_open(exe, twin, build, name):
    s = Session(exe, twin, build, name, RIG, SETUP + "AutoSave=1\r\n")
    try:
        stim = s.open_form(s.soft_key("Stimulus"), "TStimulusFrm")
        if not check(stim is not None, "the Stimulus dialog opens"):
            return
        s.shot("dialog")
        t0 = time.time()
        s.prog.proc.send_signal(signal.SIGTERM)
        ended_in_order(s, "SIGTERM with a dialog open", 30 if SANITIZED else 10)
        check(time.time() - t0 < (30 if SANITIZED else 10), "SIGTERM with a dialog open: the program ends within "
              "the bound (%.2f s)" % (time.time() - t0))
        check(os.path.exists(s.prog.file("State", "Autosave.cfg")),
              "SIGTERM with a dialog open: the autosave state is written")
    finally:
        s.close()


SCENARIOS = {
    "MainWindowClosedByWindowManager": closed_by_window_manager,
    "MainWindowDestroyedFromOutside": destroyed_from_outside,
    "SigtermWithADialogOpen": sigterm_with_a_dialog_open,
}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
