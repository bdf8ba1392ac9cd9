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

Usage: gui_screen_texts.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_session import Session, check, until  # noqa: E402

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


def texts(exe, twin, build, name):
    s = Session(exe, twin, build, name, RIG, SETUP, 1280, 800, sweeping=False)
    try:
        run(s)
    finally:
        s.close()


def run(s):
    bar = until(lambda: (lambda p: p if "pnMessage" in p else None)(s.status_panels()), 30)
    if not check(bar, "the status bar shows the report of missing analyzers"):
        return
    message = bar["pnMessage"]
    check(message["tooltip"] == message["caption"] and len(message["tooltip"]) > 100,
          "the message panel's tooltip holds the whole report")
    # The pointer comes to rest on the panel; the tip comes after a pause.
    x, y = (message["rect"][0] + message["rect"][2]) // 2, (message["rect"][1] + message["rect"][3]) // 2
    s.screen.glide(x, y)
    shown = until(lambda: tooltips(s), 10)
    if check(shown, "resting on the message panel shows its tooltip"):
        time.sleep(0.3)
        tx, ty, tw, th = tooltips(s)[0]
        path = s.shot("tooltip")
        image = s.grab()
        ground, text, n = ink(image, (tx, ty, tx + tw, ty + th))
        check(tw > 100 and th > 10, "the tooltip is %dx%d at %d,%d" % (tw, th, tx, ty))
        check(text is not None and n >= 20, "the tooltip shows text (%s pixels of %s)" % (n, text))
        ratio = contrast(text, ground) if text else 0.0
        check(ratio >= 4.5, "its text %s on %s reads at %.2f:1 (at least 4.5:1; %s)" % (text, ground, ratio, path))
    # The pointer goes away; the tip goes.
    s.screen.glide(s.screen.width // 2, 40)
    until(lambda: not tooltips(s), 10)

    display = s.open_form(s.soft_key("Display"), "TDisplayFrm")
    if not check(display is not None, "the Display key opens the Display dialog"):
        return
    time.sleep(0.3)
    path = s.shot("display-dialog")
    image = s.grab()
    checked = 0
    for name, control in sorted(display.layout["controls"].items()):
        caption = control.get("caption", "").strip()
        if not caption or not (name.startswith("pn") or name.startswith("bt")):
            continue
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


SCENARIOS = {"ScreenTextsAt1280x800": texts}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
