"""The real window system of the GUI tests, and the program on it.

Session starts Xvfb with a window manager (openbox), so that windows gain
and lose activation and focus as on a desktop, and starts the built
program on it through Qt's xcb platform with its SCPI socket on. The
pointer and the keys go through XTest (python-xlib), as a person's would:
the pointer glides onto an item in a few moves, presses and releases.

Where an item sits comes from the layout twin (ovra_layout_twin): the
program's own modules and forms made off screen, brought into the state
the program saved and to the size its main window has, and asked for the
rectangles of the soft keys, the graph's hot areas and the controls of a
form. A form of the program is found on the screen as the newest window
of the program whose size is the size the twin gives that form; the
twin's rectangles are then taken from that window's corner. No pixel is
guessed here.

Each step saves a screenshot as <shots>/<NN>-<step>.png (below the build
folder) for review. When Xvfb cannot start the test is skipped (exit code
77) with the reason, or fails where the continuous integration runs
(CI=true); every other trouble is a failure."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import e2e_program  # noqa: E402
from e2e_program import check, free_port, open_instrument, wait_listening  # noqa: E402

SKIPPED = e2e_program.SKIPPED


def skip(why):
    """A missing dependency: skipped, or a failure under CI=true."""
    e2e_program.missing(why)


def until(pred, seconds=20.0, step=0.02):
    """Polls pred until it answers something true or the deadline passes;
    its last answer."""
    end = time.time() + seconds
    while True:
        value = pred()
        if value or time.time() > end:
            return value
        time.sleep(step)


def steady(pred, seconds, step=0.02):
    """Whether pred holds at every look through the next seconds (False at
    the first look where it does not): an absence, or a state that must
    last, sampled over a window long enough for a late fault to show."""
    end = time.time() + seconds
    while time.time() < end:
        if not pred():
            return False
        time.sleep(step)
    return bool(pred())


# The texts of a channel whose place and look do not follow the measured
# values: the program paints them as its twin does.
STEADY = ("Status", "Title", "BandLabel")


def rgb(hexcolour):
    v = int(hexcolour, 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


def glyphs(text):
    """The pixels the text sets within its rect, as the twin tells them
    ("texts ink"): a boolean array of the rect's rows and columns."""
    import base64
    import numpy
    w, h = text["rect"][2] - text["rect"][0], text["rect"][3] - text["rect"][1]
    bits = numpy.unpackbits(numpy.frombuffer(base64.b64decode(text["ink"]), dtype=numpy.uint8))
    return bits[:w * h].reshape(h, w).astype(bool)


def inked(image, text, dx, dy):
    """The share of the text's glyph pixels that the screen (an array of
    rows of (red, green, blue)) shows in its colour where the twin puts the
    text, shifted by dx, dy (0 where it lies off the screen)."""
    import numpy
    mask = glyphs(text)
    left, top = text["rect"][0] + dx, text["rect"][1] + dy
    h, w = mask.shape
    if not mask.any() or left < 0 or top < 0 or top + h > image.shape[0] or left + w > image.shape[1]:
        return 0.0
    region = image[top:top + h, left:left + w]
    close = (numpy.abs(region - numpy.array(rgb(text["colour"]), dtype=numpy.int16)) <= 40).all(axis=2)
    return float(close[mask].mean())


def settled(s, what, seconds=300):
    """Waits until the program painted its window in the state it has: the
    twin, brought into the program's state and size, tells what each shown
    channel lays out (its status lines, titles, read-outs with their
    values, counts of what is left out, the sign, with their places); the
    program announces what its channels show once the window system shows
    it (Session.painted). Once every channel announces what the twin tells,
    the screen is grabbed: it shows every status line, title and band label
    of the twin's texts, whole. No step decides by time: a program that is
    slow is waited for, one that paints something else fails. Answers
    (main window, graph, texts, screen pixels), or None (a failed check)."""
    import numpy
    end = time.time() + seconds
    main = None
    while time.time() < end:
        now = s.main_window()
        if main is None or (now["w"], now["h"]) != (main["w"], main["h"]):
            # The twin in the program's state and at the window's size, its
            # channels measured (it sweeps on its own after a load).
            main = s.sync()
            s.twin.ask("measured")
        if s.painted_as_twin(min(10, max(0.1, end - time.time()))) is None:
            continue
        graph = {c["channel"]: c for c in s.twin.ask("graph")["channels"]}
        texts = {c["channel"]: c for c in s.twin.ask("texts ink")["channels"]}

        def progress(ch, t):
            a = graph[ch]["fields"]["Averaging"] if ch in graph else [0, 0, 0, 0]
            x, y = (t["rect"][0] + t["rect"][2]) // 2, (t["rect"][1] + t["rect"][3]) // 2
            return a[0] <= x < a[2] and a[1] <= y < a[3]
        # The averaging progress follows the sweeps of each side: its place
        # is the twin's, its digits need not be.
        steady = [t for ch, c in texts.items() for t in c["texts"]
                  if t["kind"] in STEADY and t["letters"][3] > t["letters"][1] and not progress(ch, t)]
        a = numpy.asarray(s.grab(), dtype=numpy.int16)
        missing = [t["text"] for t in steady if inked(a, t, main["x"], main["y"]) < 0.98]
        if check(steady and not missing, "%s: the screen shows the texts the program says it painted (%s missing)"
                 % (what, missing[:6])):
            return main, graph, texts, a
        return None
    check(False, "%s: the program paints what its layout shows at the window's size (it says %s; the layout %s)"
          % (what, s.painted(), {c["key"]: c["state"] for c in s.twin.ask("painted")["channels"]}))
    return None


def form_command(cls, args):
    """The twin's command for the layout of a form (blanks of a value as
    %20)."""
    return "form " + cls + "".join(" %s=%s" % (k, str(v).replace(" ", "%20")) for k, v in args.items())


def centre(rect):
    return ((rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2)


def shifted(rect, dx, dy):
    return [rect[0] + dx, rect[1] + dy, rect[2] + dx, rect[3] + dy]


class GraphRect(list):
    """A rectangle of an item painted on a channel graph. The graph lights
    up one item per pointer move, so a click on it comes from outside the
    graph, where every light went out (see Session.click_rect)."""


class Screen:
    """Xvfb with openbox, reached through python-xlib.

    The server is used once it answers a connection: Xvfb names its display
    before a client can always reach it, so the connection is tried again
    for up to answer_seconds. A server that never answers (or never names
    a display, or ends) is stopped and another started, up to attempts
    times; none answering is an Xvfb that cannot start (skipped, or a
    failure under CI=true)."""

    def __init__(self, width=1280, height=1024, answer_seconds=20.0, attempts=3):
        if not shutil.which("Xvfb"):
            skip("Xvfb is not installed")
        # The rest comes with tools/deps.sh as Xvfb does: missing, it fails.
        from Xlib import X, XK, display  # noqa: F401
        from Xlib.ext import xtest  # noqa: F401
        self.width, self.height = width, height
        self.procs = []
        self.writers = []
        self.starts = 0
        self.d = None
        why = "no display was named"
        for _ in range(attempts):
            xvfb, name = self._start_xvfb(answer_seconds)
            self.d = self._connect(xvfb, name, answer_seconds) if name else None
            if self.d is not None:
                self.name = name
                break
            why = ("display %s did not answer within %g s" % (name, answer_seconds) if name
                   else "Xvfb named no display")
            self._stop(xvfb)
            self.procs.remove(xvfb)
        if self.d is None:
            self.close()
            skip("Xvfb did not start (%d tries; the last: %s)" % (attempts, why))
        self.root = self.d.screen().root
        if not shutil.which("openbox"):
            self.close()
            raise RuntimeError("openbox is not installed (tools/deps.sh installs it)")
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=self.name),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wm = self.atom("_NET_SUPPORTING_WM_CHECK")
        if not until(lambda: self.root.get_full_property(wm, 0), 20):
            self.close()
            raise RuntimeError("the window manager did not start")
        self.x, self.y = self.width // 2, self.height // 2
        self.warp(self.x, self.y)

    def _start_xvfb(self, seconds):
        """Starts an Xvfb that picks a free display; (process, ":N"), the
        name None when it named none within seconds."""
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                                 "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp", "-noreset"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        self.starts += 1
        number = b""
        end = time.time() + seconds
        import select
        while not number.endswith(b"\n"):
            left = end - time.time()
            if left <= 0 or not select.select([r], [], [], left)[0]:
                break
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        return xvfb, (":" + number.decode().strip() if number.strip().isdigit() else None)

    @staticmethod
    def _connect(xvfb, name, seconds):
        """A connection to the display once the server answers; None when
        it does not within seconds or its process ended."""
        from Xlib import display, error
        end = time.time() + seconds
        while True:
            try:
                return display.Display(name)
            except (error.DisplayError, OSError):
                if xvfb.poll() is not None or time.time() > end:
                    return None
                time.sleep(0.05)

    @staticmethod
    def _stop(p):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def atom(self, name):
        return self.d.intern_atom(name)

    def close(self):
        self.finish_shots()
        if self.d is not None:
            try:
                self.d.close()
            except Exception:  # noqa: BLE001 - the server may be gone
                pass
            self.d = None
        for p in reversed(self.procs):
            self._stop(p)

    # --- Windows -------------------------------------------------------------
    def windows(self, pid):
        """The managed windows of a process, bottom to top, each a dict with
        id, x, y, w, h (client area in screen pixels)."""
        from Xlib import X
        from Xlib.error import XError
        prop = self.root.get_full_property(self.atom("_NET_CLIENT_LIST_STACKING"), X.AnyPropertyType)
        out = []
        for wid in (prop.value if prop else []):
            win = self.d.create_resource_object("window", wid)
            try:
                p = win.get_full_property(self.atom("_NET_WM_PID"), X.AnyPropertyType)
                if not p or p.value[0] != pid:
                    continue
                attrs = win.get_attributes()
                if attrs.map_state != X.IsViewable:
                    continue
                g = win.get_geometry()
                t = win.translate_coords(self.root, 0, 0)
                out.append({"id": wid, "x": -t.x, "y": -t.y, "w": g.width, "h": g.height,
                            "name": win.get_wm_name() or ""})
            except XError:
                continue
        return out

    def active(self):
        from Xlib import X
        p = self.root.get_full_property(self.atom("_NET_ACTIVE_WINDOW"), X.AnyPropertyType)
        return p.value[0] if p and len(p.value) else 0

    def maximize(self, wid):
        """Asks the window manager to maximize the window, as its title bar
        button does."""
        from Xlib import X
        from Xlib.protocol import event
        win = self.d.create_resource_object("window", wid)
        data = [1, self.atom("_NET_WM_STATE_MAXIMIZED_VERT"), self.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 1, 0]
        ev = event.ClientMessage(window=win, client_type=self.atom("_NET_WM_STATE"), data=(32, data))
        self.root.send_event(ev, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.d.flush()

    def resize(self, wid, width, height):
        """Asks for a new size of the window, as dragging its border does
        (the window manager holds it to the window's minimum size)."""
        self.d.create_resource_object("window", wid).configure(width=width, height=height)
        self.d.sync()

    def close_window(self, wid):
        """Asks the window manager to close the window, as its title bar's
        close button does."""
        from Xlib import X
        from Xlib.protocol import event
        win = self.d.create_resource_object("window", wid)
        ev = event.ClientMessage(window=win, client_type=self.atom("_NET_CLOSE_WINDOW"), data=(32, [0, 2, 0, 0, 0]))
        self.root.send_event(ev, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.d.flush()

    def destroy_window(self, wid):
        """Destroys another client's window, as a misbehaving desktop tool
        can."""
        self.d.create_resource_object("window", wid).destroy()
        self.d.sync()

    def watch(self, wid):
        """Starts to record when the window is unmapped and mapped."""
        from Xlib import X
        win = self.d.create_resource_object("window", wid)
        win.change_attributes(event_mask=X.StructureNotifyMask)
        self.d.sync()
        self.map_events()

    def map_events(self):
        """The unmap ("hide") and map ("show") events recorded since the
        last call, in order, as (what, window id)."""
        from Xlib import X
        out = []
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == X.UnmapNotify:
                out.append(("hide", e.window.id))
            elif e.type == X.MapNotify:
                out.append(("show", e.window.id))
        return out

    # --- Pointer and keys --------------------------------------------------------
    def warp(self, x, y):
        from Xlib import X
        from Xlib.ext import xtest
        xtest.fake_input(self.d, X.MotionNotify, x=int(x), y=int(y))
        self.d.sync()
        self.x, self.y = int(x), int(y)

    def glide(self, x, y, steps=5):
        """Moves the pointer onto (x, y) in a few moves and then twice more
        within a pixel of it, as a hand comes to rest: the program sees the
        pointer arrive and stay (an item under the pointer may take one
        move to light up and another for its neighbour to go dark; the
        pauses keep the window system from merging the moves)."""
        x0, y0 = self.x, self.y
        for i in range(1, steps + 1):
            self.warp(x0 + (x - 1 - x0) * i // steps, y0 + (y - y0) * i // steps)
            time.sleep(0.012)
        for dx in (1, 0):
            time.sleep(0.03)
            self.warp(x + dx, y)
        time.sleep(0.03)

    def button(self, press, number=1):
        from Xlib import X
        from Xlib.ext import xtest
        xtest.fake_input(self.d, X.ButtonPress if press else X.ButtonRelease, number)
        self.d.sync()

    def click(self, x, y, number=1):
        self.glide(x, y)
        self.button(True, number)
        time.sleep(0.04)
        self.button(False, number)
        time.sleep(0.03)

    def double_click(self, x, y, number=1):
        self.glide(x, y)
        for _ in range(2):
            self.button(True, number)
            time.sleep(0.03)
            self.button(False, number)
            time.sleep(0.05)

    def key(self, name):
        """One key by its X keysym name ("1", "Return", "Escape", "minus",
        "period", "BackSpace")."""
        from Xlib import X, XK
        from Xlib.ext import xtest
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        if not code:
            raise ValueError("no key for " + name)
        xtest.fake_input(self.d, X.KeyPress, code)
        self.d.sync()
        time.sleep(0.01)
        xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()
        time.sleep(0.02)

    def type(self, text):
        names = {"-": "minus", ".": "period", " ": "space", "_": "underscore"}
        for ch in text:
            if ch.isupper():
                from Xlib import X, XK
                from Xlib.ext import xtest
                shift = self.d.keysym_to_keycode(XK.string_to_keysym("Shift_L"))
                xtest.fake_input(self.d, X.KeyPress, shift)
                self.key(ch.lower())
                xtest.fake_input(self.d, X.KeyRelease, shift)
                self.d.sync()
            else:
                self.key(names.get(ch, ch))

    def shot(self, path):
        """Grabs the screen now and writes it as a PNG file meanwhile."""
        import threading
        from PIL import ImageGrab
        image = ImageGrab.grab(xdisplay=self.name)
        writer = threading.Thread(target=lambda: image.save(path, compress_level=1))
        writer.start()
        self.writers.append(writer)

    def finish_shots(self):
        for w in self.writers:
            w.join()
        self.writers = []


class Twin:
    """The layout twin in a folder of its own with copies of the program's
    settings and rig."""

    def __init__(self, exe, program_folder):
        self.folder = tempfile.mkdtemp(prefix="ovra_twin_")
        os.makedirs(os.path.join(self.folder, "System"))
        for name in ("Setup.dat", "SimRig.ini"):
            src = os.path.join(program_folder, "System", name)
            if os.path.exists(src):
                text = open(src, encoding="latin-1").read().replace("Watch=1", "Watch=0")
                with open(os.path.join(self.folder, "System", name), "w", encoding="latin-1", newline="") as f:
                    f.write(text)
        runtime = os.path.join(self.folder, "run")
        os.makedirs(runtime, 0o700)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
        env.pop("DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.proc = subprocess.Popen([exe, self.folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)
        first = self._line(90)
        if not first or "ready" not in first:
            raise RuntimeError("the layout twin did not start")

    def _line(self, seconds=30):
        """The next answer; lines that are no answer (a module's own
        output) are passed over."""
        import select
        end = time.time() + seconds
        while True:
            ready, _, _ = select.select([self.proc.stdout], [], [], max(0.0, end - time.time()))
            if not ready:
                return None
            line = self.proc.stdout.readline()
            if not line:
                return None
            if line.startswith("{"):
                return json.loads(line)

    def ask(self, command, seconds=300):
        """The twin's answer to the command. A twin slowed by a sanitizer
        and a loaded machine (sixteen channels painted again and again for
        their warnings) is waited for up to five minutes."""
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        answer = self._line(seconds)
        if answer is None:
            raise RuntimeError("the layout twin %s %s" % ("ended at" if self.proc.poll() is not None
                                                          else "did not answer", command))
        if "error" in answer:
            raise RuntimeError("the layout twin: %s: %s" % (command, answer["error"]))
        return answer

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.flush()
                self.proc.wait(20)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class Form:
    """A form of the program on the screen: its window and the twin's
    rectangles of its controls, in screen pixels."""

    def __init__(self, session, cls, window, layout):
        self.session, self.cls, self.window, self.layout = session, cls, window, layout

    def refresh(self):
        """Reads the window's place again (a dialog hidden for a child
        comes back in front, where it may stand elsewhere)."""
        for w in self.session.windows():
            if w["id"] == self.window["id"]:
                self.window = w
        return self

    def rect(self, name):
        c = self.layout["controls"].get(name)
        if not c:
            raise KeyError("%s shows no control %s" % (self.cls, name))
        self.refresh()
        return shifted(c["rect"], self.window["x"], self.window["y"])

    def has(self, name):
        return name in self.layout["controls"]

    def caption(self, name):
        return self.layout["controls"][name].get("caption", "")

    def click(self, name):
        self.session.click_rect(self.rect(name))

    def row(self, text, grid="sgList"):
        """The screen rectangle of the list row that shows text."""
        self.refresh()
        for r in self.layout["controls"][grid]["rows"]:
            if r["text"].strip() == text:
                return shifted(r["rect"], self.window["x"], self.window["y"])
        raise KeyError("%s lists no row %r" % (self.cls, text))

    def cell(self, row, col, grid="sgList"):
        """The screen rectangle of a list cell by its row (from 0 below the
        fixed rows) and column."""
        self.refresh()
        for r in self.layout["controls"][grid]["rows"]:
            if r["row"] == row and r["col"] == col:
                return shifted(r["rect"], self.window["x"], self.window["y"])
        raise KeyError("%s shows no cell %d, %d" % (self.cls, row, col))

    def relayout(self, **args):
        """Asks the twin again (after a sync) for the form's controls."""
        self.layout = self.session.twin.ask(form_command(self.cls, args))
        return self

    def click_row(self, text, grid="sgList"):
        self.session.click_rect(self.row(text, grid))

    def gone(self, seconds=10):
        """Whether the form's window went away."""
        return until(lambda: not any(w["id"] == self.window["id"] for w in self.session.windows()), seconds)

    def is_open(self):
        return any(w["id"] == self.window["id"] for w in self.session.windows())


class Session:
    """One scenario: the screen, the program on it with its socket and
    pyvisa session, the twin, and the screenshots of its steps.

    build: the build folder; name: the scenario (its shots go to
    build/gui-shots/<name>); rig: System/SimRig.ini; setup: System/Setup.dat;
    sweeping: wait until the analyzers sweep and maximize the main window
    (else the window keeps the size the program gave it)."""

    def __init__(self, exe, twin_exe, build, name, rig, setup=None, width=1280, height=1024, sweeping=True):
        self.name = name
        self.sweeping = sweeping
        self.shots = os.path.join(build, "gui-shots", name)
        shutil.rmtree(self.shots, ignore_errors=True)
        os.makedirs(self.shots)
        self.step = 0
        self.screen = Screen(width, height)
        self.twin = None
        self.inst = None
        self.rm = None
        self.prog = e2e_program.Program(exe, prefix="ovra_gui_", rig=rig, setup=setup)
        try:
            self._start()
            self.twin = Twin(twin_exe, self.prog.folder)
        except BaseException:
            # Nothing started is left behind (the program would sweep on
            # unseen, its X server with it).
            self.close()
            raise

    def _start(self):
        # The program tells what its channels show once they are on the
        # screen (Session.painted).
        env = dict(e2e_program.environment(self.prog.folder), QT_QPA_PLATFORM="xcb", DISPLAY=self.screen.name,
                   OVRA_ANNOUNCE_PAINTS="1")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.prog.port = free_port()
        self.prog.proc = subprocess.Popen([self.prog.exe, "EnableSocket:%d" % self.prog.port], cwd=self.prog.folder,
                                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_listening(self.prog.port, self.prog.proc, 90):
            raise RuntimeError("the program did not open its socket")
        import pyvisa
        self.rm = pyvisa.ResourceManager("@py")
        self.inst = open_instrument(self.rm, self.prog.port)
        if self.sweeping:
            e2e_program.wait_sweeping(self.inst, "the analyzers sweep")
        main = until(lambda: self.main_window(), 30)
        if not main:
            raise RuntimeError("the program shows no main window")
        if not self.sweeping:
            return
        self.screen.maximize(main["id"])
        until(lambda: self.main_window()["w"] > main["w"], 10)
        time.sleep(0.3)

    def close(self):
        if self.inst is not None:
            try:
                self.inst.close()
            except Exception:  # noqa: BLE001 - the program may be gone
                pass
        if self.twin is not None:
            self.twin.close()
        self.prog.remove(grace=20)
        self.screen.close()

    # --- The program's windows ------------------------------------------------------
    def alive(self):
        return self.prog.proc.poll() is None

    def windows(self):
        return self.screen.windows(self.prog.proc.pid)

    def main_window(self):
        """The main window: the program's largest window."""
        ws = self.windows()
        return max(ws, key=lambda w: w["w"] * w["h"]) if ws else None

    def grab(self):
        """The whole screen as an RGB picture."""
        from PIL import ImageGrab
        return ImageGrab.grab(xdisplay=self.screen.name).convert("RGB")

    def painted(self):
        """What the program says its channels show on the screen now (its
        test aid, OVRA_ANNOUNCE_PAINTS): channel key -> state, from the X
        property _OVRA_PAINTED of its main window, which it sets after the
        pixels of the paint went to the X server (a grab after this read
        shows them)."""
        from Xlib import X
        from Xlib.error import XError
        main = self.main_window()
        if not main:
            return {}
        try:
            win = self.screen.d.create_resource_object("window", main["id"])
            prop = win.get_full_property(self.screen.atom("_OVRA_PAINTED"), X.AnyPropertyType)
        except XError:
            return {}
        out = {}
        text = prop.value.decode("utf-8") if prop and isinstance(prop.value, bytes) else ""
        for line in text.split("\n"):
            if "=" in line:
                key, state = line.split("=", 1)
                out[key] = state
        return out

    def painted_as_twin(self, seconds=30):
        """The screen (a grab) once the program says that every channel the
        twin shows is painted as the twin lays it out in its state now (the
        pointer where the twin's is); None when that does not come within
        seconds."""
        def same():
            # The twin asked each time: its own sweeps may still change
            # what it lays out (a limit test's verdict).
            want = {c["key"]: c["state"] for c in self.twin.ask("painted")["channels"]}
            return want and all(self.painted().get(k) == v for k, v in want.items())
        return self.grab() if until(same, seconds, 0.1) else None

    def status_panels(self):
        """The twin's status bar at the program's window size: name -> panel
        (rect in screen pixels)."""
        main = self.sync()
        out = {}
        for p in self.twin.ask("status")["panels"]:
            p["rect"] = shifted(p["rect"], main["x"], main["y"])
            out[p["name"]] = p
        return out

    def sync(self):
        """Brings the twin into the program's state: the state the program
        saves now (outside its State folder, whose files the file chooser
        lists), at the size of its main window. Answers the main window."""
        os.makedirs(self.prog.file("Twin"), exist_ok=True)
        self.inst.write('MMEM:STOR:STAT "Twin/sync.cfg"')
        self.inst.query("*OPC?")
        self.twin.ask("load " + self.prog.file("Twin", "sync.cfg"))
        main = self.main_window()
        size = self.twin.ask("size %d %d" % (main["w"], main["h"]))["size"]
        if size != [main["w"], main["h"]]:
            raise RuntimeError("the twin's main window is %s, the program's %dx%d" % (size, main["w"], main["h"]))
        return main

    def mirror(self, folder):
        """Copies the files of one of the program's folders to the twin's,
        so that a file chooser lists the same rows in both."""
        src, dst = self.prog.file(folder), os.path.join(self.twin.folder, folder)
        shutil.rmtree(dst, ignore_errors=True)
        if os.path.isdir(src):
            shutil.copytree(src, dst)

    def soft_key(self, caption):
        """The screen rectangle of a soft key by its caption."""
        main = self.sync()
        for k in self.twin.ask("keys")["keys"]:
            if k["caption"] == caption:
                return shifted(k["rect"], main["x"], main["y"])
        raise KeyError("no soft key " + caption)

    def graph(self, channel=0):
        """The hot areas of a shown channel window, in screen pixels."""
        main = self.sync()
        for c in self.twin.ask("graph")["channels"]:
            if c["channel"] == channel:
                return GraphAreas(c, main["x"], main["y"])
        raise KeyError("channel %d is not shown" % channel)

    def _approach(self, rect):
        """The centre of rect, where the pointer comes to rest."""
        x, y = centre(rect)
        if isinstance(rect, GraphRect):
            # Out of the program's window (onto the window manager's title
            # bar) and straight onto the item: the graph puts out every
            # light when the pointer leaves it, and the item is then the
            # only one to light up, however the moves are merged.
            main = self.main_window()
            self.screen.warp(main["x"] + main["w"] // 2, max(0, main["y"] - 4))
            time.sleep(0.04)
            self.screen.warp(x, y)
        return x, y

    def click_rect(self, rect, number=1):
        self.screen.click(*self._approach(rect), number)

    def double_click_rect(self, rect, number=1):
        self.screen.double_click(*self._approach(rect), number)

    def press_soft_key(self, caption):
        self.click_rect(self.soft_key(caption))

    def window_ids(self):
        return {w["id"] for w in self.windows()}

    def wait_form(self, cls, seconds=15, exclude=(), settle=0.0, **args):
        """The form of the class once the program shows it: the newest
        window of the program with the size the twin gives that form
        (none of the windows in exclude). With settle, the form that is
        still the newest after settle seconds: a double click opens a form
        on its first release and its replacement on its second, and a slow
        program (a sanitizer build) shows the second one later."""
        layout = self.twin.ask(form_command(cls, args))
        w, h = layout["size"]
        main = self.main_window()

        def find():
            for win in reversed(self.windows()):
                if win["id"] != main["id"] and win["id"] not in exclude and win["w"] == w and win["h"] == h:
                    return win
            return None
        window = until(find, seconds)
        end = time.time() + seconds
        while window and settle > 0 and time.time() < end:
            time.sleep(settle)
            again = until(find, seconds)
            if not again or again["id"] == window["id"]:
                break
            window = again
        if not window:
            return None
        time.sleep(0.05)
        return Form(self, cls, window, layout)

    def keypad(self, kind, unit, caption="", seconds=15, exclude=()):
        args = {"ValueKind": kind, "CallerUnit": unit}
        if caption:
            args["Caption"] = caption
        return self.wait_form("TDigitalKeyboardFrm", seconds, exclude, **args)

    def open_form(self, rect, cls, seconds=15, **args):
        """Clicks rect and answers the new form of the class it opens (None
        when none comes)."""
        before = self.window_ids()
        self.click_rect(rect)
        return self.wait_form(cls, seconds, before, **args)

    def open_keypad(self, rect, kind, unit, caption=""):
        before = self.window_ids()
        self.click_rect(rect)
        return self.keypad(kind, unit, caption, exclude=before)

    def hidden_while(self, form, action, appear=5.0, seconds=60):
        """Runs action (a click that makes the form hide while a child or a
        measurement runs) and waits for the form to hide and come back.
        True once it did."""
        self.screen.watch(form.window["id"])
        action()
        seen = []

        def step(want):
            seen.extend(e for e, wid in self.screen.map_events() if wid == form.window["id"])
            return want in seen
        if not until(lambda: step("hide"), appear, 0.005):
            return False
        del seen[:seen.index("hide") + 1]
        return bool(until(lambda: step("show"), seconds, 0.01))

    def shot(self, what):
        self.step += 1
        path = os.path.join(self.shots, "%02d-%s.png" % (self.step, what))
        self.screen.shot(path)
        return path

    # --- Remote checks -----------------------------------------------------------------
    def query(self, text):
        return self.inst.query(text).strip()

    def number(self, text):
        return float(self.query(text))

    def until_number(self, text, want, seconds=10, tol=1e-6):
        """Polls a numeric query until it reads want (relative tolerance)."""
        got = until(lambda: (lambda v: v if abs(v - want) <= tol * max(1.0, abs(want)) else None)(self.number(text)),
                    seconds)
        return got if got is not None else self.number(text)

    def errors(self):
        out = []
        for _ in range(20):
            e = self.query("SYST:ERR?")
            if e.startswith("0,"):
                break
            out.append(e)
        return out


class GraphAreas:
    """The hot areas of one channel window, in screen pixels."""

    def __init__(self, channel, dx, dy):
        self.c, self.dx, self.dy = channel, dx, dy

    def _rect(self, r):
        rect = GraphRect(shifted(r, self.dx, self.dy))
        if rect[2] <= rect[0] or rect[3] <= rect[1]:
            raise KeyError("the graph does not show that item now")
        return rect

    def field(self, name):
        return self._rect(self.c["fields"][name])

    def text(self, name):
        return self.c["texts"][name]

    def trace_field(self, trace, name):
        return self._rect(self.c["traces"][trace]["fields"][name])

    def marker(self, trace, tag, what="readout"):
        for m in self.c["traces"][trace]["markers"]:
            if m["tag"] == tag:
                return self._rect(m[what])
        raise KeyError("trace %d has no marker %d" % (trace, tag))


def main(scenarios, argv):
    """Runs the scenario named on the command line:
    <script> <ovra> <ovra_layout_twin> <build folder> <scenario>.
    Each scenario is a function (exe, twin, build, name) that checks as it
    goes (e2e_program.check)."""
    if len(argv) != 5 or argv[4] not in scenarios:
        print("usage: %s <ovra> <ovra_layout_twin> <build folder> <%s>" % (argv[0], "|".join(scenarios)))
        return 2
    exe, twin, build, name = argv[1:5]
    began = time.time()
    try:
        scenarios[name](exe, twin, build, name)
    except SystemExit:
        raise
    except Exception as e:  # noqa: BLE001 - reported as a failure of the scenario
        import traceback
        traceback.print_exc()
        check(False, "the scenario ran to its end (%s: %s)" % (type(e).__name__, e))
    print("%s took %.1f s" % (name, time.time() - began))
    return e2e_program.summary()
