"""The built program waits for its display as the libraries that draw its
window do, on real servers.

X: Xvfb (which resets when its last client leaves, and lets in only holders
of its cookie) behind a socket of this script's at a TCP display number,
which passes each connection on to Xvfb at once, after a delay, or never.
- At once: a windowed start takes the display, answers "*IDN?" and says
  nothing of a wait or a missing display; the program's first connection
  (its look at the display) stays open until its second (the window's) has
  been made, so Xvfb does not reset between them.
- After 4 s: the start says once that it waits for the display, naming it
  and how to start without one, then takes the display and answers.
- Never: a windowed start says that it waits and ends at once on SIGTERM; a
  start "InvisibleMode" waits 30 s, then runs on the offscreen platform,
  saying why, and answers; a plain start ends after 30 s with exit code 1
  and its message.

Wayland (no DISPLAY): a socket that closes each connection at once is no
display: "InvisibleMode" runs on the offscreen platform at once and a plain
start ends at once, each saying why, never Qt's abort. A socket that takes
the connection and keeps silent is waited for like the X server. weston on
its headless back end is a display: a plain start runs its window on it
and answers.

Usage: e2e_display_wait.py <ovra>"""
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import (Program, answer_and_terminate, check, free_port, missing, summary,  # noqa: E402
                         wait_listening)
from e2e_sockets import Listener, display_socket, unix_socket  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=1\nSerial=1001\n"
SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n"
COOKIE = bytes.fromhex("5a17c3089144ee027b36d06f29a513bc")
WAITING = "waiting for "
NO_DISPLAY = "no display found"
OFFSCREEN_NOTE = "no display found: running on the offscreen platform"
QT_ABORT = "could not be initialized"
BOUND = 30
# A sanitized program starts and ends slower.
SANITIZED = any(os.environ.get(v) for v in ("ASAN_OPTIONS", "TSAN_OPTIONS"))
SLACK = 20 if SANITIZED else 8


def authority_entry(number=""):
    """One entry of an authority file: this machine, the display number
    (none: every display), the cookie."""
    out = (256).to_bytes(2, "big")
    for field in (socket.gethostname().encode(), number.encode(), b"MIT-MAGIC-COOKIE-1", COOKIE):
        out += len(field).to_bytes(2, "big") + field
    return out


class DelayingDisplay:
    """A TCP display number whose connections are passed on to Xvfb display
    `number` over TCP (as a client that is not on this machine's own
    socket: no file descriptors pass) after `delay` seconds (None: never).
    Each connection's opening and closing times are kept."""

    def __init__(self, number, delay):
        self.target = ("127.0.0.1", 6000 + int(number))
        self.delay = delay
        self.lock = threading.Lock()
        self.connections = []  # [opened, closed or None]
        self.stop = False
        sock, self.name = display_socket(120)
        self.listener = Listener(sock, self.taken)

    def taken(self, conn):
        with self.lock:
            record = [time.time(), None]
            self.connections.append(record)
        threading.Thread(target=self.pass_on, args=(conn, record), daemon=True).start()

    def pass_on(self, conn, record):
        end = None if self.delay is None else time.time() + self.delay
        upstream = None
        try:
            # What the client sends meanwhile waits in the socket.
            while not self.stop and (end is None or time.time() < end):
                time.sleep(0.05)
            if self.stop:
                return
            upstream = socket.create_connection(self.target)
            while not self.stop:
                ready, _, _ = select.select([conn, upstream], [], [], 0.05)
                for r in ready:
                    data = r.recv(65536)
                    if not data:
                        raise EOFError
                    (upstream if r is conn else conn).sendall(data)
        except (OSError, EOFError):
            pass
        finally:
            with self.lock:
                record[1] = time.time()
            conn.close()
            if upstream is not None:
                upstream.close()

    def log(self):
        with self.lock:
            return [list(r) for r in self.connections]

    def close(self):
        self.stop = True
        self.listener.close()


def x_environment(prog, display, authority):
    env = prog.environment()
    for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env.update(DISPLAY=display, XAUTHORITY=authority)
    return env


def wayland_environment(prog, runtime, name):
    env = prog.environment()
    for name_ in ("DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_SOCKET"):
        env.pop(name_, None)
    env.update(WAYLAND_DISPLAY=name, XDG_RUNTIME_DIR=runtime)
    return env


def start(prog, args, env):
    prog.proc = subprocess.Popen([prog.exe] + args, cwd=prog.folder, env=env, stdout=subprocess.DEVNULL,
                                 stderr=open(prog.file("stderr.txt"), "w"))


def said(prog):
    with open(prog.file("stderr.txt"), errors="replace") as f:
        return f.read()


def wait_said(prog, text, seconds):
    """Seconds until the program's error output holds text (None: not in
    time or the program ended first)."""
    t0 = time.time()
    while time.time() < t0 + seconds:
        if text in said(prog):
            return time.time() - t0
        if prog.proc.poll() is not None:
            return None
        time.sleep(0.05)
    return None


def windowed_on(exe, what, env_of, expect_wait):
    """A windowed start takes the display: listens, answers, ends on
    SYST:TERM; says that it waited only when expect_wait."""
    prog = Program(exe, prefix="ovra_e2e_wait_", rig=RIG, setup=SETUP)
    try:
        prog.port = free_port()
        text = answer_and_terminate(prog, ["EnableSocket:%d" % prog.port], env_of(prog), what)
        if text is None:
            return
        check(NO_DISPLAY not in text and QT_ABORT not in text,
              "%s: no word of a missing display, no abort (%r)" % (what, text))
        check(text.count(WAITING) == (1 if expect_wait else 0),
              "%s: the wait for the display is said %s (%r)" % (what, "once" if expect_wait else "never", text))
        if expect_wait:
            check("InvisibleMode" in text and "QT_QPA_PLATFORM=offscreen" in text,
                  "%s: the notice says how to start without a display" % what)
    finally:
        prog.remove(grace=20)


def ends_on_sigterm_while_waiting(exe, what, env_of, display_text):
    prog = Program(exe, prefix="ovra_e2e_wait_", rig=RIG, setup=SETUP)
    try:
        start(prog, [], env_of(prog))
        after = wait_said(prog, WAITING, 15)
        check(after is not None and 1.5 <= after <= 2 + SLACK,
              "%s: the wait is said about 2 s after the start (%s s)" % (what, after))
        check(display_text in said(prog), "%s: the notice names %s (%r)" % (what, display_text, said(prog)))
        t0 = time.time()
        prog.proc.send_signal(signal.SIGTERM)
        rc = prog.wait(10)
        check(rc == -signal.SIGTERM and time.time() - t0 < 3,
              "%s: SIGTERM ends the waiting program at once (rc %s, %.1f s)" % (what, rc, time.time() - t0))
    finally:
        prog.remove()


def invisible_gives_up(exe, what, env_of, reason):
    """InvisibleMode: waits the bound, then runs offscreen saying why."""
    prog = Program(exe, prefix="ovra_e2e_wait_", rig=RIG, setup=SETUP)
    try:
        prog.port = free_port()
        t0 = time.time()
        start(prog, ["InvisibleMode", "EnableSocket:%d" % prog.port], env_of(prog))
        if not check(wait_listening(prog.port, prog.proc, BOUND + 60),
                     "%s: InvisibleMode listens after the wait (%r)" % (what, said(prog))):
            return
        took = time.time() - t0
        check(BOUND - 1 <= took <= BOUND + SLACK + 10, "%s: after about %d s (%.1f s)" % (what, BOUND, took))
        text = said(prog)
        check(text.count(WAITING) == 1 and text.count(OFFSCREEN_NOTE) == 1 and reason in text,
              "%s: it said the wait, then the offscreen platform with the reason %r (%r)" % (what, reason, text))
        with socket.create_connection(("127.0.0.1", prog.port), timeout=30) as s:
            s.sendall(b"*IDN?\n")
            check(s.recv(200).count(b",") == 3, "%s: *IDN? answers" % what)
            s.sendall(b"SYST:TERM\n")
        check(prog.wait(60) == 0, "%s: SYST:TERM ends it with exit code 0" % what)
    finally:
        prog.remove(grace=20)


def plain_ends(exe, what, env_of, reason, seconds):
    """A plain start ends with exit code 1 and its message after about
    `seconds`."""
    prog = Program(exe, prefix="ovra_e2e_wait_", rig=RIG, setup=SETUP)
    try:
        t0 = time.time()
        start(prog, [], env_of(prog))
        rc = prog.wait(seconds + SLACK + 30)
        took = time.time() - t0
        text = said(prog)
        check(rc == 1 and text.count(NO_DISPLAY) == 1 and reason in text and QT_ABORT not in text,
              "%s: a plain start ends with exit code 1 and says why (%s, %r)" % (what, rc, text))
        check(seconds - 1 <= took <= seconds + SLACK, "%s: after about %d s (%.1f s)" % (what, seconds, took))
    finally:
        prog.remove()


def invisible_at_once(exe, what, env_of, reason):
    prog = Program(exe, prefix="ovra_e2e_wait_", rig=RIG, setup=SETUP)
    try:
        prog.port = free_port()
        text = answer_and_terminate(prog, ["InvisibleMode", "EnableSocket:%d" % prog.port], env_of(prog), what)
        if text is None:
            return
        check(WAITING not in text and text.count(OFFSCREEN_NOTE) == 1 and reason in text and QT_ABORT not in text,
              "%s: offscreen at once, saying why (%r)" % (what, text))
    finally:
        prog.remove(grace=20)


def run_parallel(jobs):
    threads = [threading.Thread(target=job) for job in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def x_cases(exe, folder):
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        missing("Xvfb (package xvfb) is not installed")
    server_auth = os.path.join(folder, "server-authority")
    with open(server_auth, "wb") as f:
        f.write(authority_entry())
    user_auth = os.path.join(folder, "authority")
    with open(user_auth, "wb") as f:
        f.write(authority_entry())
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-auth", server_auth, "-listen", "tcp",
                               "-screen", "0", "1280x1024x24"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as r:
        number = r.readline().strip()
    displays = []
    try:
        if not check(number.isdigit(), "Xvfb started (display %r)" % number):
            sys.exit(summary())
        at_once, late, never = (DelayingDisplay(number, d) for d in (0, 4, None))
        displays = [at_once, late, never]

        def env_of(display):
            return lambda prog: x_environment(prog, display.name, user_auth)

        quoted = "the X display \"%s\"" % never.name
        jobs = [
            lambda: windowed_on(exe, "X at once", env_of(at_once), False),
            lambda: windowed_on(exe, "X after 4 s", env_of(late), True),
            lambda: ends_on_sigterm_while_waiting(exe, "X never", env_of(never), quoted),
            lambda: invisible_gives_up(exe, "X never, InvisibleMode", env_of(never),
                                       quoted + " did not answer within %d s" % BOUND),
            lambda: plain_ends(exe, "X never, a window", env_of(never),
                               quoted + " did not answer within %d s" % BOUND, BOUND),
        ]
        return jobs, lambda: check_x_log(at_once), lambda: ([d.close() for d in displays], server.terminate(),
                                                             server.wait(30))
    except BaseException:
        for d in displays:
            d.close()
        server.terminate()
        server.wait(30)
        raise


def check_x_log(at_once):
    log = at_once.log()
    ok = len(log) >= 2 and log[0][1] is not None and log[1][0] < log[0][1]
    check(ok, "X at once: the program's look at the display stayed open until its window's connection was made "
              "(%s)" % [[round(t - log[0][0], 3) if t else None for t in r] for r in log])


def wayland_cases(exe, runtime):
    # A compositor's socket that closes every connection at once, and one
    # that takes them and keeps silent.
    closing = Listener(unix_socket(os.path.join(runtime, "wayland-closes")), lambda conn: conn.close())
    held = []
    silent = Listener(unix_socket(os.path.join(runtime, "wayland-silent")), held.append)

    def env_of(name):
        return lambda prog: wayland_environment(prog, runtime, name)

    silent_text = "the Wayland display \"wayland-silent\""
    jobs = [
        lambda: invisible_at_once(exe, "Wayland closes, InvisibleMode", env_of("wayland-closes"),
                                  "the Wayland display \"wayland-closes\" closed the connection"),
        lambda: plain_ends(exe, "Wayland closes, a window", env_of("wayland-closes"),
                           "the Wayland display \"wayland-closes\" closed the connection", 0),
        lambda: ends_on_sigterm_while_waiting(exe, "Wayland silent", env_of("wayland-silent"), silent_text),
        lambda: invisible_gives_up(exe, "Wayland silent, InvisibleMode", env_of("wayland-silent"),
                                   silent_text + " did not answer within %d s" % BOUND),
    ]
    weston = shutil.which("weston")
    if not weston:
        missing("weston (package weston) is not installed")
    proc = subprocess.Popen([weston, "--backend=headless-backend.so", "--socket=wayland-real", "--idle-time=0",
                             "--no-config"], env=dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="",
                                                      DISPLAY=""),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 30
    while not os.path.exists(os.path.join(runtime, "wayland-real")) and time.time() < end:
        time.sleep(0.05)
    if check(os.path.exists(os.path.join(runtime, "wayland-real")), "weston started"):
        jobs.append(lambda: windowed_on(exe, "weston", env_of("wayland-real"), False))

    def done():
        closing.close()
        silent.close()
        for conn in held:
            conn.close()
        proc.terminate()
        proc.wait(30)

    return jobs, done


def main():
    exe = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="ovra_e2e_display_wait_")
    runtime = os.path.join(folder, "run")
    os.makedirs(runtime, 0o700)
    try:
        x_jobs, x_log, x_done = x_cases(exe, folder)
        try:
            w_jobs, w_done = wayland_cases(exe, runtime)
            try:
                run_parallel(x_jobs + w_jobs)
                x_log()
            finally:
                w_done()
        finally:
            x_done()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
