"""The built program where nobody sees a window, through pyvisa-py and a
bus of its own.

- Started "InvisibleMode" with its socket and no display at all (no
  DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM): it starts on the offscreen
  platform by itself, says so once, answers "*IDN?" and ends with
  "SYST:TERM" and exit code 0.
- A plain start (which exists to show its window) ends at once with exit
  code 1 and a message that names no display found and the ways to start
  without one, not with Qt's abort; so with a DISPLAY that names a socket
  path, which the X library does not take.
- "-RegServer" and "-UnregServer" write and remove the activation files,
  on the offscreen platform, with the registration's message on the error
  output; so on the offscreen platform named. (A display that takes the
  connection and keeps silent is waited for: e2e_display_wait.py.)
- "EnableSocket:abc" is said on the error output and leaves the socket off
  in the settings.
- Bus activation on a private dbus-daemon without a display: a client's
  first call starts the registered program ("/Automation") and gets its
  answer; it ends 10 s after the last release. A program the bus started
  with no client object keeps running while an SCPI client uses it, past
  the 10 s it waits for clients, and ends 10 s after the client closed its
  connection.

- A display whose X server answers and refuses the program (no
  authorisation) is no display, asked once for each start: "InvisibleMode"
  starts offscreen, a plain start ends with its message.
- Bus activation where DISPLAY names an X server that keeps silent: the
  client's first call, with the bus's own call timeout, is answered; the
  program says its wait without advice that does not fit it. Qt's notice about size hints on the
  offscreen platform is not on the error output. "-UnregServer" says what
  it did, and a second one that nothing was registered; "EnableSocket:
  50x5" is said like "EnableSocket:abc".

With "release": a script starts the program through the bus and drives it
over SCPI. Its object released before the first command, a second one in
the middle of the commands, an operator's pause with the connection open
past the moment by which a program that took it for no use had ended: the
program stays. It ends 10 to 14 s after its last client was killed; a
second program, whose client stays connected and silent past the wait,
ends 10 to 14 s after the client closes.

The groups of cases run side by side, each in a process of its own (a
lane).

Usage: e2e_headless_start.py <ovra> [release] [--lane <name>]"""
import os
import select
import signal
import socket
import subprocess
import sys
import shutil
import tempfile
import time

import dbus
import dbus.bus
import pyvisa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e_program import (Program, answer_and_terminate, check, exit_on_sigterm, free_port,  # noqa: E402
                         open_instrument, run_lanes, summary)
from e2e_sockets import Listener, display_socket, refuse_x, unix_socket  # noqa: E402
from e2e_bus import NAME, PrivateBus, owner_pid, wait_gone  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=1\nSerial=1001\n"
SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n"
OFFSCREEN_NOTE = "no display found: running on the offscreen platform"
QT_NOTICE = "propagateSizeHints"
# A program that nobody uses ends 10 s after the last use; its shutdown
# takes a second or two more, several under a sanitizer.
SANITIZED = any(os.environ.get(v) for v in ("ASAN_OPTIONS", "TSAN_OPTIONS"))
LAST_USE_END = (10, 24 if SANITIZED else 14)
# A pause after the last use past the moment by which a program that took
# the pause for no use had ended.
PAST_THE_END = LAST_USE_END[1] + 1


def bare_environment(prog, **extra):
    """The program's environment without any display or Qt platform."""
    env = prog.environment()
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env.update(extra)
    return env


class RefusingXServer:
    """A display number's TCP port whose X server answers the start of every
    connection with "Failed" (no authorisation), as an X server does for a
    user it does not let in; the display name is self.name."""

    def __init__(self):
        self.setups = 0
        sock, self.name = display_socket(70)
        self.listener = Listener(sock, self.answer)

    def answer(self, conn):
        refuse_x(conn, b"No protocol specified\n", self.started)

    def started(self):
        self.setups += 1

    def close(self):
        self.listener.close()


def silent_local_x_server(folder):
    """A listening local socket that never answers, as a display named by
    its path; (socket, display name)."""
    path = os.path.join(folder, "X")
    return unix_socket(path), path + ":0"


def invisible_without_display(exe, what, **extra):
    prog = Program(exe, prefix="ovra_e2e_headless_", rig=RIG, setup=SETUP)
    try:
        prog.port = free_port()
        said = answer_and_terminate(prog, ["InvisibleMode", "EnableSocket:%d" % prog.port],
                                    bare_environment(prog, **extra), what)
        if said is None:
            return
        check(said.count(OFFSCREEN_NOTE) == 1, "%s: the offscreen platform is said once (%r)" % (what, said))
        check(QT_NOTICE not in said, "%s: no notice of Qt's platform on the error output" % what)
    finally:
        prog.remove(grace=20)


def run(prog, args, env, seconds=30):
    """Runs the program to its end: (exit code, error output); (None, ...)
    when it did not end in time (it is then killed)."""
    proc = subprocess.Popen([prog.exe] + args, cwd=prog.folder, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    try:
        _, err = proc.communicate(timeout=seconds)
        return proc.returncode, err
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
        return None, err


def plain_without_display(exe, what, **extra):
    prog = Program(exe, prefix="ovra_e2e_plain_", rig=RIG, setup=SETUP)
    try:
        rc, err = run(prog, [], bare_environment(prog, **extra))
        check(rc == 1, "%s: a plain start ends with exit code 1 (%s)" % (what, rc))
        check(err.count("no display found") == 1 and "\"InvisibleMode\"" in err and
              "QT_QPA_PLATFORM=offscreen" in err, "%s: it says that no display was found and how to start "
              "without one (%r)" % (what, err))
        check("Reinstalling" not in err, "%s: not Qt's abort" % what)
        return err
    finally:
        prog.remove()


def activation_files(data):
    folder = os.path.join(data, "dbus-1", "services")
    return [os.path.join(folder, name + ".service") for name in ("Arvel.Application", "Ovra.Application")]


def register_without_display(exe, what, **extra):
    """-RegServer and -UnregServer with the environment given (no display,
    a silent one, or the offscreen platform named)."""
    prog = Program(exe, prefix="ovra_e2e_regserver_", rig=RIG, setup=SETUP)
    data = tempfile.mkdtemp(prefix="ovra_e2e_data_")
    try:
        env = bare_environment(prog, XDG_DATA_HOME=data, **extra)
        rc, err = run(prog, ["-RegServer"], env)
        check(rc == 0, "%s: -RegServer ends with exit code 0 (%s)" % (what, rc))
        check("COM server registered successfully" in err, "%s: its message is on the error output (%r)" % (what, err))
        named = "QT_QPA_PLATFORM" in extra
        check(err.count(OFFSCREEN_NOTE) == (0 if named else 1),
              "%s: the offscreen platform is said %s" % (what, "never" if named else "once"))
        files = activation_files(data)
        texts = [open(f).read() if os.path.exists(f) else "" for f in files]
        check(all(("Exec=%s /Automation" % prog.exe) in t for t in texts),
              "%s: both activation files start the program with /Automation (%r)" % (what, texts))
        rc, err = run(prog, ["-UnregServer"], env)
        check(rc == 0, "%s: -UnregServer ends with exit code 0 (%s, %r)" % (what, rc, err))
        check("COM server unregistered successfully" in err, "%s: -UnregServer says so on the error output (%r)" %
              (what, err))
        check(not any(os.path.exists(f) for f in files), "%s: -UnregServer removes the files" % what)
        rc, err = run(prog, ["-UnregServer"], env)
        check(rc == 0 and "COM server was not registered: nothing to unregister" in err and
              "unregistered successfully" not in err,
              "%s: a second -UnregServer says that nothing was registered (%s, %r)" % (what, rc, err))
    finally:
        prog.remove()
        shutil.rmtree(data, ignore_errors=True)


def bad_socket_option(exe, args):
    """A port that is none changes no setting; args: the option's words."""
    option = " ".join(args)
    prog = Program(exe, prefix="ovra_e2e_badport_", rig=RIG, setup=SETUP)
    try:
        err = open(prog.file("stderr.txt"), "w")
        prog.proc = subprocess.Popen([prog.exe, "InvisibleMode"] + args, cwd=prog.folder,
                                     env=prog.environment(), stdout=subprocess.DEVNULL, stderr=err)
        # The analyzer connects once the modules run; then it ends in order.
        setup = prog.file("System", "Setup.dat")
        end = time.time() + 60
        while "AnalyzerSerial0=1001" not in open(setup, errors="replace").read() and time.time() < end:
            time.sleep(0.1)
        rc = prog.stop()
        said = open(prog.file("stderr.txt")).read()
        check(rc is not None, "%s: the program ran and ended" % option)
        check('"%s" is not a port from 1 to 65535' % option in said, "%s is said (%r)" % (option, said))
        text = open(setup, errors="replace").read()
        check("GPIBEnabled=1" not in text, "%s leaves the socket off in Setup.dat (%r)" % (option, text))
    finally:
        prog.remove(grace=20)


class BusRig:
    """A program folder registered for activation (-RegServer without a
    display) and a private bus that starts the program; the bus's own output
    and the program's are in self.daemon.said(). Its SCPI socket is on
    (self.port)."""

    def __init__(self, exe, prefix, **extra):
        self.port = free_port()
        self.prog = Program(exe, prefix=prefix, rig=RIG,
                            setup=SETUP + "[GPIBSetup]\r\nGPIBEnabled=1\r\nSocketPort=%d\r\n" % self.port)
        self.data = tempfile.mkdtemp(prefix="ovra_e2e_data_")
        self.bus_folder = tempfile.mkdtemp(prefix="ovra_e2e_bus_")
        self.env = bare_environment(self.prog, XDG_DATA_HOME=self.data, **extra)
        self.daemon = None
        self.bus = None
        self.pids = []

    def start(self, what):
        rc, err = run(self.prog, ["-RegServer"], self.env)
        if not check(rc == 0, "%s: -RegServer without a display (%s, %r)" % (what, rc, err)):
            return False
        self.daemon = PrivateBus(self.env, self.bus_folder)
        self.bus = self.daemon.connect()
        return True

    def note_program(self):
        """The process that owns the name now."""
        self.pids.append(owner_pid(self.bus, NAME))
        return self.pids[-1]

    def create_application(self, what, timeout=120):
        """Creates an application object, whose first call starts the
        program, and checks that it answers NAME; its proxy, None when the
        call failed. timeout: the first call's, in seconds (-1: the bus's
        own, 25 s)."""
        start = time.time()
        try:
            factory = self.bus.get_object(NAME, "/", introspect=False)
            self.note_program()
            hr, path, *_ = factory.CreateInstance(NAME, dbus_interface="Ovra.Automation.ClassFactory",
                                                  timeout=timeout)
            app = self.bus.get_object(NAME, path, introspect=False)
            hr, (vt, name), *_ = app.Invoke("NAME", 0, 2, dbus.Array([], signature="(qv)"),
                                            dbus_interface="Ovra.Automation.Object", signature="siqa(qv)",
                                            timeout=120)
        except dbus.exceptions.DBusException as e:
            check(False, "%s: the first call starts the program and is answered (%s)\n%s" % (what, e, self.said()))
            return None
        check(hr == 0 and str(name).count(",") == 3, "%s: the started program answers NAME (%s, %.1f s after the "
              "call)" % (what, name, time.time() - start))
        return app

    def gone_after(self, seconds):
        """Seconds until the last program has ended; None when longer."""
        return wait_gone(self.bus, NAME, self.pids[-1], seconds)

    def said(self):
        return self.daemon.said() if self.daemon else ""

    def close(self):
        for pid in self.pids:
            if pid is not None and os.path.exists("/proc/%d" % pid):
                os.kill(pid, signal.SIGKILL)
        if self.daemon:
            self.daemon.stop()
        self.prog.remove()
        shutil.rmtree(self.data, ignore_errors=True)
        shutil.rmtree(self.bus_folder, ignore_errors=True)


def listening(port):
    """A socket listens on the port (read from the kernel's tables, without
    connecting: a connection is use of the program)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[1].endswith(":%04X" % port) and fields[3] == "0A":
                    return True
    return False


def wait_port(port, seconds=90):
    """Waits for the program's SCPI socket; the time it opened, None when it
    did not."""
    start = time.time()
    while time.time() - start < seconds:
        if listening(port):
            return time.time()
        time.sleep(0.1)
    return None


def query_every_3s(inst, seconds):
    """Sends "*IDN?" every 3 s for seconds from now, the first at once and
    the last at seconds; (answers, time of the last answer)."""
    start = time.time()
    answers, last = 0, None
    try:
        for n in range(seconds // 3 + 1):
            time.sleep(max(0.0, start + 3 * n - time.time()))
            if inst.query("*IDN?").count(",") == 3:
                answers += 1
                last = time.time()
    except Exception as e:  # noqa: BLE001 - a program that ended drops the session
        print("the session ended: %s" % e)
    return answers, last


def running(rig, pid):
    return rig.bus.name_has_owner(NAME) and pid is not None and os.path.exists("/proc/%d" % pid)


def bus_activation(exe):
    rig = BusRig(exe, "ovra_e2e_activation_")
    try:
        if not rig.start("activation"):
            return
        # A client's first call starts the program and is answered.
        app = rig.create_application("activation")
        if app is None:
            return
        # Released once the program has started (its socket opened) and
        # nothing else used it: it ends the wait after the release.
        check(wait_port(rig.port) is not None, "activation: the started program opens its socket")
        app.Release(dbus_interface="Ovra.Automation.Object")
        gone = rig.gone_after(60)
        check(gone is not None and LAST_USE_END[0] <= gone <= LAST_USE_END[1],
              "activation: it ends 10 s after the last release (after %s s)" % gone)
        said = rig.said()
        check(said.count(OFFSCREEN_NOTE) == 1 and "received signal" not in said,
              "activation: it ran on the offscreen platform and said so once (%r)" % said)

        # Started without a client object: an SCPI client keeps it running.
        rig.bus.start_service_by_name(NAME)
        pid = rig.note_program()
        opened = wait_port(rig.port)
        if not check(opened is not None, "lifetime: the started program opens its socket"):
            return
        rm = pyvisa.ResourceManager("@py")
        inst = open_instrument(rm, rig.port)
        # Counted from the socket's opening: a slow start does not count.
        answers, last = query_every_3s(inst, 21)
        check(answers == 8 and running(rig, pid),
              "lifetime: running %.0f s after its socket opened while an SCPI client sends a command every 3 s "
              "(%d answers)" % (time.time() - opened, answers))
        try:
            inst.close()
        except Exception:  # noqa: BLE001
            pass
        closed = time.time()
        gone = rig.gone_after(60)
        since = time.time() - closed if gone is not None else None
        check(since is not None and LAST_USE_END[0] <= since <= LAST_USE_END[1],
              "lifetime: it ends 10 s after the SCPI client closed its connection (after %s s)" % since)
        check(QT_NOTICE not in rig.said(), "lifetime: no notice of Qt's platform on the error output (%r)" %
              rig.said())
    finally:
        rig.close()


def bus_activation_beside_a_broken_compositor(exe):
    """The bus starts the program where WAYLAND_DISPLAY names a socket that
    closes every connection at once: it runs on the offscreen platform,
    saying why, and answers its client (not Qt's abort, "received signal 6"
    to the client)."""
    rig = None
    runtime = tempfile.mkdtemp(prefix="ovra_e2e_runtime_")
    os.chmod(runtime, 0o700)
    closer = Listener(unix_socket(os.path.join(runtime, "wayland-broken")), lambda conn: conn.close())
    try:
        rig = BusRig(exe, "ovra_e2e_activation_wayland_", WAYLAND_DISPLAY="wayland-broken", XDG_RUNTIME_DIR=runtime)
        if not rig.start("broken compositor"):
            return
        app = rig.create_application("broken compositor")
        if app is None:
            return
        said = rig.said()
        check(said.count(OFFSCREEN_NOTE) == 1 and "the Wayland display \"wayland-broken\"" in said and
              "received signal" not in said,
              "broken compositor: it runs on the offscreen platform and says why (%r)" % said)
        app.Release(dbus_interface="Ovra.Automation.Object")
        check(rig.gone_after(60) is not None, "broken compositor: it ends after the last release")
    finally:
        closer.close()
        if rig:
            rig.close()
        shutil.rmtree(runtime, ignore_errors=True)


def bus_activation_against_a_silent_display(exe):
    """The bus starts the program where DISPLAY names an X server that takes
    the connection and keeps silent: the client's first call, made with the
    bus's own call timeout (25 s, the program's start included), gets its
    answer. The program waits 10 s for the display (its wait said once,
    without advice that does not fit a program the bus started: no
    "InvisibleMode", no Ctrl-C), then runs on the offscreen platform and
    says why."""
    held = []
    sock, display = display_socket(90)
    silent = Listener(sock, held.append)
    rig = None
    try:
        rig = BusRig(exe, "ovra_e2e_activation_silent_", DISPLAY=display)
        if not rig.start("silent display"):
            return
        start = time.time()
        app = rig.create_application("silent display", timeout=-1)
        if app is None:
            return
        took = time.time() - start
        check(10 <= took < 25, "silent display: the first call is answered after the 10 s wait and within the bus's "
              "timeout (%.1f s)" % took)
        said = rig.said()
        quoted = "the X display \"%s\"" % display
        waits = [line for line in said.splitlines() if "waiting for " + quoted in line]
        check(len(waits) == 1 and "up to 10 s, then runs on the offscreen platform" in waits[0] and
              "Ctrl-C" not in waits[0] and "InvisibleMode" not in waits[0],
              "silent display: the wait is said once, with what fits a program the bus started (%r)" % waits)
        check(said.count(OFFSCREEN_NOTE) == 1 and (quoted + " did not answer within 10 s") in said and
              "received signal" not in said, "silent display: it runs on the offscreen platform and says why (%r)" %
              said)
        app.Release(dbus_interface="Ovra.Automation.Object")
        check(rig.gone_after(60) is not None, "silent display: it ends after the last release")
    finally:
        if rig:
            rig.close()
        silent.close()
        for conn in held:
            conn.close()


def silent_client(port):
    """A client in a process of its own: connects, asks "*IDN?", prints the
    answer and then waits without a word until its process is killed."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    sock.sendall(b"*IDN?\n")
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = sock.recv(4096)
        if not chunk:
            break
        answer += chunk
    print(answer.decode(errors="replace").strip(), flush=True)
    time.sleep(600)


def start_silent_client(port):
    """Starts silent_client; (process, its answer), the answer None when none
    came within a minute."""
    child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--silent-client", str(port)],
                             stdout=subprocess.PIPE, text=True)
    ready, _, _ = select.select([child.stdout], [], [], 60)
    return child, (child.stdout.readline().strip() if ready else None)


def released_objects_and_an_operators_pause(exe):
    """A script starts the program through the bus and drives it over SCPI:
    the client's object is released at once, before the first command;
    commands every 3 s; a second object is created and released in the
    middle of them; the operator pauses with the connection open, past the
    wait after the last use and the shutdown that would follow it; a second
    client in a process of its own is connected; the operator closes and
    that client is killed: the program runs throughout and ends 10 to 14 s
    after the kill."""
    rig = BusRig(exe, "ovra_e2e_release_")
    child = None
    try:
        if not rig.start("release"):
            return
        app = rig.create_application("release")
        if app is None:
            return
        app.Release(dbus_interface="Ovra.Automation.Object")
        released = time.time()
        pid = rig.pids[-1]
        opened = wait_port(rig.port)
        if not check(opened is not None, "release: the started program opens its socket"):
            return
        rm = pyvisa.ResourceManager("@py")
        inst = open_instrument(rm, rig.port)
        answers, _ = query_every_3s(inst, 15)
        check(answers == 6 and running(rig, pid),
              "release before the first command: running %.0f s after the release while an SCPI client sends a "
              "command every 3 s (%d answers)" % (time.time() - released, answers))

        app = rig.create_application("release in the middle")
        if app is None:
            return
        answers, _ = query_every_3s(inst, 6)
        app.Release(dbus_interface="Ovra.Automation.Object")
        released = time.time()
        more, _ = query_every_3s(inst, 12)
        check(answers + more == 8 and running(rig, pid),
              "release in the middle: running %.0f s after the release of the second object while the SCPI "
              "client goes on (%d answers)" % (time.time() - released, answers + more))

        child, answer = start_silent_client(rig.port)
        check(answer is not None and answer.count(",") == 3,
              "a second SCPI client in a process of its own is answered (%r)" % answer)
        # "Connect the Load, press Enter": the operator's pause, past the
        # moment by which a program that took it for no use had ended.
        paused = time.time()
        time.sleep(PAST_THE_END)
        try:
            answer = inst.query("*IDN?")
        except Exception as e:  # noqa: BLE001 - a program that ended drops the session
            answer = str(e)
        check(answer.count(",") == 3 and running(rig, pid),
              "an operator's pause of %.0f s with the connection open: the program is there after it (%r)" %
              (time.time() - paused, answer))
        inst.close()
        os.kill(child.pid, signal.SIGKILL)
        child.wait(30)
        killed = time.time()
        gone = rig.gone_after(60)
        since = time.time() - killed if gone is not None else None
        check(since is not None and LAST_USE_END[0] <= since <= LAST_USE_END[1],
              "the operator closed, the other client killed: it ends 10 s after the kill (after %s s)" % since)
        said = rig.said()
        check(QT_NOTICE not in said and "received signal" not in said,
              "release: the error output holds what the program says (%r)" % said)
    finally:
        if child is not None and child.poll() is None:
            child.kill()
            child.wait()
        rig.close()


def silent_connection_past_the_wait(exe):
    """A program the bus started without an object: one command, then the
    client stays connected and silent past the wait, then closes: the
    program ends 10 to 14 s after the close."""
    rig = BusRig(exe, "ovra_e2e_silent_")
    try:
        if not rig.start("silent"):
            return
        rig.bus.start_service_by_name(NAME)
        pid = rig.note_program()
        if not check(wait_port(rig.port) is not None, "silent: the program opens its socket"):
            return
        rm = pyvisa.ResourceManager("@py")
        inst = open_instrument(rm, rig.port)
        answer = inst.query("*IDN?")
        time.sleep(PAST_THE_END)
        check(answer.count(",") == 3 and running(rig, pid),
              "silent: running %d s after the client's only command while its connection stays open" %
              PAST_THE_END)
        inst.close()
        closed = time.time()
        gone = rig.gone_after(60)
        since = time.time() - closed if gone is not None else None
        check(since is not None and LAST_USE_END[0] <= since <= LAST_USE_END[1],
              "silent: it ends 10 s after the client closed its connection (after %s s)" % since)
        said = rig.said()
        check(QT_NOTICE not in said and "received signal" not in said,
              "silent: the error output holds what the program says (%r)" % said)
    finally:
        rig.close()


def starts_without_display(exe):
    """The starts that need no bus: invisible, plain and -RegServer without a
    display, beside a display that is a socket path or refuses the program,
    and the socket options that name no port."""
    invisible_without_display(exe, "no display")
    plain_without_display(exe, "no display")
    register_without_display(exe, "no display")
    folder = tempfile.mkdtemp(prefix="ovra_e2e_display_")
    server, display = silent_local_x_server(folder)
    try:
        plain_without_display(exe, "a socket path as DISPLAY", DISPLAY=display)
        register_without_display(exe, "a socket path as DISPLAY", DISPLAY=display)
    finally:
        server.close()
        shutil.rmtree(folder, ignore_errors=True)
    refusing = RefusingXServer()
    try:
        invisible_without_display(exe, "a display that refuses the program", DISPLAY=refusing.name)
        check(refusing.setups >= 1, "the refusing display was asked")
        # A plain start ends before anything but the program's look (the
        # session bus's search through the display) could reach it.
        before = refusing.setups
        err = plain_without_display(exe, "a display that refuses the program", DISPLAY=refusing.name)
        check(err.count("No protocol specified") == 1 and "has taken the connection" not in err,
              "a display that refuses the program: its words stand once, in the program's message (%r)" % err)
        check(refusing.setups - before == 1, "a plain start asks the refusing display once (%d times)" %
              (refusing.setups - before))
    finally:
        refusing.close()
    register_without_display(exe, "the offscreen platform named", QT_QPA_PLATFORM="offscreen")
    bad_socket_option(exe, ["EnableSocket:abc"])
    bad_socket_option(exe, ["EnableSocket:", "50x5"])


# The lanes of each test, run side by side (each a process of its own, with
# buses, programs and ports of its own): most of their time is the
# program's waits of 10 s.
LANES = {
    "": {"starts": starts_without_display, "activation": bus_activation,
         "broken compositor": bus_activation_beside_a_broken_compositor,
         "silent display": bus_activation_against_a_silent_display},
    "release": {"released objects": released_objects_and_an_operators_pause,
                "silent connection": silent_connection_past_the_wait},
}


def main():
    if sys.argv[1] == "--silent-client":
        silent_client(int(sys.argv[2]))
        return 0
    exe = sys.argv[1]
    if "--lane" in sys.argv:
        exit_on_sigterm()
        group, name = sys.argv[2:-2], sys.argv[-1]
        LANES[" ".join(group)][name](exe)
        return summary()
    group = sys.argv[2:]
    run_lanes({name: [sys.executable, os.path.abspath(__file__), exe] + group + ["--lane", name]
               for name in LANES[" ".join(group)]})
    return summary()


if __name__ == "__main__":
    sys.exit(main())
