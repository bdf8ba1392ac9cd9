"""The built program waits for its displays as the libraries that draw its
window do, on real servers and on sockets that misbehave.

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
  start "InvisibleMode" waits 10 s, then runs on the offscreen platform,
  saying why, and answers; a plain start ends after 30 s with exit code 1
  and its message.
- The first connection passed on, every later one refused ("Maximum number
  of clients reached", a server at its client limit): the program's look
  gets in, Qt's own connection does not. "InvisibleMode" runs on the
  offscreen platform, saying why, and answers; a plain start ends with exit
  code 1 and its message. Never Qt's abort.
- Xvfb refusing the program (no cookie): a plain start ends at once with
  its message; the server's words stand once, and no wait is said.

Wayland (no DISPLAY): a socket that closes each connection at once is no
display: "InvisibleMode" runs on the offscreen platform at once and a plain
start ends at once, each saying why, never Qt's abort. A socket that takes
the connection and keeps silent is waited for like the X server. A Wayland
client library that does not load, or loads without the functions the
program calls (LD_LIBRARY_PATH finds a stand-in first), is said with the
loader's reason. weston on its headless back end is a display: a plain
start runs its window on it and answers, also when weston's connection is
handed over in WAYLAND_SOCKET (with no WAYLAND_DISPLAY).

Both silent (an X server and a compositor that take the connection and
keep silent): one deadline and one notice for both. A windowed start in a
terminal says the wait once about 2 s after its start, naming both and
that Ctrl-C ends it; Ctrl-C there ends it at once. "InvisibleMode" runs on
the offscreen platform after 10 s (not once for each display).

Each group of cases needs what the machine may lack (Xvfb; Qt's Wayland
platform; weston): a group whose need is missing is left out with its
reason and the others run (skipped, or a failure under CI=true). The cases
run side by side, about a minute in all.

Usage: e2e_display_wait.py <ovra> <folder of a stand-in Wayland client library>"""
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
from e2e_program import (Program, answer_and_terminate, check, free_port, missing_for_group,  # noqa: E402
                         summary, wait_listening)
from e2e_sockets import Listener, display_socket, refuse_x, unix_socket  # noqa: E402
from e2e_terminal import Terminal  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=1\nSerial=1001\n"
SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n"
COOKIE = bytes.fromhex("5a17c3089144ee027b36d06f29a513bc")
WAITING = "waiting for "
NO_DISPLAY = "no display found"
OFFSCREEN_NOTE = "no display found: running on the offscreen platform"
QT_ABORT = "could not be initialized"
# How long a start that shows a window waits for its displays, and one
# that needs none.
BOUND = 30
WINDOWLESS_BOUND = 10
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
    socket: no file descriptors pass) after `delay` seconds (None: never);
    `passes`: only that many are passed on, every later one is refused as
    by a server at its client limit. Each connection's opening and closing
    times are kept."""

    def __init__(self, number, delay, passes=None):
        self.target = ("127.0.0.1", 6000 + int(number))
        self.delay = delay
        self.passes = passes
        self.lock = threading.Lock()
        self.connections = []  # [opened, closed or None]
        self.stop = False
        sock, self.name = display_socket(120)
        self.listener = Listener(sock, self.taken)

    def taken(self, conn):
        with self.lock:
            record = [time.time(), None]
            self.connections.append(record)
            refused = self.passes is not None and len(self.connections) > self.passes
        if refused:
            threading.Thread(target=refuse_x, args=(conn, b"Maximum number of clients reached"), daemon=True).start()
            return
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


def wayland_environment(prog, runtime, name, **extra):
    env = prog.environment()
    for name_ in ("DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_SOCKET", "WAYLAND_DISPLAY"):
        env.pop(name_, None)
    if name is not None:
        env["WAYLAND_DISPLAY"] = name
    env.update(XDG_RUNTIME_DIR=runtime, **extra)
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
        env = env_of(prog)
        handed = getattr(prog, "handed_over", None)
        text = answer_and_terminate(prog, ["EnableSocket:%d" % prog.port], env, what,
                                    pass_fds=(handed.fileno(),) if handed else ())
        if handed:
            handed.close()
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


def invisible_gives_up(exe, what, env_of, reasons, waiting):
    """InvisibleMode: waits the bound of a start without a window once,
    says so once naming the displays waited for, then runs offscreen
    saying why."""
    prog = Program(exe, prefix="ovra_e2e_wait_", rig=RIG, setup=SETUP)
    try:
        prog.port = free_port()
        t0 = time.time()
        start(prog, ["InvisibleMode", "EnableSocket:%d" % prog.port], env_of(prog))
        if not check(wait_listening(prog.port, prog.proc, WINDOWLESS_BOUND + 60),
                     "%s: InvisibleMode listens after the wait (%r)" % (what, said(prog))):
            return
        took = time.time() - t0
        check(WINDOWLESS_BOUND - 1 <= took <= WINDOWLESS_BOUND + SLACK + 10,
              "%s: after about %d s (%.1f s)" % (what, WINDOWLESS_BOUND, took))
        text = said(prog)
        notices = [line for line in text.splitlines() if WAITING in line]
        check(len(notices) == 1 and waiting in notices[0] and "up to %d s, then runs on the offscreen platform" %
              WINDOWLESS_BOUND in notices[0] and "InvisibleMode" not in notices[0],
              "%s: the wait is said once, for %s, with what the start does then (%r)" % (what, waiting, notices))
        check(text.count(OFFSCREEN_NOTE) == 1 and all(r in text for r in reasons),
              "%s: then the offscreen platform, with the reasons %r (%r)" % (what, reasons, text))
        with socket.create_connection(("127.0.0.1", prog.port), timeout=30) as conn:
            conn.sendall(b"*IDN?\n")
            check(conn.recv(200).count(b",") == 3, "%s: *IDN? answers" % what)
            conn.sendall(b"SYST:TERM\n")
        check(prog.wait(60) == 0, "%s: SYST:TERM ends it with exit code 0" % what)
    finally:
        prog.remove(grace=20)


def plain_ends(exe, what, env_of, reason, seconds, once=None):
    """A plain start ends with exit code 1 and its message after about
    `seconds`; `once`: words that stand exactly once on its error output."""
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
        if once:
            check(text.count(once) == 1 and WAITING not in text,
                  "%s: %r stands once, no wait is said (%r)" % (what, once, text))
    finally:
        prog.remove()


def invisible_at_once(exe, what, env_of, reason):
    """InvisibleMode runs on the offscreen platform at once, saying why;
    it answers and ends on SYST:TERM."""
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


def ctrl_c_ends_the_wait(exe, what, env_of, waiting):
    """A windowed start in a terminal: the wait is said once about 2 s after
    the start, naming every display waited for and that Ctrl-C ends it;
    Ctrl-C ends the program at once."""
    prog = Program(exe, prefix="ovra_e2e_wait_", rig=RIG, setup=SETUP)
    terminal = Terminal()
    try:
        t0 = time.time()
        prog.proc = terminal.start([prog.exe], prog.folder, env_of(prog))
        while WAITING not in terminal.output() and prog.proc.poll() is None and time.time() < t0 + 15:
            time.sleep(0.05)
        after = time.time() - t0
        text = terminal.output()
        check(WAITING in text and 1.5 <= after <= 2 + SLACK,
              "%s: the wait is said about 2 s after the start (%.1f s, %r)" % (what, after, text))
        check(text.count(WAITING) == 1 and waiting in text and "Ctrl-C ends it" in text,
              "%s: once, naming %s, with Ctrl-C (%r)" % (what, waiting, text))
        t1 = time.time()
        terminal.ctrl_c()
        rc = prog.wait(10)
        check(rc == -signal.SIGINT and time.time() - t1 < 3,
              "%s: Ctrl-C ends the waiting program at once (rc %s, %.1f s)" % (what, rc, time.time() - t1))
    finally:
        prog.remove()
        terminal.close()


def run_parallel(jobs):
    threads = [threading.Thread(target=job) for job in jobs]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def start_xvfb(folder):
    """Xvfb that lets in only holders of the cookie, listening on TCP; (its
    process, its display number, the user's authority file)."""
    server_auth = os.path.join(folder, "server-authority")
    with open(server_auth, "wb") as f:
        f.write(authority_entry())
    user_auth = os.path.join(folder, "authority")
    with open(user_auth, "wb") as f:
        f.write(authority_entry())
    read_end, write_end = os.pipe()
    server = subprocess.Popen([shutil.which("Xvfb"), "-displayfd", str(write_end), "-auth", server_auth, "-listen",
                               "tcp", "-screen", "0", "1280x1024x24"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as r:
        number = r.readline().strip()
    return server, number, user_auth


def x_cases(exe, folder, jobs, finish):
    """X servers behind the stand-ins; needs Xvfb."""
    if not shutil.which("Xvfb"):
        return missing_for_group("Xvfb (package xvfb) is not installed: the X cases were left out")
    server, number, user_auth = start_xvfb(folder)
    finish.append(lambda: (server.terminate(), server.wait(30)))
    if not check(number.isdigit(), "Xvfb started (display %r)" % number):
        return
    at_once, late, never, one_in, other = (DelayingDisplay(number, d, p) for d, p in
                                           ((0, None), (4, None), (None, None), (0, 1), (0, None)))
    for d in (at_once, late, never, one_in, other):
        finish.append(d.close)
    no_cookie = os.path.join(folder, "no-cookie")
    open(no_cookie, "wb").close()

    def env_of(display, authority=user_auth):
        return lambda prog: x_environment(prog, display.name, authority)

    quoted = "the X display \"%s\"" % never.name
    refused_window = "the X display \"%s\" let the program in and then refused its window" % one_in.name
    jobs += [
        lambda: windowed_on(exe, "X at once", env_of(at_once), False),
        lambda: windowed_on(exe, "X after 4 s", env_of(late), True),
        lambda: ends_on_sigterm_while_waiting(exe, "X never", env_of(never), quoted),
        lambda: invisible_gives_up(exe, "X never, InvisibleMode", env_of(never),
                                   [quoted + " did not answer within %d s" % WINDOWLESS_BOUND], quoted),
        lambda: plain_ends(exe, "X never, a window", env_of(never),
                           quoted + " did not answer within %d s" % BOUND, BOUND),
        lambda: plain_ends(exe, "X refuses the program", env_of(other, no_cookie),
                           "the X display \"%s\" does not let the program in (\"Authorization required" % other.name,
                           0, once="Authorization required"),
    ]
    # The look in, the window refused: one start after the other (the
    # stand-in counts connections).
    jobs.append(lambda: (invisible_at_once(exe, "X lets the look in and refuses the window, InvisibleMode",
                                           env_of(one_in), refused_window),
                         setattr(one_in, "connections", []),
                         plain_ends(exe, "X lets the look in and refuses the window, a window", env_of(one_in),
                                    refused_window, 0)))
    finish.insert(0, lambda: check_x_log(at_once))


def check_x_log(at_once):
    log = at_once.log()
    ok = len(log) >= 2 and log[0][1] is not None and log[1][0] < log[0][1]
    check(ok, "X at once: the program's look at the display stayed open until its window's connection was made "
              "(%s)" % [[round(t - log[0][0], 3) if t else None for t in r] for r in log])


def wayland_platform():
    """This Qt has its Wayland platform (the package qt6-wayland); the
    program, which asks Qt, says so otherwise."""
    import glob
    return bool(glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"))


def wayland_cases(exe, runtime, stub_folder, jobs, finish):
    """Compositor sockets that close at once or keep silent, and a missing
    Wayland client library; needs Qt's Wayland platform."""
    if not wayland_platform():
        return missing_for_group("Qt's Wayland platform (package qt6-wayland) is not installed: the Wayland cases "
                                 "were left out")
    closing = Listener(unix_socket(os.path.join(runtime, "wayland-closes")), lambda conn: conn.close())
    held = []
    silent = Listener(unix_socket(os.path.join(runtime, "wayland-silent")), held.append)
    finish += [closing.close, silent.close, lambda: [conn.close() for conn in held]]
    unloadable = os.path.join(runtime, "unloadable")
    os.makedirs(unloadable)
    with open(os.path.join(unloadable, "libwayland-client.so.0"), "w") as f:
        f.write("not a library\n")

    def env_of(name, **extra):
        return lambda prog: wayland_environment(prog, runtime, name, **extra)

    silent_text = "the Wayland display \"wayland-silent\""
    library = "the Wayland display \"wayland-silent\" cannot be used: the Wayland client library "
    jobs += [
        lambda: invisible_at_once(exe, "Wayland closes, InvisibleMode", env_of("wayland-closes"),
                                  "the Wayland display \"wayland-closes\" closed the connection"),
        lambda: plain_ends(exe, "Wayland closes, a window", env_of("wayland-closes"),
                           "the Wayland display \"wayland-closes\" closed the connection", 0),
        lambda: ends_on_sigterm_while_waiting(exe, "Wayland silent", env_of("wayland-silent"), silent_text),
        lambda: invisible_gives_up(exe, "Wayland silent, InvisibleMode", env_of("wayland-silent"),
                                   [silent_text + " did not answer within %d s" % WINDOWLESS_BOUND], silent_text),
        lambda: invisible_at_once(exe, "a client library that does not load, InvisibleMode",
                                  env_of("wayland-silent", LD_LIBRARY_PATH=unloadable),
                                  library + "does not load (" + unloadable),
        lambda: plain_ends(exe, "a client library without its functions, a window",
                           env_of("wayland-silent", LD_LIBRARY_PATH=stub_folder),
                           library + "lacks wl_display_connect (", 0),
    ]


def both_silent_cases(exe, runtime, jobs, finish):
    """An X server and a compositor that both keep silent; needs Qt's
    Wayland platform (without it the compositor is not asked)."""
    if not wayland_platform():
        return missing_for_group("Qt's Wayland platform (package qt6-wayland) is not installed: the cases of both "
                                 "displays silent were left out")
    held = []
    sock, x_name = display_socket(140)
    x_silent = Listener(sock, held.append)
    w_silent = Listener(unix_socket(os.path.join(runtime, "wayland-mute")), held.append)
    finish += [x_silent.close, w_silent.close, lambda: [conn.close() for conn in held]]

    def env_of(prog):
        return wayland_environment(prog, runtime, "wayland-mute", DISPLAY=x_name)

    both = "the X display \"%s\" and the Wayland display \"wayland-mute\"" % x_name
    jobs += [
        lambda: ctrl_c_ends_the_wait(exe, "both silent, in a terminal", env_of, both),
        lambda: invisible_gives_up(exe, "both silent, InvisibleMode", env_of,
                                   ["the X display \"%s\" did not answer within %d s" % (x_name, WINDOWLESS_BOUND),
                                    "; the Wayland display \"wayland-mute\" did not answer within %d s" %
                                    WINDOWLESS_BOUND], both),
    ]


def handed_over_environment(prog, runtime, socket_path):
    """A connection to the compositor at socket_path handed over in
    WAYLAND_SOCKET, no WAYLAND_DISPLAY (as a compositor starts a client of
    its own); the connection's descriptor is inherited by the program."""
    conn = socket.socket(socket.AF_UNIX)
    conn.connect(socket_path)
    prog.handed_over = conn
    return wayland_environment(prog, runtime, None, WAYLAND_SOCKET=str(conn.fileno()))


def full_stacks(env):
    """env with the sanitizer's full unwinding of each allocation's stack,
    where the program runs under AddressSanitizer. On a real compositor
    Qt's EGL buffer integration starts Mesa's driver, which keeps a block
    of a one-time set-up until the process ends (on some machines)
    and is unloaded by then; the fast unwinding stops in the unloaded
    driver, and only the full stack reaches libEGL_mesa, which the
    suppressions of the programs on a real display name."""
    if "ASAN_OPTIONS" in os.environ:
        env = dict(env, ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":fast_unwind_on_malloc=0")
    return env


def weston_cases(exe, runtime, jobs, finish):
    """weston on its headless back end; needs weston and Qt's Wayland
    platform."""
    weston = shutil.which("weston")
    if not weston or not wayland_platform():
        return missing_for_group("weston (package weston) or Qt's Wayland platform is not installed: the weston "
                                 "cases were left out")
    proc = subprocess.Popen([weston, "--backend=headless-backend.so", "--socket=wayland-real", "--idle-time=0",
                             "--no-config"], env=dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="",
                                                      DISPLAY=""),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finish.append(lambda: (proc.terminate(), proc.wait(30)))
    path = os.path.join(runtime, "wayland-real")
    end = time.time() + 30
    while not os.path.exists(path) and time.time() < end:
        time.sleep(0.05)
    if check(os.path.exists(path), "weston started"):
        jobs += [
            lambda: windowed_on(exe, "weston",
                                lambda prog: full_stacks(wayland_environment(prog, runtime, "wayland-real")), False),
            lambda: windowed_on(exe, "weston's connection handed over",
                                lambda prog: full_stacks(handed_over_environment(prog, runtime, path)), False),
        ]


def main():
    exe, stub_folder = sys.argv[1], sys.argv[2]
    folder = tempfile.mkdtemp(prefix="ovra_e2e_display_wait_")
    runtime = os.path.join(folder, "run")
    os.makedirs(runtime, 0o700)
    jobs, finish = [], []
    try:
        x_cases(exe, folder, jobs, finish)
        wayland_cases(exe, runtime, stub_folder, jobs, finish)
        both_silent_cases(exe, runtime, jobs, finish)
        weston_cases(exe, runtime, jobs, finish)
        run_parallel(jobs)
    finally:
        for step in finish:
            step()
        shutil.rmtree(folder, ignore_errors=True)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
