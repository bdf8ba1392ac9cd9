#!/usr/bin/python3
"""Real-window tests of a program folder whose configured analyzers are
not the attached ones.

System/Setup.dat configures analyzers 1001 and 1002; the rig has 2101 and
2102. The program waits for its analyzers and says so in the status bar's
message panel, with what to do about it. On a screen of the scenario's
size, with the window manager:

- the main window comes up inside the screen and stays inside while the
  report shows, and so does it maximized;
- the report takes one line of the bar, which analyzers are not attached
  and which attached ones are not taken (read on the screen where the
  layout twin says the panel is); its tooltip holds the whole report with
  what to do; the "Not Ready" panel shows at the bar's right end, inside
  the screen;
- the Devices key is on the screen and opens the Device List; the remedy
  the report gives, done with the pointer (Remove Last until only port 1 is
  left, with serial number 00000000; Add Next once for each analyzer),
  makes 2101 and 2102 the ports (read over the SCPI socket).

Scenarios: OtherAnalyzers1280x800, OtherAnalyzers1920x1080.
Usage: gui_missing_analyzers.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_session import Session, check, steady, until  # noqa: E402

SETUP = "[Common]\r\nModelIndex=0\r\nAnalyzerCount=2\r\nAnalyzerSerial0=1001\r\nAnalyzerSerial1=1002\r\n"
RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=0\nSerial=2101\n[Analyzer 1]\nModel=0\nSerial=2102\n"
REPORT = ("Analyzers not attached: 00001001 (port 1), 00001002 (port 2). "
          "Attached, not configured: Arvel 00002101, Arvel 00002102.")
REMEDY = ("To use other analyzers than the configured ones: in the Devices dialog, press Remove Last until only "
          "port 1 is left and its serial number reads 00000000, then Add Next once for each analyzer.")
WARNING = (176, 111, 104)
PANEL = (128, 128, 128)


def share(image, rect, pred):
    """The share of the pixels of a screen rectangle for which pred holds."""
    box = image.crop(tuple(rect))
    pixels = list(box.getdata())
    return sum(1 for p in pixels if pred(p)) / max(1, len(pixels))


def inside(win, s):
    return (win is not None and win["x"] >= 0 and win["y"] >= 0 and win["x"] + win["w"] <= s.screen.width
            and win["y"] + win["h"] <= s.screen.height)


def where(win):
    return "%dx%d at %d,%d" % (win["w"], win["h"], win["x"], win["y"]) if win else "none"


def text_lines(image, rect, lines):
    """How many of the panel's line bands carry light text pixels."""
    left, top, right, bottom = rect
    band = (bottom - top) / lines
    seen = 0
    for i in range(lines):
        r = [left, int(top + i * band), right, int(top + (i + 1) * band)]
        if share(image, r, lambda p: min(p) > 200) > 0.01:
            seen += 1
    return seen


def other_analyzers(width, height):
    def scenario(exe, twin, build, name):
        s = Session(exe, twin, build, name, RIG, SETUP, width, height, sweeping=False)
        try:
            run(s)
        finally:
            s.close()
    return scenario


def run(s):
    main = s.main_window()
    check(inside(main, s), "the main window comes up inside the %dx%d screen (%s)"
          % (s.screen.width, s.screen.height, where(main)))
    check(s.query("SYST:READ?") == "0", "the program is not ready")
    # The report as the twin, on the same files, shows it; the program's
    # screen shows the message panel there.
    bar = until(lambda: (lambda p: p if "pnMessage" in p else None)(s.status_panels()), 30)
    if not check(bar, "the status bar shows the report"):
        return
    message, ready = bar["pnMessage"], bar["pnReady"]
    heights = {name: p["rect"][3] - p["rect"][1] for name, p in bar.items()}
    check(len(set(heights.values())) == 1, "every panel of the bar has the bar's height (%s)" % heights)
    check(message["caption"] == REPORT + " " + REMEDY, "the report and its remedy (%s)" % message["caption"])
    check(message["tooltip"] == message["caption"], "the tooltip holds the whole text")
    shown = message["shown"]
    check("\n" not in shown and (shown == REPORT or (shown.endswith("\u2026") and REPORT.startswith(shown[:-1]))),
          "the panel paints one line, the analyzers not attached and not taken (%r)" % shown)
    shown = until(lambda: share(s.grab(), message["rect"], lambda p: p == PANEL) > 0.5, 20)
    check(shown, "the program paints the message panel where the twin has it")
    s.shot("report")
    # For a while: the window keeps inside the screen.
    check(steady(lambda: inside(s.main_window(), s), 3.0),
          "the main window stays inside the screen while the report shows (%s)" % where(s.main_window()))
    main = s.main_window()
    image = s.grab()
    height = message["rect"][3] - message["rect"][1]
    line = ready["rect"][3] - ready["rect"][1]
    painted = text_lines(image, message["rect"], 1)
    check(height == line and height < 30 and painted == 1,
          "the report takes one line of a bar of one line (%d px, the Ready panel %d px, %d line with text)"
          % (height, line, painted))
    check(message["rect"][0] >= main["x"] and message["rect"][2] <= ready["rect"][0],
          "the message panel ends before the Ready panel (%s, %s)" % (message["rect"], ready["rect"]))
    check(ready["rect"][2] <= min(main["x"] + main["w"], s.screen.width) and line > 0,
          "the Not Ready panel is inside the window (%s)" % ready["rect"])
    check(ready["caption"] == "Not Ready: 2", "it reads Not Ready: 2 (%s)" % ready["caption"])
    check(share(image, ready["rect"], lambda p: p == WARNING) > 0.5,
          "the program paints the Not Ready panel there in the warning colour")

    key = s.soft_key("Devices")
    check(key[0] >= 0 and key[2] <= s.screen.width and key[3] <= s.screen.height,
          "the Devices key is on the screen (%s)" % key)
    devices = s.open_form(key, "TDeviceListFrm")
    if not check(devices is not None, "the Devices key opens the Device List"):
        return
    check(inside(devices.window, s), "the Device List is inside the screen (%s)" % where(devices.window))
    s.shot("devices")
    # The remedy: Remove Last until port 1 alone is left, with no serial
    # number; here twice (the in-process test of the dialog counts the
    # presses the rows need).
    # The first press takes port 2 away, the second clears port 1's serial
    # number: each is seen taken before the next.
    for i, done in enumerate((lambda: s.query("DEV:COUN?") == "1", lambda: s.query("DEV:SER? 1") == "00000000")):
        devices.click("btRemoveLast")
        check(until(done, 10), "Remove Last, press %d, is taken" % (i + 1))
        s.shot("remove-last-%d" % (i + 1))
    check(s.query("SYST:READ?") == "0" and s.query("DEV:COUN?") == "1", "one port is left, not ready")
    devices.click("btAddNext")
    check(until(lambda: s.query("SYST:READ?") == "1", 30), "Add Next takes an attached analyzer")
    check(s.query("DEV:SER? 1") == "00002101", "port 1 is 2101 (%s)" % s.query("DEV:SER? 1"))
    s.shot("add-next-1")
    devices.click("btAddNext")
    check(until(lambda: s.query("DEV:COUN?") == "2" and s.query("SYST:READ?") == "1", 30),
          "a second Add Next takes the other one")
    check(s.query("DEV:SER? 2") == "00002102", "port 2 is 2102 (%s)" % s.query("DEV:SER? 2"))
    gui_session.e2e_program.wait_sweeping(s.inst, "the two analyzers sweep")
    s.shot("add-next-2")
    devices.click("btOk")
    check(devices.gone(), "Ok closes the Device List")
    s.shot("taken")
    s.screen.maximize(main["id"])
    until(lambda: s.main_window()["w"] > main["w"] and inside(s.main_window(), s), 10)
    check(steady(lambda: inside(s.main_window(), s), 1.0),
          "maximized, the main window fills the screen and no more (%s)" % where(s.main_window()))
    s.shot("maximized")
    check(s.errors() == [], "no remote errors")


SCENARIOS = {
    "OtherAnalyzers1280x800": other_analyzers(1280, 800),
    "OtherAnalyzers1920x1080": other_analyzers(1920, 1080),
}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
