#!/usr/bin/python3
"""Real-window test of the printed report on the desktop.

- ReportShowsOnTheDesktop: the program's folder as installed (the document
  automation adapter beside the program, the print template in Image/);
  the Print dialog's "Print with MS Word" brings the report up as a window
  of the office titled "Print Preview", its document made from the
  template with the analyzer's model and serial number and the screen
  image in it, left unsaved for the user; a second report comes up
  beside the first from the same office. The program ends through its
  window; the office keeps the reports on the screen, and ends once they
  are closed.

The office's document is read back through the office itself
(tests/app/word_office/office_tool.py). Skipped (exit code 77) where the
office (soffice) or its Python binding is missing, as the office tests
are.

Usage: gui_report.py <ovra> <ovra_layout_twin> <build folder> <scenario>"""
import base64
import io
import os
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_session  # noqa: E402
from gui_session import Session, check, steady, until  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=1\nSerial=1001\n"
SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n"
OFFICE_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "word_office", "office_tool.py")
NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
}


def office_installed():
    return shutil.which("soffice") and subprocess.run(
        ["/usr/bin/python3", "-c", "import uno"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def offices(profile):
    """The running offices (soffice.bin) with the profile, as (pid, pipe)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if not args or os.path.basename(args[0]) != "soffice.bin":
            continue
        if not any(a.startswith("-env:UserInstallation=") and a.endswith(profile) for a in args):
            continue
        pipe = [a[len("--accept=pipe,name="):].split(";")[0] for a in args if a.startswith("--accept=pipe,name=")]
        found.append((int(entry), pipe[0] if pipe else ""))
    return found


def end_offices(profile):
    """Ends the offices of the profile, the launcher in front of each (its
    process group) with it."""
    for pid, _ in offices(profile):
        try:
            os.killpg(os.getpgid(pid), signal.SIGKILL)
        except ProcessLookupError:
            pass
    until(lambda: not offices(profile), 20)


def windows_titled(screen, title):
    """The mapped top-level windows of any client titled title, as (window
    id, process number)."""
    from Xlib import X
    from Xlib.error import XError
    clients = screen.root.get_full_property(screen.atom("_NET_CLIENT_LIST"), X.AnyPropertyType)
    found = []
    for wid in (clients.value if clients else []):
        win = screen.d.create_resource_object("window", wid)
        try:
            name = win.get_full_property(screen.atom("_NET_WM_NAME"), screen.atom("UTF8_STRING"))
            name = name.value.decode() if name else (win.get_wm_name() or "")
            if name != title or win.get_attributes().map_state != X.IsViewable:
                continue
            pid = win.get_full_property(screen.atom("_NET_WM_PID"), X.AnyPropertyType)
            found.append((wid, pid.value[0] if pid else 0))
        except XError:
            continue
    return found


def activate(screen, wid):
    """Asks the window manager to bring the window forward and focus it,
    as a task bar does."""
    from Xlib import X
    from Xlib.protocol import event
    win = screen.d.create_resource_object("window", wid)
    ev = event.ClientMessage(window=win, client_type=screen.atom("_NET_ACTIVE_WINDOW"),
                             data=(32, [2, X.CurrentTime, 0, 0, 0]))
    screen.root.send_event(ev, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
    screen.d.flush()
    return until(lambda: screen.active() == wid, 10)


def documents(pipe, folder):
    """The office's open text documents, each (paragraphs with "[image]"
    where an image stands, the images, modified flag, title)."""
    from PIL import Image
    os.makedirs(folder, exist_ok=True)
    run = subprocess.run(["/usr/bin/python3", OFFICE_TOOL, "export", pipe, folder], capture_output=True, text=True,
                         timeout=120)
    check(run.returncode == 0, "the office's documents are exported (%s)" % run.stdout.strip())
    docs = []
    for line in run.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) < 3:
            continue
        body = ET.parse(fields[0]).getroot().find("office:body/office:text", NS)
        paragraphs, images = [], []
        for p in body.iter("{%s}p" % NS["text"]):
            text = p.text or ""
            for child in p:
                if child.tag == "{%s}frame" % NS["draw"]:
                    text += "[image]"
                    data = child.find(".//office:binary-data", NS)
                    if data is not None:
                        images.append(Image.open(io.BytesIO(base64.b64decode(data.text))))
                elif child.tag == "{%s}s" % NS["text"]:
                    text += " " * int(child.get("{%s}c" % NS["text"], "1"))
                else:
                    text += "".join(child.itertext())
                text += child.tail or ""
            paragraphs.append(text)
        docs.append((paragraphs, images, fields[1] == "1", fields[2]))
    return docs


def report_on_the_desktop(exe, twin, build, name):
    if not office_installed():
        gui_session.skip("LibreOffice Writer (soffice) or its Python binding (python3-uno) is not installed")
    s = Session(exe, twin, build, name, RIG, SETUP)
    profile = s.prog.file("System", "Office")
    try:
        shutil.copy2(os.path.join(build, "libovra-word-adapter.so"), s.prog.folder)
        os.makedirs(s.prog.file("Image"), exist_ok=True)
        shutil.copy2(os.path.join(build, "Image", "PrintTemplate.dotx"), s.prog.file("Image"))
        identity = [f.strip() for f in s.query("*IDN?").split(",")]
        filled = ["Measurement Report", "Analyzer: " + identity[1], "Serial number: " + identity[2], "[image]"]

        printer = s.open_form(s.soft_key("Print"), "TPrintFrm")
        if not check(printer is not None, "the Print key opens the Print dialog"):
            return
        began = time.time()
        printer.click("btPrintWithWord")
        preview = until(lambda: windows_titled(s.screen, "Print Preview"), 180, 0.1)
        if not check(bool(preview), "the report comes up as a window titled Print Preview (%.1f s)"
                     % (time.time() - began)):
            s.shot("no-report")
            return
        running = offices(profile)
        check(len(running) == 1, "one office runs with the program's own profile")
        check(len(preview) == 1 and preview[0][1] == running[0][0], "the window is the office's")
        time.sleep(1)
        s.shot("print-preview")
        check(until(printer.is_open, 10), "the Print dialog is back")

        docs = documents(running[0][1], s.prog.file("export1"))
        if check(len(docs) == 1, "the office holds one document (%d)" % len(docs)):
            paragraphs, images, modified, title = docs[0]
            check(paragraphs == filled,
                  "the template is filled with the model and serial number and the image (%s)" % paragraphs)
            graph = s.twin.ask("size %d %d" % (s.main_window()["w"], s.main_window()["h"]))["graph"]
            check(len(images) == 1 and images[0].size[0] == graph[2] - graph[0]
                  and images[0].size[1] >= graph[3] - graph[1],
                  "the image is the screen image of the graph area (%s, graph %s)"
                  % ([i.size for i in images], graph))
            check(title == "Print Preview", "the document's window is titled Print Preview (%s)" % title)
            check(modified, "the report is left unsaved for the user")

        # Back to the program (the report's window stands over it; a task
        # bar brings a window forward): a second report while the first is
        # open comes up in a window of its own from the same office.
        check(activate(s.screen, printer.window["id"]), "the Print dialog is in front again")
        printer.click("btPrintWithWord")
        both = until(lambda: (lambda w: w if len(w) == 2 else None)(windows_titled(s.screen, "Print Preview")),
                     120, 0.1)
        check(both is not None and all(pid == running[0][0] for _, pid in both),
              "the second report comes up beside the first, from the same office (%s)" % both)
        check(offices(profile) == running, "no other office started")
        s.shot("second-report")
        docs = documents(running[0][1], s.prog.file("export2"))
        check(len(docs) == 2 and all(d[0] == filled and len(d[1]) == 1 for d in docs),
              "both documents hold the filled template and an image")

        # The program ends; the reports stay with the user.
        check(activate(s.screen, printer.window["id"]), "the Print dialog is in front again")
        printer.click("btOk")
        check(printer.gone(), "the Print dialog closes on OK")
        s.screen.close_window(s.main_window()["id"])
        rc = s.prog.wait(60)
        check(rc == 0, "the program ends through its window (%s)" % rc)
        check(steady(lambda: offices(profile) == running, 2.0, 0.1), "the office runs on after the program")
        check(len(windows_titled(s.screen, "Print Preview")) == 2, "the reports stay on the screen")
        s.shot("program-ended")
        check(len(documents(running[0][1], s.prog.file("export3"))) == 2, "the reports are still open in the office")
        # The user closes them (without saving, as the office's own question
        # allows); then nothing holds the office.
        run = subprocess.run(["/usr/bin/python3", OFFICE_TOOL, "close", running[0][1]], capture_output=True,
                             text=True, timeout=120)
        check(run.returncode == 0, "the reports are closed (%s)" % run.stdout.strip())
        check(until(lambda: not offices(profile), 30), "the office ends once its last document is closed")
    finally:
        end_offices(profile)
        s.close()


SCENARIOS = {
    "ReportShowsOnTheDesktop": report_on_the_desktop,
}

if __name__ == "__main__":
    sys.exit(gui_session.main(SCENARIOS, sys.argv))
