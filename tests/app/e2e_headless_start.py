"""The built program where nobody sees a window, through pyvisa-py and a
bus of its own.

- Started "InvisibleMode" with its socket and no display at all (no
  DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), and again with a DISPLAY
  whose X server accepts connections but never answers: it starts on the
  offscreen platform by itself, says so once, answers "*IDN?" and ends with
  "SYST:TERM" and exit code 0.
- A plain start (which exists to show its window) in both places ends at
  once with exit code 1 and a message that names no display found and the
  ways to start without one, not with Qt's abort or a wait for ever.
- "-RegServer" and "-UnregServer" in both places write and remove the
  activation files, on the offscreen platform, with the registration's
  message on the error output; so on the offscreen platform named.
- "EnableSocket:abc" is said on the error output and leaves the socket off
  in the settings.
- Bus activation on a private dbus-daemon without a display: a client's
  first call starts the registered program ("/Automation") and gets its
  answer; the last release ends it. A program the bus started with no
  client object keeps running while an SCPI client uses it, past the 10 s
  it waits for clients, and ends once nobody uses it.

Usage: e2e_headless_start.py <ovra>"""
import os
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
from e2e_program import Program, check, free_port, open_instrument, summary, wait_listening  # noqa: E402

RIG = "[Rig]\nSpeed=Fast\n[Analyzer 0]\nModel=1\nSerial=1001\n"
SETUP = "[Common]\r\nModelIndex=1\r\nAnalyzerCount=1\r\n"
OFFSCREEN_NOTE = "no display found: running on the offscreen platform"


def bare_environment(prog, **extra):
    """The program's environment without any display or Qt platform."""
    env = prog.environment()
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    env.update(extra)
    return env


def silent_x_server():
    """A listening socket at the TCP port of a display number that accepts
    connections and never answers; (socket, display name)."""
    for n in range(70, 400):
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", 6000 + n))
        except OSError:
            s.close()
            continue
        s.listen(8)
        return s, "127.0.0.1:%d" % n
    raise RuntimeError("no free display number")


def silent_local_x_server(folder):
    """A listening local socket that never answers, as a display named by
    its path; (socket, display name)."""
    path = os.path.join(folder, "X")
    s = socket.socket(socket.AF_UNIX)
    s.bind(path)
    s.listen(8)
    return s, path + ":0"


def invisible_without_display(exe, what, **extra):
    prog = Program(exe, prefix="ovra_e2e_headless_", rig=RIG, setup=SETUP)
    try:
        prog.port = free_port()
        err = open(prog.file("stderr.txt"), "w")
        prog.proc = subprocess.Popen([prog.exe, "InvisibleMode", "EnableSocket:%d" % prog.port], cwd=prog.folder,
                                     env=bare_environment(prog, **extra), stdout=subprocess.DEVNULL, stderr=err)
        listening = wait_listening(prog.port, prog.proc, 90)
        if not check(listening, "%s: the program starts and listens (exit code %s)" % (what, prog.proc.poll())):
            print(open(prog.file("stderr.txt")).read())
            return
        rm = pyvisa.ResourceManager("@py")
        inst = open_instrument(rm, prog.port)
        idn = inst.query("*IDN?").strip()
        check(idn.count(",") == 3, "%s: *IDN? answers (%s)" % (what, idn))
        inst.write("SYST:TERM")
        rc = prog.wait(60)
        check(rc == 0, "%s: SYST:TERM ends the program with exit code 0 (%s)" % (what, rc))
        said = open(prog.file("stderr.txt")).read()
        check(said.count(OFFSCREEN_NOTE) == 1, "%s: the offscreen platform is said once (%r)" % (what, said))
        try:
            inst.close()
        except Exception:  # noqa: BLE001 - the program has closed the socket
            pass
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
        check(not any(os.path.exists(f) for f in files), "%s: -UnregServer removes the files" % what)
    finally:
        prog.remove()
        shutil.rmtree(data, ignore_errors=True)


def bad_socket_option(exe):
    """A port that is none changes no setting."""
    prog = Program(exe, prefix="ovra_e2e_badport_", rig=RIG, setup=SETUP)
    try:
        err = open(prog.file("stderr.txt"), "w")
        prog.proc = subprocess.Popen([prog.exe, "InvisibleMode", "EnableSocket:abc"], cwd=prog.folder,
                                     env=prog.environment(), stdout=subprocess.DEVNULL, stderr=err)
        # The analyzer connects once the modules run; then it ends in order.
        setup = prog.file("System", "Setup.dat")
        end = time.time() + 60
        while "AnalyzerSerial0=1001" not in open(setup, errors="replace").read() and time.time() < end:
            time.sleep(0.1)
        rc = prog.stop()
        said = open(prog.file("stderr.txt")).read()
        check(rc is not None, "EnableSocket:abc: the program ran and ended")
        check('"EnableSocket:abc" is not a port from 1 to 65535' in said, "EnableSocket:abc is said (%r)" % said)
        text = open(setup, errors="replace").read()
        check("GPIBEnabled=1" not in text, "EnableSocket:abc leaves the socket off in Setup.dat (%r)" % text)
    finally:
        prog.remove(grace=20)


class PrivateBus:
    """A dbus-daemon of its own, with the session configuration: its service
    folders are those of the environment given (XDG_DATA_HOME), and the
    programs it starts inherit that environment and its output, self.log."""

    def __init__(self, env, folder):
        self.log = os.path.join(folder, "dbus-daemon.txt")
        self.address = "unix:path=" + os.path.join(folder, "bus")
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=" + self.address],
                                         env=env, stdout=log, stderr=log)

    def connect(self, seconds=20):
        end = time.time() + seconds
        while True:
            try:
                return dbus.bus.BusConnection(self.address)
            except dbus.exceptions.DBusException:
                if time.time() > end or self.proc.poll() is not None:
                    raise
                time.sleep(0.1)

    def stop(self):
        self.proc.kill()
        self.proc.wait()

    def said(self):
        return open(self.log, errors="replace").read()


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def owner_pid(bus, name):
    try:
        return int(bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetConnectionUnixProcessID", "s", (name,)))
    except dbus.exceptions.DBusException:
        return None


def wait_gone(bus, name, pid, seconds):
    """Seconds until the name has no owner and its process has ended; None
    when that takes longer."""
    start = time.time()
    while time.time() - start < seconds:
        if not bus.name_has_owner(name) and (pid is None or not os.path.exists("/proc/%d" % pid)):
            return time.time() - start
        time.sleep(0.1)
    return None


def bus_activation(exe):
    port = free_port()
    prog = Program(exe, prefix="ovra_e2e_activation_", rig=RIG,
                   setup=SETUP + "[GPIBSetup]\r\nGPIBEnabled=1\r\nSocketPort=%d\r\n" % port)
    data = tempfile.mkdtemp(prefix="ovra_e2e_data_")
    bus_folder = tempfile.mkdtemp(prefix="ovra_e2e_bus_")
    env = bare_environment(prog, XDG_DATA_HOME=data)
    daemon = None
    pids = []
    try:
        rc, err = run(prog, ["-RegServer"], env)
        if not check(rc == 0, "activation: -RegServer without a display (%s, %r)" % (rc, err)):
            return
        daemon = PrivateBus(env, bus_folder)
        bus = daemon.connect()

        # A client's first call starts the program and is answered.
        start = time.time()
        try:
            factory = bus.get_object("Arvel.Application", "/", introspect=False)
            pids.append(owner_pid(bus, "Arvel.Application"))
            hr, path, *_ = factory.CreateInstance("Arvel.Application", dbus_interface="Ovra.Automation.ClassFactory",
                                                  timeout=120)
            app = bus.get_object("Arvel.Application", path, introspect=False)
            hr, (vt, name), *_ = app.Invoke("NAME", 0, 2, dbus.Array([], signature="(qv)"),
                                            dbus_interface="Ovra.Automation.Object", signature="siqa(qv)",
                                            timeout=120)
        except dbus.exceptions.DBusException as e:
            check(False, "activation: the first call starts the program and is answered (%s)\n%s" %
                  (e, daemon.said()))
            return
        check(hr == 0 and str(name).count(",") == 3,
              "activation: the started program answers NAME (%s, %.1f s after the call)" % (name, time.time() - start))
        app.Release(dbus_interface="Ovra.Automation.Object")
        gone = wait_gone(bus, "Arvel.Application", pids[-1], 60)
        check(gone is not None, "activation: the last release ends the program (after %s s)" % gone)
        said = daemon.said()
        check(said.count(OFFSCREEN_NOTE) == 1 and "received signal" not in said,
              "activation: it ran on the offscreen platform and said so once (%r)" % said)

        # Started without a client object: an SCPI client keeps it running.
        bus.start_service_by_name("Arvel.Application")
        started = time.time()
        pids.append(owner_pid(bus, "Arvel.Application"))
        while not port_open(port) and time.time() - started < 60:
            time.sleep(0.1)
        rm = pyvisa.ResourceManager("@py")
        inst = open_instrument(rm, port)
        answers = 0
        try:
            while time.time() - started < 20:
                answers += inst.query("*IDN?").count(",") == 3
                time.sleep(3)
        except Exception as e:  # noqa: BLE001 - a program that ended drops the session
            print("the session ended: %s" % e)
        check(answers >= 6 and bus.name_has_owner("Arvel.Application"),
              "lifetime: running %.0f s after its start while an SCPI client sends a command every 3 s "
              "(%d answers)" % (time.time() - started, answers))
        try:
            inst.close()
        except Exception:  # noqa: BLE001
            pass
        gone = wait_gone(bus, "Arvel.Application", pids[-1], 60)
        check(gone is not None and 8 <= gone <= 40,
              "lifetime: it ends about 10 s after the SCPI client left (after %s s)" % gone)
    finally:
        for pid in pids:
            if pid is not None and os.path.exists("/proc/%d" % pid):
                os.kill(pid, signal.SIGKILL)
        if daemon:
            daemon.stop()
        prog.remove()
        shutil.rmtree(data, ignore_errors=True)
        shutil.rmtree(bus_folder, ignore_errors=True)


def main():
    exe = sys.argv[1]
    invisible_without_display(exe, "no display")
    plain_without_display(exe, "no display")
    register_without_display(exe, "no display")
    server, display = silent_x_server()
    try:
        invisible_without_display(exe, "a display that never answers", DISPLAY=display)
        plain_without_display(exe, "a display that never answers", DISPLAY=display)
        register_without_display(exe, "a display that never answers", DISPLAY=display)
    finally:
        server.close()
    folder = tempfile.mkdtemp(prefix="ovra_e2e_display_")
    server, display = silent_local_x_server(folder)
    try:
        plain_without_display(exe, "a local display that never answers", DISPLAY=display)
        register_without_display(exe, "a local display that never answers", DISPLAY=display)
    finally:
        server.close()
        shutil.rmtree(folder, ignore_errors=True)
    register_without_display(exe, "the offscreen platform named", QT_QPA_PLATFORM="offscreen")
    bad_socket_option(exe)
    bus_activation(exe)
    return summary()


if __name__ == "__main__":
    sys.exit(main())
